# The Windows x64 checks of the host build (label "windows") on the DLLs its
# cross build made, zvJniConnect.dll and the loopback zvDllConnect.dll: a
# check of their import and export tables, and a smoke run of the bridge
# under wine. They run wherever Debian's MinGW-w64 toolchain and wine are
# installed (make test installs them); without them they are left out, with a
# message. The cross build does not use the host's sanitizer flags, so a
# sanitizer build would only repeat these checks.
if(NOT ZV_CROSS_DIR_windows-x86_64)
  return()  # no cross build here: a sanitizer build, or the toolchain is missing (with a message)
endif()
find_program(ZV_MINGW_OBJDUMP x86_64-w64-mingw32-objdump)
# The 64-bit loader itself: the "wine" launcher may be another architecture's
# (multiarch installs wine32 for ARM), and a 64-bit program needs only wine64.
find_program(ZV_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(ZV_WINE NAMES wine64 wine)
set(missing "")
foreach(tool ZV_MINGW_OBJDUMP ZV_WINE)
  if(NOT ${tool})
    list(APPEND missing ${tool})
  endif()
endforeach()
if(missing)
  message(STATUS "Windows checks left out: not found: ${missing} (Debian packages g++-mingw-w64-x86-64-posix, "
                 "mingw-w64-tools, wine64)")
  return()
endif()

# The DLLs come from the cross build the host build makes (cmake/CrossBuilds.cmake).
set(ZV_WIN_SOURCE ${PROJECT_SOURCE_DIR}/windows)
set(ZV_WIN_BINARY ${ZV_CROSS_DIR_windows-x86_64})
set(ZV_WIN_BIN ${ZV_WIN_BINARY}/bin)

# The module's exports are the same on every platform: test/exports.txt.
set(ZV_WIN_EXPORTS ${PROJECT_SOURCE_DIR}/test/exports.txt)

add_test(NAME windows_tables
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${ZV_MINGW_OBJDUMP} -DBRIDGE=${ZV_WIN_BIN}/zvJniConnect.dll
          -DLIBRARY=${ZV_WIN_BIN}/zvDllConnect.dll -DTRACER=${ZV_WIN_BIN}/zvTrace.dll -DEXPORTS=${ZV_WIN_EXPORTS}
          -DCONNLIB=${PROJECT_SOURCE_DIR}/connlib
          -P ${ZV_WIN_SOURCE}/CheckTables.cmake
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(windows_tables PROPERTIES LABELS windows)

add_test(NAME windows_smoke
  COMMAND ${CMAKE_COMMAND} -DWINE=${ZV_WINE} -DPROGRAM=${ZV_WIN_BIN}/zvsmoke.exe -DPREFIX=${ZV_WIN_BINARY}/wineprefix
          -DEXPORTS=${ZV_WIN_EXPORTS} -P ${ZV_WIN_SOURCE}/RunSmoke.cmake
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
# The wine prefix it shares with the Windows VMs' runs is made first, once (WindowsJvms.cmake).
set_tests_properties(windows_smoke PROPERTIES LABELS windows TIMEOUT 300 FIXTURES_REQUIRED windows_wine)
