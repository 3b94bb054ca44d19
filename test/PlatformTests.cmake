# The other platforms' natives, cross-built by the host build (cmake/CrossBuilds.cmake):
# Linux on ARM in its own VMs under qemu-user (label "arm", test/Arm.cmake), Windows
# x64: the DLLs' tables and a smoke run (label "windows", test/WindowsDlls.cmake),
# then real Windows VMs under wine (labels "windows", "win11", "win21", "win25",
# test/WindowsJvms.cmake). The documented cross-build commands, run as written,
# are checked with the other documents' checks (test/checks).
# Included by test/CMakeLists.txt.

# ---- Linux on ARM: the cross-built natives in the platform's own VM, under user-mode emulation --------------------
include(${CMAKE_CURRENT_LIST_DIR}/Arm.cmake)

# ---- Windows x64: the cross-built DLLs' tables, a smoke run, and real Windows VMs under wine -----------------------
include(${CMAKE_CURRENT_LIST_DIR}/WindowsDlls.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/WindowsJvms.cmake)
