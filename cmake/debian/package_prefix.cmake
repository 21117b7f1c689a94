# Read by cpack for each package it makes (CPACK_PROJECT_CONFIG_FILE): a Debian package is only
# made of a build configured for /usr.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR
    "this build installs into ${CPACK_PACKAGING_INSTALL_PREFIX}; a Debian package needs /usr: "
    "cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DNTCARN_TESTS=OFF "
    "-DCMAKE_INSTALL_PREFIX=/usr && cmake --build build-deb -j2 && cd build-deb && cpack -G DEB")
endif()
