# The JUnit runs: one CTest test per JUnit class (or per group of classes), each
# in a VM of its own under -Xcheck:jni, and the list of what a VM prints when
# something went wrong. Included by test/CMakeLists.txt, which sets the class
# path (ZV_TEST_CLASSPATH) and the other VMs (ZV_JAVA25, ZV_JAVA11, ZV_JAVA21).
set(ZV_RUN_JUNIT ${CMAKE_CURRENT_LIST_DIR}/RunJUnit.cmake)

# Sanitized builds: the VM itself is not instrumented, so the ASan runtime has to
# be preloaded before it; the VM uses SIGSEGV itself, so ASan leaves that signal
# to it. Leak checking is off inside the VM: at exit LeakSanitizer cannot stop
# the VM's threads and ends in a fatal error of its own (and the VM's own
# allocations would be reported besides).
set(ZV_JUNIT_ENV "")
if(ZV_SANITIZE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
    OUTPUT_VARIABLE ZV_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(ZV_ASAN_RUNTIME "${ZV_ASAN_RUNTIME}" REALPATH)
  set(ZV_JUNIT_ENV
    "LD_PRELOAD=${ZV_ASAN_RUNTIME}"
    "ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=0:abort_on_error=0:halt_on_error=1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

# What the JNI checker, the VM or a sanitizer prints when something went wrong:
# the one list, for every VM a test runs (the demos' too, examples/). The
# checker writes to the VM's standard output, so CTest matches the whole of the
# run's output; a crash names its log (hs_err_pid<N>.log). Temurin 11's checker
# still counts local references ("WARNING: JNI local refs: 33, exceeds capacity:
# 32"). The tests that start VMs of their own read the same list from the
# environment variable of this name, as one regular expression
# (testing.VmComplaints).
set(ZV_JVM_COMPLAINTS
  "WARNING in native method"
  "exceeds capacity"
  "FATAL ERROR in native method"
  "A fatal error has been detected by the Java Runtime Environment"
  "hs_err_pid[0-9]+\\.log"
  "WARNING: A restricted method"
  "ERROR: AddressSanitizer"
  "ERROR: LeakSanitizer"
  "runtime error: "
  CACHE INTERNAL "what a VM prints when something went wrong")
string(JOIN "|" ZV_JVM_COMPLAINTS_REGEX ${ZV_JVM_COMPLAINTS})
set(ZV_JVM_COMPLAINTS_REGEX "${ZV_JVM_COMPLAINTS_REGEX}" CACHE INTERNAL "ZV_JVM_COMPLAINTS as one regular expression")

# zv_add_junit(NAME CLASS [JAVA java] [LAUNCHER command...] [MODULEDIR dir] [LIBDIR dir] [CLASSPATH_PREPEND path]
#              [LABELS ...] [JVM_ARGS ...] [ENV ...] [EXPECT_CHECKER_WARNING] [EXPECT_CRASH])
# One CTest test per JUnit class, each in a VM of its own with -Xcheck:jni; CLASS
# may be a list of classes, which then run in one VM (where a VM's start is
# dear: under emulation). It fails on a failed JUnit test or on any of
# ZV_JVM_COMPLAINTS in the output; a canary (EXPECT_...) passes only when its
# complaint is seen. The library folder (default: the scripted library's) comes first on
# LD_LIBRARY_PATH, ahead of the module's RUNPATH. CLASSPATH_PREPEND puts classes
# ahead of the module's and the tests' jars. LAUNCHER runs the VM (an emulator
# for another architecture's VM), MODULEDIR is the module's folder (default:
# the host's).
function(zv_add_junit name class)
  cmake_parse_arguments(J "EXPECT_CHECKER_WARNING;EXPECT_CRASH" "JAVA;MODULEDIR;LIBDIR;CLASSPATH_PREPEND"
    "LAUNCHER;LABELS;JVM_ARGS;ENV" ${ARGN})
  if(NOT J_JAVA)
    set(J_JAVA ${Java_JAVA_EXECUTABLE})
  endif()
  if(NOT J_MODULEDIR)
    set(J_MODULEDIR ${ZV_LIB_DIR})
  endif()
  if(NOT J_LIBDIR)
    set(J_LIBDIR ${ZV_STANDIN_DIR})
  endif()
  if(ZV_SANITIZE)
    list(APPEND J_LABELS asan)
  endif()
  set(classpath ${ZV_TEST_CLASSPATH})
  if(J_CLASSPATH_PREPEND)
    set(classpath "${J_CLASSPATH_PREPEND}:${classpath}")
  endif()
  string(REPLACE ";" "|" jvm_args "${J_JVM_ARGS}")  # the runner splits them again
  string(REPLACE ";" "|" launcher "${J_LAUNCHER}")
  string(REPLACE ";" "|" classes "${class}")
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} "-DLAUNCHER=${launcher}" -DJAVA=${J_JAVA} "-DCLASSES=${classes}" -DCLASSPATH=${classpath}
            "-DLIBPATH=${J_MODULEDIR}:${J_LIBDIR}" "-DJVM_ARGS=${jvm_args}"
            -DCRASHDIR=${CMAKE_CURRENT_BINARY_DIR}/crash/${name}
            -P ${ZV_RUN_JUNIT})
  set_tests_properties(${name} PROPERTIES LABELS "junit;${J_LABELS}"
    ENVIRONMENT "LD_LIBRARY_PATH=${J_LIBDIR};ZV_JVM_COMPLAINTS=${ZV_JVM_COMPLAINTS_REGEX};${ZV_JUNIT_ENV};${J_ENV}")
  # A canary must end its one test as JUnit runs it, with its complaint seen
  # (the VM's exit code says nothing there: the crash canary's VM never exits).
  if(J_EXPECT_CHECKER_WARNING)
    set_tests_properties(${name} PROPERTIES
      PASS_REGULAR_EXPRESSION "WARNING in native method.*\\[ +1 tests successful +\\]")
  elseif(J_EXPECT_CRASH)
    set_tests_properties(${name} PROPERTIES PASS_REGULAR_EXPRESSION "hs_err_pid[0-9]+\\.log")
  else()
    set_tests_properties(${name} PROPERTIES FAIL_REGULAR_EXPRESSION "${ZV_JVM_COMPLAINTS}")
  endif()
endfunction()

# zv_add_junit_everywhere(NAME CLASS <the arguments of zv_add_junit> [ELSEWHERE_JVM_ARGS ...] [ALSO_ON <features>])
# A JUnit class on the default VM and, where they are (not in a sanitizer
# build), on Temurin 25, which warns about a native library loaded from the
# class path unless native access is enabled for it, and on Java 11 and 21.
# ALSO_ON names the other VMs to run on when not all three are worth their time
# (say 25 11: the newest and the oldest); it comes after zv_add_junit's
# arguments, whose keywords it does not know. ELSEWHERE_JVM_ARGS go to the VMs other
# than the default one only: what runs at its full size once.
function(zv_add_junit_everywhere name class)
  cmake_parse_arguments(E "" "" "ELSEWHERE_JVM_ARGS;ALSO_ON" ${ARGN})
  zv_add_junit(${name} ${class} ${E_UNPARSED_ARGUMENTS})
  if(ZV_SANITIZE)
    return()
  endif()
  if(NOT E_ALSO_ON)
    set(E_ALSO_ON 25 11 21)
  endif()
  foreach(feature IN LISTS E_ALSO_ON)
    if(NOT ZV_JAVA${feature})
      continue()
    endif()
    set(access "")
    if(feature GREATER_EQUAL 24)
      set(access --enable-native-access=ALL-UNNAMED)
    endif()
    zv_add_junit(${name}_jdk${feature} ${class} ${E_UNPARSED_ARGUMENTS} JAVA ${ZV_JAVA${feature}}
      LABELS jdk${feature} JVM_ARGS ${access} ${E_ELSEWHERE_JVM_ARGS})
  endforeach()
endfunction()
