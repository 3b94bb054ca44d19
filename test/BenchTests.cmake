# The benchmarks' smoke run (label "bench"): one fork, one short iteration of a
# few cases on each JDK, the archive step included, and the report from its
# JSON: it checks that everything runs and writes its files. No figure is
# checked: timings are never assertions. Included by test/CMakeLists.txt, where
# the benchmarks are built (not in a sanitized build).
if(NOT TARGET zvBench)
  return()
endif()
add_test(NAME bench_smoke COMMAND ${ZV_BENCH_DIR}/run-bench --smoke --out ${ZV_BENCH_DIR}/smoke
  WORKING_DIRECTORY ${ZV_BENCH_DIR})
# Its forks start many VMs: on a loaded machine that alone can take minutes.
set_tests_properties(bench_smoke PROPERTIES LABELS bench TIMEOUT 600)
if(ZV_BENCH_JAVA25)
  # Its FFM cases need Temurin 25's JDK (javac), not only its runtime.
  set_tests_properties(bench_smoke PROPERTIES LABELS "bench;jdk25_jdk")
endif()
