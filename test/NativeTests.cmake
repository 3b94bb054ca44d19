# The native tests, without a VM (label "native"): the GoogleTest binary linked
# with the bridge's objects and the scripted library, the sanitizer build's leak canary,
# and the libFuzzer target of the configuration-switch parser (label "fuzz").
# Included by test/CMakeLists.txt.

# ---- native unit tests: the bridge's objects linked against the scripted library ---------------------------------
find_package(GTest REQUIRED)
file(GLOB ZV_NATIVE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/native/*.cpp)
add_executable(zvnative_tests ${ZV_NATIVE_TESTS} $<TARGET_OBJECTS:zvbridge>)
target_link_libraries(zvnative_tests PRIVATE zvbridge zvstandin GTest::gtest_main ${CMAKE_DL_LIBS})
set_target_properties(zvnative_tests PROPERTIES BUILD_RPATH ${ZV_STANDIN_DIR})
# The bridge's allocations go through the tests' malloc (buffer_test.cpp), which can fail the next one.
target_link_options(zvnative_tests PRIVATE -Wl,--wrap=malloc)
include(GoogleTest)
gtest_discover_tests(zvnative_tests PROPERTIES LABELS native)
if(ZV_SANITIZE)
  # Outside a VM leak checking works, and ASan has it on by default: the native
  # tests run with it, and a canary that leaks on purpose must be reported.
  add_executable(zvleak_canary sanitize/leak_canary.cpp)
  add_test(NAME leak_canary COMMAND zvleak_canary)
  set_tests_properties(leak_canary PROPERTIES LABELS "native;asan"
    PASS_REGULAR_EXPRESSION "ERROR: LeakSanitizer: detected memory leaks")
endif()

# ---- fuzzing the configuration-switch parser (clang's libFuzzer) -------------------------------------------------
# The main build uses g++, which has no libFuzzer; clang++ builds this one target
# directly. It runs in the plain build only, for a bounded time, from the
# committed seed corpus (new finds go to the build folder).
find_program(ZV_CLANGXX NAMES clang++-14 clang++)
if(ZV_CLANGXX AND NOT ZV_SANITIZE)
  set(fuzz_bin ${CMAKE_CURRENT_BINARY_DIR}/fuzz/recvprio_fuzzer)
  # The parser alone, without JNI headers.
  set(fuzz_sources ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/recvprio_fuzz.cpp ${PROJECT_SOURCE_DIR}/bridge/recvprio.cpp)
  set(fuzz_includes ${PROJECT_SOURCE_DIR})
  list(TRANSFORM fuzz_includes PREPEND -I)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fuzz)
  add_custom_command(OUTPUT ${fuzz_bin}
    COMMAND ${ZV_CLANGXX} -std=c++17 -g -O1 -Wall -Wextra -Werror -fsanitize=fuzzer,address,undefined
            -fno-sanitize-recover=all ${fuzz_includes} ${fuzz_sources} -o ${fuzz_bin}
    DEPENDS ${fuzz_sources} ${PROJECT_SOURCE_DIR}/bridge/recvprio.h
    COMMENT "Building the libFuzzer target recvprio_fuzzer with clang++"
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(zvfuzz_recvprio ALL DEPENDS ${fuzz_bin})
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fuzz_corpus)
  add_test(NAME fuzz_recvprio
    COMMAND ${fuzz_bin} -max_total_time=30 -timeout=10 -print_final_stats=1
            ${CMAKE_CURRENT_BINARY_DIR}/fuzz_corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus)
  set_tests_properties(fuzz_recvprio PROPERTIES LABELS fuzz)
elseif(NOT ZV_CLANGXX)
  message(WARNING "clang++ not found: the fuzzing test is skipped")
endif()
