# Installing: the programs, the bundled music (which an installed ntcarn plays when the
# current directory has no music.dat), the manual pages, a desktop entry and its icon; and a
# Debian package of the same (cpack -G DEB), which lintian passes without errors or warnings.
include(GNUInstallDirs)

set(NTCARN_DATA_DIR ${CMAKE_INSTALL_FULL_DATADIR}/ntcarn)
target_compile_definitions(ntcarn_show PRIVATE NTCARN_INSTALLED_MUSIC="${NTCARN_DATA_DIR}/music.dat")

install(TARGETS ntcarn ntcarn-music ntcarn-music-play RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The program's modules go to a folder of the package's own, which the program finds from its own
# place: the same relative path in the build folder's tree and on the installed system.
set(NTCARN_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/ntcarn)
install(TARGETS ntcarn-live ntcarn-record LIBRARY DESTINATION ${NTCARN_MODULE_DIR})
file(RELATIVE_PATH modules_from_program ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${NTCARN_MODULE_DIR})
target_compile_definitions(ntcarn_modules PRIVATE
  NTCARN_MODULES_FROM_PROGRAM="${modules_from_program}")
install(FILES assets/music.dat DESTINATION ${CMAKE_INSTALL_DATADIR}/ntcarn)
install(FILES assets/ntcarn.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The software catalogue's entry (AppStream), with the home page filled in.
configure_file(assets/ntcarn.metainfo.xml.in ${CMAKE_BINARY_DIR}/example.ntcarn.ntcarn.metainfo.xml
               @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/example.ntcarn.ntcarn.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 24 32 48 64 128 256 512)
  install(FILES assets/icons/ntcarn-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ntcarn.png)
endforeach()

# Manual pages and the package's changelog are installed compressed, as Debian keeps them; gzip -n
# leaves the name and time out, so the same sources give the same bytes.
function(ntcarn_install_gzipped source destination name)
  set(gzipped ${CMAKE_BINARY_DIR}/gzipped/${name}.gz)
  add_custom_command(OUTPUT ${gzipped}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/gzipped
                     COMMAND gzip -9 -n -c ${source} > ${gzipped}
                     DEPENDS ${source} VERBATIM)
  add_custom_target(gzip_${name} ALL DEPENDS ${gzipped})
  install(FILES ${gzipped} DESTINATION ${destination})
endfunction()
ntcarn_install_gzipped(${CMAKE_CURRENT_SOURCE_DIR}/docs/man/ntcarn.6 ${CMAKE_INSTALL_MANDIR}/man6 ntcarn.6)
foreach(page ntcarn-music.1 ntcarn-music-play.1)
  ntcarn_install_gzipped(${CMAKE_CURRENT_SOURCE_DIR}/docs/man/${page} ${CMAKE_INSTALL_MANDIR}/man1 ${page})
endforeach()
# The project, not a person: whoever publishes the package sets their address here.
set(NTCARN_PACKAGE_MAINTAINER "ntcarn developers <ntcarn@ntcarn.example>"
    CACHE STRING "The Debian package's maintainer field")
install(FILES cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES cmake/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME ntcarn)

# The package installs where the programs look for their music.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_NAME ntcarn)
set(CPACK_PACKAGE_CONTACT "${NTCARN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "1996 MS-DOS demo show, replayed natively")
# Debian's long description: CPack puts one space in front of each line, which then has to stay
# within 80 characters.
set(CPACK_PACKAGE_DESCRIPTION "ntcarn plays a 1996 MS-DOS demo show frame for frame and note for
note on a current Linux desktop, without an emulator: the DOS prompt prank,
the sound card setup, the scenes and the closing screen, in a window with
sound or in a terminal. It can also run headless in virtual time, to record
the show as PNG frames, a WAV file or an MP4 video.
.
ntcarn-music turns S3M, MOD and MTM tracker modules into the music the show
plays, inspects them, and renders or plays them through the same emulated
sound cards and players.")
# The package's own first revision of the version: 1.0-1, so its changelog is changelog.Debian.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(NTCARN_PACKAGE_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
configure_file(cmake/debian/changelog.in ${CMAKE_BINARY_DIR}/changelog.Debian @ONLY)
ntcarn_install_gzipped(${CMAKE_BINARY_DIR}/changelog.Debian ${CMAKE_INSTALL_DOCDIR} changelog.Debian)
# The upstream changelog, beside the package's own.
ntcarn_install_gzipped(${CMAKE_CURRENT_SOURCE_DIR}/docs/changelog ${CMAKE_INSTALL_DOCDIR} changelog)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${NTCARN_HOMEPAGE}")
# A package is for /usr, where the programs look for their music: one configured for another
# place (the default /usr/local) would put everything where a package must not and look for the
# music where the package does not put it. It is refused, saying how to configure one.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/package_prefix.cmake)
include(CPack)
