# The mesh's folder on its own: its unit tests, and, as root, the same rules
# tried with accounts the test makes and removes. Both are built with the
# library's sources: the names and texts they plant are the mesh's own.
add_executable(zvloopback_folder_tests ${CMAKE_CURRENT_LIST_DIR}/folder_test.cpp $<TARGET_OBJECTS:zvloopback_objects>)
add_executable(zvloopback_folder_accounts_tests ${CMAKE_CURRENT_LIST_DIR}/accounts_test.cpp
  $<TARGET_OBJECTS:zvloopback_objects>)
foreach(t zvloopback_folder_tests zvloopback_folder_accounts_tests)
  target_compile_definitions(${t} PRIVATE ZVC_BUILDING_LIBRARY)
  target_include_directories(${t} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/loopback)
  target_link_libraries(${t} PRIVATE GTest::gtest_main Threads::Threads)
endforeach()
gtest_discover_tests(zvloopback_folder_tests TEST_PREFIX loopback.folder. PROPERTIES LABELS loopback)
gtest_discover_tests(zvloopback_folder_accounts_tests TEST_PREFIX loopback.folder.accounts.
  PROPERTIES LABELS loopback TIMEOUT 300)
