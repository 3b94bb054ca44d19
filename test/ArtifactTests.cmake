# What the build makes, checked as files (label "native"): the module's exported
# symbols, the portability of every Linux module the jar carries, and the
# installation layout. None runs in a sanitizer build.
# Included by test/CMakeLists.txt.

# ---- exported symbols (not in a sanitizer build: a symbol table shows no memory fault) -----------------------------
if(NOT ZV_SANITIZE)
  add_test(NAME bridge_exports
    COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:zvJniConnect> -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/exports.txt
            -DHEADER=${PROJECT_BINARY_DIR}/java/include/com_zelvane_connect_zvJniConnect.h
            -P ${CMAKE_CURRENT_SOURCE_DIR}/CheckExports.cmake)
  set_tests_properties(bridge_exports PROPERTIES LABELS native)
endif()

# ---- a portable Linux module --------------------------------------------------------------------------------------
# Every Linux module the jar carries (in native/<platform>/). Sanitized builds
# need the sanitizer's runtime and a newer glibc: only plain modules are checked. The check must also see what it
# looks for: a library of its own, built with the system's shared C++ runtime and newest symbols, fails it. The
# loopback the artifact carries is checked with the artifact (dist/).
if(NOT ZV_SANITIZE)
  get_property(platforms GLOBAL PROPERTY ZV_NATIVE_PLATFORMS)
  foreach(platform IN LISTS platforms)
    if(platform MATCHES "^linux-")
      add_test(NAME bridge_portable_${platform}
        COMMAND ${CMAKE_COMMAND} -DMODULE=${CMAKE_BINARY_DIR}/native/${platform}/libzvJniConnect.so
                -P ${CMAKE_CURRENT_SOURCE_DIR}/CheckPortable.cmake)
      set_tests_properties(bridge_portable_${platform} PROPERTIES LABELS native)
    endif()
  endforeach()
  add_library(zvportable_canary SHARED ${CMAKE_CURRENT_SOURCE_DIR}/portable/canary.cpp)
  target_link_libraries(zvportable_canary PRIVATE Threads::Threads)
  set_target_properties(zvportable_canary PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/variants)
  add_test(NAME bridge_portable_canary
    COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:zvportable_canary> -P ${CMAKE_CURRENT_SOURCE_DIR}/CheckPortable.cmake)
  set_tests_properties(bridge_portable_canary PROPERTIES LABELS native
    PASS_REGULAR_EXPRESSION "needs libstdc\\+\\+\\.so\\.6.*needs GLIBC_2\\.[0-9]+, newer than GLIBC_2\\.17")
endif()

# ---- installation layout ------------------------------------------------------------------------------------------
# The loopback goes to a folder of its own; the demo runs from the prefix with
# that folder named on LD_LIBRARY_PATH. Not in a sanitizer build: a layout shows
# no memory fault.
if(NOT ZV_SANITIZE)
  add_test(NAME install_layout
    COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/install-check
            "-DFILES=lib/libzvJniConnect.so;lib/zvJniConnect/loopback/libzvDllConnect.so;include/zvJniConnect/loopback/codes.h;share/java/zvJniConnect.jar;include/zvJniConnect/ops.h;include/zvJniConnect/records.h"
            "-DABSENT=libzvDllConnect.so;zvDllConnect.dll"
            -DCC=${CMAKE_C_COMPILER} -DCXX=${CMAKE_CXX_COMPILER} "-DHEADERS=zvJniConnect/ops.h;zvJniConnect/records.h"
            -DJAVA=${Java_JAVA_EXECUTABLE}
            -DDEMO_CLASSPATH=$<TARGET_PROPERTY:zvLoopbackCodes,JAR_FILE>:$<TARGET_PROPERTY:zvDemo,JAR_FILE>
            -P ${CMAKE_CURRENT_SOURCE_DIR}/CheckInstall.cmake)
  set_tests_properties(install_layout PROPERTIES LABELS native)
endif()
