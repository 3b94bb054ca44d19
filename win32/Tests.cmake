# The Windows x64 checks of the host build (label "windows"): the cross build
# of zvJniConnect.dll and the loopback zvDllConnect.dll. They run
# wherever Debian's MinGW-w64 toolchain and wine are installed (make test
# installs them); without them they are left out, with a message.
find_program(ZV_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(ZV_MINGW_DLLTOOL x86_64-w64-mingw32-dlltool)
find_program(ZV_MINGW_OBJDUMP x86_64-w64-mingw32-objdump)
find_program(ZV_WINE NAMES wine64 wine)
set(missing "")
foreach(tool ZV_MINGW_CXX ZV_MINGW_DLLTOOL ZV_MINGW_OBJDUMP ZV_WINE)
  if(NOT ${tool})
    list(APPEND missing ${tool})
  endif()
endforeach()
if(missing)
  message(STATUS "Windows checks left out: not found: ${missing} (Debian packages g++-mingw-w64-x86-64-posix, "
                 "mingw-w64-tools, wine64)")
  return()
endif()

set(ZV_WIN_SOURCE ${CMAKE_CURRENT_LIST_DIR})
set(ZV_WIN_BINARY ${CMAKE_BINARY_DIR}/win64)
set(ZV_WIN_BIN ${ZV_WIN_BINARY}/bin)

add_test(NAME windows_build
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${ZV_WIN_SOURCE} -DBINARY=${ZV_WIN_BINARY} "-DGENERATOR=${CMAKE_GENERATOR}"
          -DBUILD_TYPE=${CMAKE_BUILD_TYPE} -DJNI_INCLUDE_DIR=${JAVA_INCLUDE_PATH}
          -DJNI_HEADER_DIR=${PROJECT_BINARY_DIR}/java/include
          -P ${ZV_WIN_SOURCE}/CrossBuild.cmake)
set_tests_properties(windows_build PROPERTIES LABELS windows FIXTURES_SETUP windows_dlls TIMEOUT 600)
