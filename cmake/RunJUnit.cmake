# Runs JUnit classes in one VM started with -Xcheck:jni and fails when JUnit
# does. What the checker, the VM or a sanitizer reports is matched by CTest in
# the output (zv_add_junit in JUnit.cmake); a VM crash also leaves its log in
# CRASHDIR, whose first lines are shown after the run.
#   -DJAVA -DCLASSES=a|b|... -DCLASSPATH -DLIBPATH -DCRASHDIR [-DJVM_ARGS=a|b|...]
#   [-DLAUNCHER=a|b|...]: the command that runs JAVA (an emulator for another architecture's VM)
include(${CMAKE_CURRENT_LIST_DIR}/JUnitResult.cmake)

string(REPLACE "|" ";" JVM_ARGS "${JVM_ARGS}")
string(REPLACE "|" ";" LAUNCHER "${LAUNCHER}")
string(REPLACE "|" ";" CLASSES "${CLASSES}")
list(TRANSFORM CLASSES PREPEND --select-class=)
file(REMOVE_RECURSE ${CRASHDIR})
file(MAKE_DIRECTORY ${CRASHDIR})
execute_process(
  COMMAND ${LAUNCHER} ${JAVA} -Xcheck:jni -ea -XX:ErrorFile=${CRASHDIR}/hs_err_pid%p.log -XX:-CreateCoredumpOnCrash
          ${JVM_ARGS} -Djava.library.path=${LIBPATH} -cp ${CLASSPATH}
          org.junit.platform.console.ConsoleLauncher --disable-banner --disable-ansi-colors
          --details=tree --fail-if-no-tests ${CLASSES}
  RESULT_VARIABLE rc)

zv_junit_result("${rc}" ${CRASHDIR})
