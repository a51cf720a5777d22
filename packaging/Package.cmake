# `cpack -G DEB` in the build folder: the tree under /var/jb, the rootless layout of the device.
set(CPACK_PACKAGE_NAME vantrell)
set(CPACK_PACKAGE_VENDOR "Vantrell developers")
set(CPACK_PACKAGE_CONTACT "Vantrell developers <maintainers@vantrell.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Keeps chosen processes at their memory and scheduling settings")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /var/jb)
# Install-time files name their own location, so stage with DESTDIR and keep the real prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /var/jb)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
  ${CMAKE_CURRENT_LIST_DIR}/debian/prerm
  ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
