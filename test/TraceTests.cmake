# The trace (zv.connect.trace), in child VMs with the complete jar: the records
# of every operation against a hostile scripted library, the loader's insertion
# of the tracing library, the trace file's refusals. In the sanitizer build too,
# where the tracing library of that build's jar reads its buffers under
# AddressSanitizer. The writer's bounded buffer is tested natively
# (NativeTests.cmake), the summary and the README's commands in test/checks/.
# Included by test/CMakeLists.txt.
zv_add_junit(junit_trace_linux com.zelvane.connect.TraceOnLinux
  JVM_ARGS -Dzv.test.jar=${ZV_JAR} -Dzv.test.standin=${ZV_STANDIN_DIR} -Dzv.test.variants=${CMAKE_BINARY_DIR}/variants
  LABELS trace)

# The writer's bounded buffer and the records' texts, natively.
add_executable(zvtrace_tests trace/writer_test.cpp $<TARGET_OBJECTS:zvtrace_core>)
target_link_libraries(zvtrace_tests PRIVATE zvtrace_core GTest::gtest_main)
gtest_discover_tests(zvtrace_tests PROPERTIES LABELS "native;trace")
