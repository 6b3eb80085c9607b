# zor_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable; its cases are listed by CTest when the tests run.
find_package(GTest REQUIRED)
include(GoogleTest)

function(zor_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${name}."
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "ZOR_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    # malloc asks for transparent huge pages: the frames the tests allocate and free by the
    # hundred fault in 2 MB at a time instead of 4 kB.
    ENVIRONMENT_MODIFICATION "GLIBC_TUNABLES=set:glibc.malloc.hugetlb=1")
endfunction()
