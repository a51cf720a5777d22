# `cpack -G DEB` in the build folder: the tree under /var/jb, the rootless layout of the device.
set(CPACK_PACKAGE_NAME vantrell)
set(CPACK_PACKAGE_VENDOR "Vantrell developers")
set(CPACK_PACKAGE_CONTACT "Vantrell developers <maintainers@vantrell.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps chosen processes at their memory and scheduling settings")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "vantrelld gives the processes named in its configuration a nice value, a\n"
  "jetsam band (the process's oom_score_adj), memory limits in a cgroup of\n"
  "their own and, on request, a lock that puts back outside changes. It\n"
  "applies the configuration at start, on request, on per-target timers and\n"
  "in a patrol, and logs each outcome.\n"
  "\n"
  "vantrell-settings serves the settings pane as a web page on loopback;\n"
  "vantrellctl shows the daemon and its targets, asks for an apply pass and\n"
  "checks a configuration.\n"
  "\n"
  "Everything is laid out under /var/jb, the rootless layout of the device\n"
  "the configuration comes from.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The Debian revision of the packaging (debian/changelog names the same version).
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /var/jb)
# Install-time files name their own location, so stage with DESTDIR and keep the real prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /var/jb)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# deb-systemd-helper and deb-systemd-invoke in the maintainer scripts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "init-system-helpers (>= 1.54~)")
# Copyright, changelog and lintian overrides go where Debian looks for them, outside /var/jb.
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/package_files.cmake.in
               ${CMAKE_BINARY_DIR}/packaging/package_files.cmake @ONLY)
set(CPACK_INSTALL_SCRIPTS ${CMAKE_BINARY_DIR}/packaging/package_files.cmake)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
  ${CMAKE_CURRENT_LIST_DIR}/debian/prerm
  ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
