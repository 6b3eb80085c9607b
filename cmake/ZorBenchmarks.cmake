# The benchmarks: the executables named *_bench or *_benchmark. CTest runs none of them.
# ZOR_BENCHMARKS=OFF leaves them out of the default build (CI, which runs the tests only);
# `cmake --build <build> --target benchmarks` or a benchmark's own name still builds them.
option(ZOR_BENCHMARKS "Build the benchmarks with everything else" ON)

# Called once after every component is added.
function(zor_gather_benchmarks)
  _zor_targets_below(${CMAKE_SOURCE_DIR} targets)
  set(benchmarks "")
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE" AND t MATCHES "_bench(mark)?$")
      list(APPEND benchmarks ${t})
    endif()
  endforeach()
  add_custom_target(benchmarks)
  if(benchmarks)
    add_dependencies(benchmarks ${benchmarks})
    if(NOT ZOR_BENCHMARKS)
      set_target_properties(${benchmarks} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  endif()
endfunction()
