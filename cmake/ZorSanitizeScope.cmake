# The sanitizer stage's scope (scripts/sanitize-scope.txt) is checked against the tree: the
# build writes <build>/test-links.txt, one line per test executable with the project's
# libraries it links itself (as its CMakeLists names them; libraries linked only through
# others are not listed, interface groups are opened), and the zor_sanitize_scope test asks
# scripts/sanitize-scope whether every test executable that links a reader library named in
# the scope file is sorted into the scope or out of it.

# The project's libraries that target names in its own link libraries.
function(_zor_direct_libraries target out)
  set(found "")
  get_target_property(queue ${target} LINK_LIBRARIES)
  if(NOT queue)
    set(queue "")
  endif()
  set(opened "")
  while(queue)
    list(POP_FRONT queue lib)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
    if(lib MATCHES "\\$<" OR NOT TARGET ${lib})
      continue()
    endif()
    get_target_property(aliased ${lib} ALIASED_TARGET)
    if(aliased)
      set(lib ${aliased})
    endif()
    get_target_property(imported ${lib} IMPORTED)
    if(imported OR lib IN_LIST found OR lib IN_LIST opened)
      continue()
    endif()
    get_target_property(type ${lib} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND opened ${lib})
      get_target_property(more ${lib} INTERFACE_LINK_LIBRARIES)
      if(more)
        list(APPEND queue ${more})
      endif()
      continue()
    endif()
    list(APPEND found ${lib})
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Called once after every component is added.
function(zor_add_sanitize_scope_check)
  get_property(tests GLOBAL PROPERTY ZOR_TEST_TARGETS)
  list(SORT tests)
  set(text "")
  foreach(t ${tests})
    _zor_direct_libraries(${t} libs)
    list(SORT libs)
    list(JOIN libs " " joined)
    string(APPEND text "${t} ${joined}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/test-links.txt CONTENT "${text}" @ONLY)
  add_test(NAME zor_sanitize_scope
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/sanitize-scope --check ${CMAKE_BINARY_DIR}/test-links.txt)
endfunction()
