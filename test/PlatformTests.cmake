# The other platforms' natives, cross-built by the host build (cmake/CrossBuilds.cmake):
# Linux on ARM in its own VMs under qemu-user (label "arm", test/Arm.cmake), Windows
# x64 in real Windows VMs under wine (labels "windows", "win11", "win21", "win25",
# windows/JvmTests.cmake). The documented cross-build commands, run as written,
# are checked with the other documents' checks (test/checks).
# Included by test/CMakeLists.txt.

# ---- Linux on ARM: the cross-built natives in the platform's own VM, under user-mode emulation --------------------
include(${CMAKE_CURRENT_LIST_DIR}/Arm.cmake)

# ---- Windows x64: the cross-built natives in real Windows VMs under wine -----------------------------------------
include(${PROJECT_SOURCE_DIR}/windows/JvmTests.cmake)
