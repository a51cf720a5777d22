# The hand-written manual pages of docs/man, compressed as Debian ships them (gzip -9n: no name
# or time stamp inside, so two builds give the same bytes) and installed under usr/share/man.
function(vantrell_install_man_pages)
  set(pages)
  foreach(page IN ITEMS vantrellctl.1 vantrell-settings.1 vantrell.plist.5 vantrelld.8)
    set(source ${CMAKE_SOURCE_DIR}/docs/man/${page})
    set(compressed ${CMAKE_BINARY_DIR}/docs/man/${page}.gz)
    string(REGEX MATCH "[0-9]$" section ${page})
    add_custom_command(OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/docs/man
      COMMAND gzip -9n -c ${source} > ${compressed}
      DEPENDS ${source} VERBATIM)
    install(FILES ${compressed} DESTINATION usr/share/man/man${section})
    list(APPEND pages ${compressed})
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${pages})
endfunction()
