# How a run of the JUnit console launcher is judged, shared by the scripts that
# run it on this host and under wine: the first lines of any crash log the VM
# left in CRASHDIR are shown, and the run fails when JUnit exited with other
# than 0.
function(zv_junit_result rc crashdir)
  file(GLOB crash_logs ${crashdir}/hs_err_pid*.log)
  foreach(log IN LISTS crash_logs)
    file(STRINGS ${log} head LIMIT_COUNT 40)
    string(REPLACE ";" "\n" head "${head}")
    message("---- ${log}\n${head}")
  endforeach()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "JUnit exited with ${rc}")
  endif()
endfunction()
