# zor_add_test(<name> SOURCES <files...> LIBS <targets...> [LOCK <resource>])
# One GoogleTest executable; its cases are listed by CTest when the tests run. LOCK: cases
# that hold the resource run one at a time (tests that fill gigabytes of disk).
find_package(GTest REQUIRED)
include(GoogleTest)

function(zor_add_test name)
  cmake_parse_arguments(T "" "LOCK" "SOURCES;LIBS" ${ARGN})
  set(lock)
  if(T_LOCK)
    set(lock RESOURCE_LOCK ${T_LOCK})
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY ZOR_TEST_TARGETS ${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${name}."
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "ZOR_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    # malloc asks for transparent huge pages: the frames the tests allocate and free by the
    # hundred fault in 2 MB at a time instead of 4 kB.
    ENVIRONMENT_MODIFICATION "GLIBC_TUNABLES=set:glibc.malloc.hugetlb=1" ${lock})
endfunction()

# Where the tests keep the recordings and other files they make once and share
# (ZOR_TEST_FIXTURES): <build>/test-fixtures, or, when ZOR_TEST_FIXTURE_CACHE names a folder
# kept across build folders and clones (scripts/build passes one), its folder for this kind of
# build. Files there are named by their recipes, so one kind of build reuses them safely.
set(ZOR_TEST_FIXTURE_CACHE "" CACHE PATH "Folder kept across build folders for the tests' shared files (empty: <build>/test-fixtures)")
if(ZOR_TEST_FIXTURE_CACHE)
  set(kind "${CMAKE_CXX_COMPILER_ID}-${CMAKE_CXX_COMPILER_VERSION}-${CMAKE_BUILD_TYPE}")
  foreach(flag SANITIZE TSAN FUZZ)
    if(ZOR_${flag})
      string(APPEND kind "-${flag}")
    endif()
  endforeach()
  string(TOLOWER "${kind}" kind)
  set(ZOR_TEST_FIXTURES "${ZOR_TEST_FIXTURE_CACHE}/${kind}" CACHE INTERNAL "")
else()
  set(ZOR_TEST_FIXTURES "${CMAKE_BINARY_DIR}/test-fixtures" CACHE INTERNAL "")
endif()
