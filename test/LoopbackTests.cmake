# The loopback library's tests (label "loopback"): its GoogleTest programs
# (loopback/test: the library through its operations, the mesh with its peer
# processes, the internal faults, the mesh's folder and, as root, its accounts),
# the frame reader under libFuzzer (label "fuzz"), the library and its tests once
# more under ThreadSanitizer (label "tsan"), and the test-only builds of the
# library that the loader's tests load. Each GoogleTest program runs in the
# loopback's build folder. Included by test/CMakeLists.txt; the library's own
# build (zv_loopback_objects, zv_loopback_library) is loopback/CMakeLists.txt.
set(zv_loopback ${PROJECT_SOURCE_DIR}/loopback)
set(zv_loopback_build ${PROJECT_BINARY_DIR}/loopback)

find_package(GTest REQUIRED)
file(GLOB ZV_LOOPBACK_TESTS CONFIGURE_DEPENDS ${zv_loopback}/test/*.cpp)
add_executable(zvloopback_tests ${ZV_LOOPBACK_TESTS})
target_link_libraries(zvloopback_tests PRIVATE zvloopback GTest::gtest_main Threads::Threads)
target_include_directories(zvloopback_tests PRIVATE ${PROJECT_SOURCE_DIR} ${zv_loopback})
set_target_properties(zvloopback_tests PROPERTIES BUILD_RPATH ${ZV_LIB_DIR})
include(GoogleTest)
gtest_discover_tests(zvloopback_tests TEST_PREFIX loopback. WORKING_DIRECTORY ${zv_loopback_build} PROPERTIES LABELS loopback)

# The mesh: one program that is the test and, started again with a role,
# each of the peer processes the tests talk to.
add_executable(zvloopback_mesh_tests ${zv_loopback}/test/mesh/mesh_test.cpp)
target_link_libraries(zvloopback_mesh_tests PRIVATE zvloopback zvTestAccounts GTest::gtest Threads::Threads)
target_include_directories(zvloopback_mesh_tests PRIVATE ${PROJECT_SOURCE_DIR} ${zv_loopback})
set_target_properties(zvloopback_mesh_tests PROPERTIES BUILD_RPATH ${ZV_LIB_DIR})
gtest_discover_tests(zvloopback_mesh_tests TEST_PREFIX loopback.mesh. WORKING_DIRECTORY ${zv_loopback_build} PROPERTIES LABELS loopback TIMEOUT 300)

# Faults no outside call can provoke: these tests are built with the
# library's sources, reach into its state and use its failure seams.
file(GLOB ZV_LOOPBACK_INTERNAL_TESTS CONFIGURE_DEPENDS ${zv_loopback}/test/internal/*.cpp)
add_executable(zvloopback_internal_tests ${ZV_LOOPBACK_INTERNAL_TESTS} $<TARGET_OBJECTS:zvloopback_objects>)
target_compile_definitions(zvloopback_internal_tests PRIVATE ZVC_BUILDING_LIBRARY)
target_include_directories(zvloopback_internal_tests PRIVATE ${PROJECT_SOURCE_DIR} ${zv_loopback})
target_link_libraries(zvloopback_internal_tests PRIVATE GTest::gtest_main Threads::Threads)
# The mesh tests' program is also the peer process the mesh's faults are tried against.
target_compile_definitions(zvloopback_internal_tests PRIVATE ZV_MESH_PEER="$<TARGET_FILE:zvloopback_mesh_tests>")
add_dependencies(zvloopback_internal_tests zvloopback_mesh_tests)
gtest_discover_tests(zvloopback_internal_tests TEST_PREFIX loopback.internal. WORKING_DIRECTORY ${zv_loopback_build} PROPERTIES LABELS loopback)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # The mesh's folder on its own: its unit tests, and, as root, the same rules
  # tried with accounts the test makes and removes. Both are built with the
  # library's sources: the names and texts they plant are the mesh's own.
  add_executable(zvloopback_folder_tests ${zv_loopback}/test/folder/folder_test.cpp $<TARGET_OBJECTS:zvloopback_objects>)
  add_executable(zvloopback_folder_accounts_tests ${zv_loopback}/test/folder/accounts_test.cpp
    $<TARGET_OBJECTS:zvloopback_objects>)
  foreach(t zvloopback_folder_tests zvloopback_folder_accounts_tests)
    target_compile_definitions(${t} PRIVATE ZVC_BUILDING_LIBRARY)
    target_include_directories(${t} PRIVATE ${PROJECT_SOURCE_DIR} ${zv_loopback})
    target_link_libraries(${t} PRIVATE zvTestAccounts GTest::gtest_main Threads::Threads)
  endforeach()
  gtest_discover_tests(zvloopback_folder_tests TEST_PREFIX loopback.folder. WORKING_DIRECTORY ${zv_loopback_build} PROPERTIES LABELS loopback)
  gtest_discover_tests(zvloopback_folder_accounts_tests TEST_PREFIX loopback.folder.accounts. WORKING_DIRECTORY ${zv_loopback_build}
    PROPERTIES LABELS loopback TIMEOUT 300)
endif()

# The mesh's frame reader under libFuzzer (clang's; the main build uses g++):
# any bytes, by every way the socket's side feeds it, for a bounded time from
# the committed seed corpus (new finds go to the build folder).
find_program(ZV_CLANGXX NAMES clang++-14 clang++)
if(ZV_CLANGXX AND NOT ZV_SANITIZE AND NOT CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(zv_reader_fuzz ${zv_loopback_build}/fuzz/frame_reader_fuzzer)
  set(zv_reader_fuzz_sources ${zv_loopback}/test/fuzz/frame_reader_fuzz.cpp
    ${zv_loopback}/mesh/reader.cpp ${zv_loopback}/mesh/wire.cpp)
  file(MAKE_DIRECTORY ${zv_loopback_build}/fuzz ${zv_loopback_build}/fuzz_corpus)
  add_custom_command(OUTPUT ${zv_reader_fuzz}
    COMMAND ${ZV_CLANGXX} -std=c++17 -g -O1 -Wall -Wextra -Werror -fsanitize=fuzzer,address,undefined
            -fno-sanitize-recover=all -I${PROJECT_SOURCE_DIR} -I${zv_loopback}
            ${zv_reader_fuzz_sources} -o ${zv_reader_fuzz}
    DEPENDS ${zv_reader_fuzz_sources} ${zv_loopback}/mesh/reader.h ${zv_loopback}/mesh/wire.h
            ${zv_loopback}/test/internal/wire_ranges.h
    COMMENT "Building the libFuzzer target frame_reader_fuzzer with clang++"
    VERBATIM)
  add_custom_target(zvfuzz_frame_reader ALL DEPENDS ${zv_reader_fuzz})
  add_test(NAME fuzz_mesh_frame_reader
    COMMAND ${zv_reader_fuzz} -max_total_time=20 -timeout=10 -rss_limit_mb=1024 -print_final_stats=1
            ${zv_loopback_build}/fuzz_corpus ${zv_loopback}/test/fuzz/corpus
    WORKING_DIRECTORY ${zv_loopback_build})
  set_tests_properties(fuzz_mesh_frame_reader PROPERTIES LABELS "fuzz;loopback")
endif()

# The loopback and its tests once more under ThreadSanitizer: the library's
# threads, the mesh's thread and the callers' share one lock, and a race there
# shows only under load. Its own small build beside the plain one; the soak
# runs short in it.
if(NOT ZV_SANITIZE AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING)
  set(zv_tsan -fsanitize=thread -g)
  zv_loopback_objects(zvloopback_tsan_objects OPTIONS ${zv_tsan})
  zv_loopback_library(zvloopback_tsan OBJECTS zvloopback_tsan_objects OUTPUT_NAME zvDllConnect DIRECTORY ${CMAKE_BINARY_DIR}/variants/tsan
    OPTIONS ${zv_tsan})
  add_executable(zvloopback_tsan_tests ${ZV_LOOPBACK_TESTS})
  add_executable(zvloopback_tsan_mesh_tests ${zv_loopback}/test/mesh/mesh_test.cpp)
  target_link_libraries(zvloopback_tsan_tests PRIVATE zvloopback_tsan GTest::gtest_main Threads::Threads)
  target_link_libraries(zvloopback_tsan_mesh_tests PRIVATE zvloopback_tsan zvTestAccounts GTest::gtest Threads::Threads)
  add_executable(zvloopback_tsan_internal_tests ${ZV_LOOPBACK_INTERNAL_TESTS} $<TARGET_OBJECTS:zvloopback_tsan_objects>)
  target_compile_definitions(zvloopback_tsan_internal_tests PRIVATE ZVC_BUILDING_LIBRARY
    ZV_MESH_PEER="$<TARGET_FILE:zvloopback_tsan_mesh_tests>")
  target_link_libraries(zvloopback_tsan_internal_tests PRIVATE GTest::gtest_main Threads::Threads)
  set(zv_tsan_env "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1;ZV_SOAK_MESSAGES=3000")
  foreach(t zvloopback_tsan_tests zvloopback_tsan_mesh_tests zvloopback_tsan_internal_tests)
    target_include_directories(${t} PRIVATE ${PROJECT_SOURCE_DIR} ${zv_loopback})
    target_compile_options(${t} PRIVATE ${zv_tsan})
    target_link_options(${t} PRIVATE ${zv_tsan})
    set_target_properties(${t} PROPERTIES BUILD_RPATH ${CMAKE_BINARY_DIR}/variants/tsan)
  endforeach()
  add_test(NAME loopback.tsan COMMAND zvloopback_tsan_tests WORKING_DIRECTORY ${zv_loopback_build})
  # The mesh's tests share one folder in one process; the memory bound of the
  # reader that never reads counts resident pages, which the sanitizer's
  # shadow memory swells; the silent connections are about descriptors, and
  # slow under it.
  add_test(NAME loopback.tsan.mesh COMMAND zvloopback_tsan_mesh_tests --gtest_filter=-*AReaderThatNeverReads*:*SilentConnections*
    WORKING_DIRECTORY ${zv_loopback_build})
  set_tests_properties(loopback.tsan loopback.tsan.mesh PROPERTIES LABELS "loopback;tsan" TIMEOUT 600
    ENVIRONMENT "${zv_tsan_env}")
  # Each of these joins a mesh of its own: one process each. The discovery
  # would split a property's list into words, so the labels and the
  # environment are set on the tests it found, by a file CTest reads after its own.
  gtest_discover_tests(zvloopback_tsan_internal_tests TEST_PREFIX loopback.tsan.internal. WORKING_DIRECTORY ${zv_loopback_build}
    TEST_LIST zv_tsan_internal_tests)
  set(zv_tsan_properties ${CMAKE_CURRENT_BINARY_DIR}/zvloopback_tsan_internal_properties.cmake)
  file(WRITE ${zv_tsan_properties} "if(zv_tsan_internal_tests)\n"
    "  set_tests_properties(\${zv_tsan_internal_tests} PROPERTIES LABELS [==[loopback;tsan]==] ENVIRONMENT [==[${zv_tsan_env}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${zv_tsan_properties})
  add_dependencies(zvloopback_tsan_internal_tests zvloopback_tsan_mesh_tests)
endif()

# Test-only builds of the same objects for the loader's tests (not in a
# sanitizer build, which runs none of them): one without a SONAME, under a
# file name of its own, and one that lacks an operation, as another version of
# the library would.
if(NOT ZV_SANITIZE)
  zv_loopback_library(zvloopback_nosoname OBJECTS zvloopback_objects NO_SONAME OUTPUT_NAME zvloopback-nosoname
    DIRECTORY ${CMAKE_BINARY_DIR}/variants)
  zv_loopback_library(zvloopback_lacking OBJECTS zvloopback_objects OUTPUT_NAME zvDllConnect
    DIRECTORY ${CMAKE_BINARY_DIR}/variants/lacks-zvcVersion MAP ${zv_loopback}/test/lacks-zvcVersion.map)
  # And another account's library that is a whole connection library: every
  # operation, with code that announces itself when mapped, so that only a
  # check before the load keeps it out.
  zv_loopback_library(zvloopback_foreign OBJECTS zvloopback_objects OUTPUT_NAME zvDllConnect
    DIRECTORY ${CMAKE_BINARY_DIR}/variants/foreign)
  target_sources(zvloopback_foreign PRIVATE ${PROJECT_SOURCE_DIR}/test/loader/foreign.cpp)
  target_include_directories(zvloopback_foreign PRIVATE ${JNI_INCLUDE_DIRS})
endif()
