# Installing: the programs, the bundled music (which an installed ntcarn plays when the
# current directory has no music.dat), the manual pages, a desktop entry and its icon; and a
# Debian package of the same (cpack -G DEB).
include(GNUInstallDirs)

set(NTCARN_DATA_DIR ${CMAKE_INSTALL_FULL_DATADIR}/ntcarn)
target_compile_definitions(ntcarn_show PRIVATE NTCARN_INSTALLED_MUSIC="${NTCARN_DATA_DIR}/music.dat")

install(TARGETS ntcarn ntcarn-music ntcarn-music-play RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES assets/music.dat DESTINATION ${CMAKE_INSTALL_DATADIR}/ntcarn)
install(FILES docs/man/ntcarn.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES docs/man/ntcarn-music.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES assets/ntcarn.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 48 64 128 256)
  install(FILES assets/icons/ntcarn-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ntcarn.png)
endforeach()

# The package installs where the programs look for their music.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_NAME ntcarn)
set(CPACK_PACKAGE_CONTACT "ntcarn maintainers <ntcarn@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "The 1996 demo show Nightcarnival, played natively")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
