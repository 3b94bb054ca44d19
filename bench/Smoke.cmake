# Runs the harness with tiny counts on a few groups and checks that it wrote
# its files. No figure is checked: timings are never assertions.
#   -DRUN=run-bench -DOUT=folder
file(REMOVE_RECURSE ${OUT})
execute_process(
  COMMAND ${RUN} --out ${OUT} --forks 1 --batches 2 --batch-ms 1 --warmup-min-ms 0 --warmup-max-ms 20
          --only "jniConnected|jniEvent|jniRead@1024|jni"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the harness failed (exit ${rc})")
endif()
foreach(f summary.md raw.csv summary.csv bench.png)
  if(NOT EXISTS ${OUT}/${f})
    message(FATAL_ERROR "the harness did not write ${f}")
  endif()
endforeach()
