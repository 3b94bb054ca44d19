# The mesh's folder on its own: its unit tests, and, as root, the same rules
# tried with accounts the test makes and removes.
add_executable(zvloopback_folder_tests ${PROJECT_SOURCE_DIR}/loopback/mesh/folder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folder_test.cpp)
target_include_directories(zvloopback_folder_tests PRIVATE ${PROJECT_SOURCE_DIR}/loopback)
target_link_libraries(zvloopback_folder_tests PRIVATE GTest::gtest_main Threads::Threads)
gtest_discover_tests(zvloopback_folder_tests TEST_PREFIX loopback.folder. PROPERTIES LABELS loopback)

# The names and texts the test plants are the folder's own, from its sources.
add_executable(zvloopback_folder_accounts_tests ${CMAKE_CURRENT_LIST_DIR}/accounts_test.cpp
  ${PROJECT_SOURCE_DIR}/loopback/mesh/folder.cpp)
target_include_directories(zvloopback_folder_accounts_tests PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/loopback)
target_link_libraries(zvloopback_folder_accounts_tests PRIVATE zvloopback zvTestAccounts GTest::gtest_main
  Threads::Threads)
set_target_properties(zvloopback_folder_accounts_tests PROPERTIES BUILD_RPATH ${ZV_LIB_DIR})
gtest_discover_tests(zvloopback_folder_accounts_tests TEST_PREFIX loopback.folder.accounts.
  PROPERTIES LABELS loopback TIMEOUT 300)
