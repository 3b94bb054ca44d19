# Runs JUnit classes in one Windows VM under wine, with -Xcheck:jni, and fails
# when JUnit does. What the checker or the VM reports is matched by CTest in
# the output (ZV_JVM_COMPLAINTS); a VM crash also leaves its log in CRASHDIR,
# whose first lines are shown after the run. Paths are given as Linux paths.
#   -DWINE -DPREFIX (wine prefix) -DJAVA (java.exe) -DCLASSES=a|b|... -DCLASSPATH=a|b|...
#   -DLIBPATH=a|b|... (java.library.path) -DCRASHDIR [-DJVM_ARGS=a|b|...] [-DPATH_DIRS=a|b|...] (on PATH)
#   [-DOTHERS=<folder>]: made empty and, as root, given to the account nobody (a folder of another account)
include(${CMAKE_CURRENT_LIST_DIR}/WindowsPaths.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/JUnitResult.cmake)

zv_wine_environment(${PREFIX} "${PATH_DIRS}")
file(REMOVE_RECURSE ${CRASHDIR})
file(MAKE_DIRECTORY ${CRASHDIR})
if(OTHERS)
  file(REMOVE_RECURSE ${OTHERS})
  file(MAKE_DIRECTORY ${OTHERS})
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(others_arg "")
  if(uid STREQUAL "0")
    execute_process(COMMAND chown nobody ${OTHERS} RESULT_VARIABLE rc)
    if(rc EQUAL 0)
      zv_windows_path(others_arg ${OTHERS})
    endif()
  endif()
  list(APPEND JVM_ARGS "-Dzv.test.others=${others_arg}")
endif()

zv_windows_args(jvm_args "${JVM_ARGS}")
zv_windows_path_list(classpath "${CLASSPATH}")
zv_windows_path_list(libpath "${LIBPATH}")
zv_windows_path(crash_log ${CRASHDIR}/hs_err_pid%p.log)
string(REPLACE "|" ";" classes "${CLASSES}")
list(TRANSFORM classes PREPEND "--select-class=")
execute_process(
  COMMAND ${WINE} ${JAVA} -Xcheck:jni -ea -XX:ErrorFile=${crash_log} -XX:-CreateCoredumpOnCrash -Dzv.test.wine=true
          ${jvm_args} "-Djava.library.path=${libpath}" -cp "${classpath}"
          org.junit.platform.console.ConsoleLauncher --disable-banner --disable-ansi-colors
          --details=tree --fail-if-no-tests ${classes}
  RESULT_VARIABLE rc)

zv_junit_result("${rc}" ${CRASHDIR})
