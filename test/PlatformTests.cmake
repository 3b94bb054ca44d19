# The other platforms' natives, cross-built by the host build (cmake/CrossBuilds.cmake):
# Linux on ARM in its own VMs under qemu-user (label "arm", test/Arm.cmake), Windows
# x64 in real Windows VMs under wine (labels "windows", "win11", "win21", "win25",
# windows/JvmTests.cmake), and the documented cross-build commands run as written;
# and the fresh-root check of the README's two commands (label "docs").
# Included by test/CMakeLists.txt.

# ---- Linux on ARM: the cross-built natives in the platform's own VM, under user-mode emulation --------------------
include(${CMAKE_CURRENT_LIST_DIR}/Arm.cmake)

# ---- Windows x64: the cross-built natives in real Windows VMs under wine -----------------------------------------
include(${PROJECT_SOURCE_DIR}/windows/JvmTests.cmake)

# ---- docs/cross-builds.md's commands, exactly as written, with CMake's default generator, as a reader runs them ---
# Once: the host build's own cross builds (cmake/CrossBuilds.cmake) take the same
# folders and toolchain files with the host's generator.
if(ZV_CROSS_DIR_windows-x86_64 AND ZV_CROSS_DIR_linux-aarch64 AND ZV_CROSS_DIR_linux-armhf)
  add_test(NAME readme_cross_builds_default
    COMMAND ${CMAKE_COMMAND} -DREADME=${PROJECT_SOURCE_DIR}/docs/cross-builds.md -DSOURCE=${PROJECT_SOURCE_DIR}
            -DWORK=${CMAKE_CURRENT_BINARY_DIR}/readme-cross-default "-DSECTION=Building for other platforms"
            -DGENERATOR=
            "-DTOOLCHAINS=cmake/toolchains/mingw-w64-x86_64.cmake|cmake/toolchains/aarch64-linux-gnu.cmake|cmake/toolchains/arm-linux-gnueabihf.cmake"
            "-DOUTPUTS=build-win/bin/zvJniConnect.dll|build-win/bin/zvDllConnect.dll|build-aarch64/lib/libzvJniConnect.so|build-aarch64/lib/libzvDllConnect.so|build-armhf/lib/libzvJniConnect.so|build-armhf/lib/libzvDllConnect.so"
            -P ${CMAKE_CURRENT_SOURCE_DIR}/ReadmeCrossBuilds.cmake)
  set_tests_properties(readme_cross_builds_default PROPERTIES LABELS "windows;arm" TIMEOUT 900)
endif()

# ---- the fresh-root check: the README's two commands as it reads them, and CI running it by the README's command ---
if(NOT ZV_SANITIZE)
  add_test(NAME ci_fresh_root_readme COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/CheckFreshRoot.sh ${PROJECT_SOURCE_DIR})
  set_tests_properties(ci_fresh_root_readme PROPERTIES LABELS docs)
endif()
