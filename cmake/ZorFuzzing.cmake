# zor_add_fuzzer(<name> SOURCES <files...> LIBS <targets...>)
# A libFuzzer target, built only with ZOR_FUZZ=ON (clang). Its committed seed
# corpus is corpus/<name>/ beside the listing CMakeLists.txt; the build lists
# every target with its corpus in <build>/fuzzers.txt for scripts/fuzz.
function(zor_add_fuzzer name)
  if(NOT ZOR_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(zor_fuzzers ${name})
  set_property(GLOBAL APPEND PROPERTY ZOR_FUZZER_TARGETS ${name})
  set_property(GLOBAL APPEND PROPERTY ZOR_FUZZER_LINES
    "${name} $<TARGET_FILE:${name}> ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name}")
endfunction()

# Writes the list of fuzz targets; called once after every component is added.
function(zor_write_fuzzer_list)
  if(NOT ZOR_FUZZ)
    return()
  endif()
  get_property(lines GLOBAL PROPERTY ZOR_FUZZER_LINES)
  list(JOIN lines "\n" text)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzzers.txt CONTENT "${text}\n")
endfunction()
