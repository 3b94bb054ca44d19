# Runs one JUnit class in a VM started with -Xcheck:jni and fails on a failed
# test or on anything the checker, the VM or a sanitizer reports. The checker
# writes to standard output, so the whole of the VM's output is scanned; a VM
# crash also leaves its log in CRASHDIR, which is checked after the run.
#   -DJAVA -DCLASS -DCLASSPATH -DLIBPATH -DCRASHDIR [-DJVM_ARGS=a|b|...] [-DEXPECT=checker|crash]
#   [-DLAUNCHER=a|b|...]: the command that runs JAVA (an emulator for another architecture's VM)
string(REPLACE "|" ";" JVM_ARGS "${JVM_ARGS}")
string(REPLACE "|" ";" LAUNCHER "${LAUNCHER}")
file(REMOVE_RECURSE ${CRASHDIR})
file(MAKE_DIRECTORY ${CRASHDIR})
execute_process(
  COMMAND ${LAUNCHER} ${JAVA} -Xcheck:jni -ea -XX:ErrorFile=${CRASHDIR}/hs_err_pid%p.log -XX:-CreateCoredumpOnCrash
          ${JVM_ARGS} -Djava.library.path=${LIBPATH} -cp ${CLASSPATH}
          org.junit.platform.console.ConsoleLauncher --disable-banner --disable-ansi-colors
          --details=tree --fail-if-no-tests --select-class=${CLASS}
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE out)
message("${out}")

set(complaints "")
foreach(pattern IN ITEMS
    "WARNING in native method"
    "FATAL ERROR in native method"
    "A fatal error has been detected by the Java Runtime Environment"
    "hs_err_pid[0-9]+\\.log"
    "WARNING: A restricted method"
    "ERROR: AddressSanitizer"
    "ERROR: LeakSanitizer"
    "runtime error: ")
  if(out MATCHES "${pattern}")
    list(APPEND complaints "${CMAKE_MATCH_0}")
  endif()
endforeach()
file(GLOB crash_logs ${CRASHDIR}/hs_err_pid*.log)
foreach(log IN LISTS crash_logs)
  file(STRINGS ${log} head LIMIT_COUNT 40)
  string(REPLACE ";" "\n" head "${head}")
  message("---- ${log}\n${head}")
  list(APPEND complaints "crash log ${log}")
endforeach()

if(EXPECT STREQUAL "checker")
  if(NOT rc EQUAL 0 OR NOT complaints MATCHES "WARNING in native method")
    message(FATAL_ERROR "the checker's warning was expected and not seen (exit ${rc})")
  endif()
  return()
elseif(EXPECT STREQUAL "crash")
  if(rc EQUAL 0 OR NOT complaints MATCHES "crash log")
    message(FATAL_ERROR "a VM crash and its log were expected and not seen (exit ${rc})")
  endif()
  file(REMOVE_RECURSE ${CRASHDIR})
  return()
endif()
if(complaints)
  message(FATAL_ERROR "the JVM reported: ${complaints}")
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "JUnit exited with ${rc}")
endif()
