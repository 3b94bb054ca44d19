# The common part of the toolchain files for Linux on other architectures
# (aarch64-linux-gnu.cmake, arm-linux-gnueabihf.cmake): Debian's cross compilers, named by the
# triplet the including file sets in ZV_CROSS_TRIPLET, with the target's
# libraries and headers from their multiarch folders.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${ZV_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZV_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ZV_CROSS_TRIPLET})

# Programs (javac, jar) run on the build machine; libraries and headers are
# the target's only. jni.h is not looked up: the project takes it from the JDK
# of javac.
set(CMAKE_FIND_ROOT_PATH /usr/${ZV_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
