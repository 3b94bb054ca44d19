# The trace (zv.connect.trace), in child VMs with the complete jar: the records
# of every operation against a hostile scripted library, the loader's insertion
# of the tracing library, the trace file's refusals. In the sanitizer build too,
# where the tracing library of that build's jar reads its buffers under
# AddressSanitizer. The writer's bounded buffer is tested natively
# (NativeTests.cmake), the summary and the README's commands in test/checks/.
# Included by test/CMakeLists.txt.
find_program(ZV_PYTHON3 python3 REQUIRED)
zv_add_junit(junit_trace_linux com.zelvane.connect.TraceOnLinux
  JVM_ARGS -Dzv.test.jar=${ZV_JAR} -Dzv.test.standin=${ZV_STANDIN_DIR} -Dzv.test.variants=${CMAKE_BINARY_DIR}/variants
  LABELS trace)

# The writer's bounded buffer and the records' texts, natively.
add_executable(zvtrace_tests trace/writer_test.cpp $<TARGET_OBJECTS:zvtrace_core>)
target_link_libraries(zvtrace_tests PRIVATE zvtrace_core GTest::gtest_main)
gtest_discover_tests(zvtrace_tests PROPERTIES LABELS "native;trace")

# The summary of a known trace, and the README's section run as written.
add_test(NAME trace_summary
  COMMAND ${CMAKE_COMMAND} -DJAVA=${Java_JAVA_EXECUTABLE} -DJAR=${ZV_JAR}
          -DTRACE=${CMAKE_CURRENT_SOURCE_DIR}/trace/summary.trace -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/trace/summary.expected
          -P ${CMAKE_CURRENT_SOURCE_DIR}/trace/RunSummary.cmake)
set_tests_properties(trace_summary PROPERTIES LABELS "docs;trace")
# The user's commands start VMs that the sanitizer runtime is not preloaded into: outside the sanitizer build.
if(NOT ZV_SANITIZE)
  add_test(NAME readme_trace
    COMMAND ${ZV_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/checks/readme_trace.py ${PROJECT_SOURCE_DIR}/README.md
            ${CMAKE_BINARY_DIR} ${ZV_DIST_DIR}/work/trace)
  set_tests_properties(readme_trace PROPERTIES LABELS "docs;loopback;trace")
endif()

# The tracing library exports exactly what the connection library does.
add_test(NAME trace_exports
  COMMAND ${ZV_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/checks/exports.py library $<TARGET_FILE:zvTrace>
          ${PROJECT_SOURCE_DIR}/connlib/zvDllConnect.def)
set_tests_properties(trace_exports PROPERTIES LABELS "trace")
