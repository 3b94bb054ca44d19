# The natives of the other platforms, built with the host build: each is a
# cross build of its own (ExternalProject) in build/cross/<platform>, and its
# module is copied to build/native/<platform>/. A platform whose cross
# compiler is missing is left out, with a message naming its Debian package.
#
# For each platform built: ZV_CROSS_DIR_<platform> (its build folder), and
# the global properties ZV_NATIVE_TARGETS and ZV_NATIVE_PLATFORMS. For each
# left out: ZV_CROSS_MISSING_<platform> (the Debian packages it needs).
include(ExternalProject)

# zv_cross_build(<platform> COMPILER <program> PACKAGES <debian packages> SOURCE <project folder>
#                TOOLCHAIN <file> MODULE <module's path in the build folder> [ARGS <cmake -D...>])
function(zv_cross_build platform)
  cmake_parse_arguments(X "" "COMPILER;SOURCE;TOOLCHAIN;MODULE" "PACKAGES;ARGS;DEPENDS" ${ARGN})
  find_program(ZV_CROSS_COMPILER_${platform} ${X_COMPILER})
  if(NOT ZV_CROSS_COMPILER_${platform})
    message(STATUS "${platform} left out: ${X_COMPILER} not found (Debian package ${X_PACKAGES})")
    set(ZV_CROSS_MISSING_${platform} ${X_PACKAGES} PARENT_SCOPE)
    return()
  endif()
  set(binary ${CMAKE_BINARY_DIR}/cross/${platform})
  get_filename_component(module_name ${X_MODULE} NAME)
  set(native ${CMAKE_BINARY_DIR}/native/${platform}/${module_name})
  ExternalProject_Add(zvnative-${platform}
    PREFIX ${CMAKE_BINARY_DIR}/cross/${platform}-steps
    SOURCE_DIR ${X_SOURCE}
    BINARY_DIR ${binary}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${X_TOOLCHAIN} -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} ${X_ARGS}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ${CMAKE_COMMAND} -E copy ${binary}/${X_MODULE} ${native}
    BUILD_BYPRODUCTS ${native}
    DEPENDS ${X_DEPENDS}
    USES_TERMINAL_BUILD ON)
  set_property(GLOBAL APPEND PROPERTY ZV_NATIVE_TARGETS zvnative-${platform})
  set_property(GLOBAL APPEND PROPERTY ZV_NATIVE_PLATFORMS ${platform})
  set(ZV_CROSS_DIR_${platform} ${binary} PARENT_SCOPE)
endfunction()

# Windows: the project in win32/, given the host build's jni.h and the native
# header generated from the Java class.
zv_cross_build(windows-x86_64
  COMPILER x86_64-w64-mingw32-g++-posix PACKAGES g++-mingw-w64-x86-64-posix mingw-w64-tools
  SOURCE ${PROJECT_SOURCE_DIR}/win32 TOOLCHAIN ${PROJECT_SOURCE_DIR}/win32/mingw-w64-x86_64.cmake
  MODULE bin/zvJniConnect.dll
  ARGS -DZV_JNI_INCLUDE_DIR=${JAVA_INCLUDE_PATH} -DZV_JNI_HEADER_DIR=${PROJECT_BINARY_DIR}/java/include
  DEPENDS zvJniConnectJar)

# Linux on ARM: this same project with the platform's toolchain file.
zv_cross_build(linux-aarch64
  COMPILER aarch64-linux-gnu-g++ PACKAGES g++-aarch64-linux-gnu
  SOURCE ${PROJECT_SOURCE_DIR} TOOLCHAIN ${PROJECT_SOURCE_DIR}/linux-aarch64/aarch64-linux-gnu.cmake
  MODULE lib/libzvJniConnect.so)
zv_cross_build(linux-armhf
  COMPILER arm-linux-gnueabihf-g++ PACKAGES g++-arm-linux-gnueabihf
  SOURCE ${PROJECT_SOURCE_DIR} TOOLCHAIN ${PROJECT_SOURCE_DIR}/linux-armhf/arm-linux-gnueabihf.cmake
  MODULE lib/libzvJniConnect.so)
