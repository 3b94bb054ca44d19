# Runs one JUnit class in a VM started with -Xcheck:jni and fails on a failed
# test or on anything the checker or the VM reports. The checker writes to
# standard output, so the whole of the VM's output is scanned.
#   -DJAVA -DCLASS -DCLASSPATH -DLIBPATH [-DJVM_ARGS] [-DEXPECT_CHECKER_WARNING]
execute_process(
  COMMAND ${JAVA} -Xcheck:jni -ea ${JVM_ARGS} -Djava.library.path=${LIBPATH} -cp ${CLASSPATH}
          org.junit.platform.console.ConsoleLauncher --disable-banner --disable-ansi-colors
          --details=tree --fail-if-no-tests --select-class=${CLASS}
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE out)
message("${out}")

set(complaints "")
foreach(pattern IN ITEMS
    "WARNING in native method"
    "JNI local refs: [0-9]+, exceeds capacity"
    "FATAL ERROR in native method"
    "A fatal error has been detected by the Java Runtime Environment"
    "hs_err_pid[0-9]+\\.log")
  if(out MATCHES "${pattern}")
    list(APPEND complaints "${CMAKE_MATCH_0}")
  endif()
endforeach()

if(EXPECT_CHECKER_WARNING)
  if(NOT rc EQUAL 0 OR NOT complaints MATCHES "WARNING in native method")
    message(FATAL_ERROR "the checker's warning was expected and not seen (exit ${rc})")
  endif()
  return()
endif()
if(complaints)
  message(FATAL_ERROR "the JVM reported: ${complaints}")
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "JUnit exited with ${rc}")
endif()
