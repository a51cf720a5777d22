# The resident daemon, and libroot.so that it loads, link the C++ runtime (and pugixml) in: only
# the parts they use are mapped and paged in. The shared libstdc++ alone was a third of the idle
# daemon's resident memory. Sanitizer builds keep the shared runtime their tools expect.
function(vantrell_link_runtime_statically target)
  if(NOT VANTRELL_SANITIZE STREQUAL "")
    return()
  endif()
  set_target_properties(${target} PROPERTIES VANTRELL_STATIC_RUNTIME ON)
  # --exclude-libs keeps a library's copy of the runtime private to it.
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--exclude-libs,ALL)
endfunction()
