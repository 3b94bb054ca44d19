# The natives of the other platforms, built with the host build: each is a
# cross build of its own (ExternalProject) in build/cross/<platform>, and its
# module is stripped into build/native/<platform>/ (its debug information into
# build/debug/<platform>/, with the platform's objcopy). A platform whose cross
# compiler is missing is left out, with a message naming its Debian package.
#
# For each platform built: ZV_CROSS_DIR_<platform> (its build folder), and
# the global properties ZV_NATIVE_TARGETS and ZV_NATIVE_PLATFORMS. A platform
# whose VM runs here under user-mode emulation (EMULATOR, JRE) also gets
# ZV_EMULATOR_<platform> (the command that runs its programs) and
# ZV_EMULATED_JAVA_<platform> (its java); where that or the build is missing,
# ZV_EMULATION_MISSING_<platform> names the Debian packages to install.
include(ExternalProject)
# A Windows DLL's header is set right after objcopy (cmake/SplitDebug.cmake).
find_program(ZV_PYTHON3 python3 REQUIRED)

# zv_cross_build(<platform> COMPILER <program> PACKAGES <debian packages> SOURCE <project folder>
#                TOOLCHAIN <file> MODULE <module's path in the build folder> [LOOPBACK <its loopback library's>]
#                [TRACER <its tracing library's>]
#                OBJCOPY <the platform's objcopy>
#                [ARGS <cmake -D...>]
#                [DEPENDS <host targets>] [EMULATOR <qemu program> JRE <Debian architecture>])
function(zv_cross_build platform)
  cmake_parse_arguments(X "" "COMPILER;SOURCE;TOOLCHAIN;MODULE;LOOPBACK;TRACER;OBJCOPY;EMULATOR;JRE" "PACKAGES;ARGS;DEPENDS"
    ${ARGN})
  set(missing "")
  find_program(ZV_CROSS_COMPILER_${platform} ${X_COMPILER})
  if(NOT ZV_CROSS_COMPILER_${platform})
    list(APPEND missing ${X_PACKAGES})
  endif()
  if(X_EMULATOR)
    find_program(ZV_EMULATOR_PROGRAM_${platform} ${X_EMULATOR})
    if(NOT ZV_EMULATOR_PROGRAM_${platform})
      list(APPEND missing qemu-user)
    endif()
    # Debian's JREs of other architectures install beside the default JDK.
    set(java ${ZV_JVM_DIR}/java-17-openjdk-${X_JRE}/bin/java)
    if(NOT EXISTS ${java})
      list(APPEND missing openjdk-17-jre-headless:${X_JRE})
    endif()
    if(missing)
      message(WARNING "${platform}: not runnable here, the tests in its VM are skipped: install the Debian packages "
                      "${missing}")
      set(ZV_EMULATION_MISSING_${platform} ${missing} PARENT_SCOPE)
    else()
      # The host's root as the target's: the ARM libraries live in Debian's
      # multiarch folders there (with the cross toolchain's own sysroot the
      # arm64 VM hangs at start).
      set(ZV_EMULATOR_${platform} ${ZV_EMULATOR_PROGRAM_${platform}} -L / PARENT_SCOPE)
      set(ZV_EMULATED_JAVA_${platform} ${java} PARENT_SCOPE)
    endif()
  endif()
  if(NOT ZV_CROSS_COMPILER_${platform})
    message(STATUS "${platform} left out: ${X_COMPILER} not found (Debian package ${X_PACKAGES})")
    return()
  endif()
  find_program(ZV_CROSS_OBJCOPY_${platform} ${X_OBJCOPY} REQUIRED)
  set(binary ${CMAKE_BINARY_DIR}/cross/${platform})
  get_filename_component(module_name ${X_MODULE} NAME)
  set(native ${CMAKE_BINARY_DIR}/native/${platform}/${module_name})
  set(debug ${CMAKE_BINARY_DIR}/debug/${platform}/${module_name}.debug)
  get_filename_component(tracer_name ${X_TRACER} NAME)
  set(tracer ${CMAKE_BINARY_DIR}/native-trace/${platform}/${tracer_name})
  set(tracer_debug ${CMAKE_BINARY_DIR}/debug/${platform}/${tracer_name}.debug)
  # A cross build folder made from another project folder or toolchain file
  # (one that has since moved) is made anew: CMake refuses the one and goes on
  # including the other in every later configure.
  if(EXISTS ${binary}/CMakeCache.txt)
    file(STRINGS ${binary}/CMakeCache.txt cached REGEX "^(CMAKE_HOME_DIRECTORY|CMAKE_TOOLCHAIN_FILE):")
    list(REMOVE_ITEM cached "CMAKE_HOME_DIRECTORY:INTERNAL=${X_SOURCE}" "CMAKE_TOOLCHAIN_FILE:FILEPATH=${X_TOOLCHAIN}")
    if(cached)
      message(STATUS "${platform}: its build folder was made from another project folder or toolchain file: made anew")
      file(REMOVE_RECURSE ${binary} ${CMAKE_BINARY_DIR}/cross/${platform}-steps)
    endif()
  endif()
  ExternalProject_Add(zvnative-${platform}
    PREFIX ${CMAKE_BINARY_DIR}/cross/${platform}-steps
    SOURCE_DIR ${X_SOURCE}
    BINARY_DIR ${binary}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${X_TOOLCHAIN} -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
               -DZV_HOST_BINARY_DIR=${CMAKE_BINARY_DIR} ${X_ARGS}
    BUILD_ALWAYS ON
    # The stripped copy is part of the build step, which declares it: the jar,
    # which depends on it, is then assembled again in the same run when it changed.
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${binary}
          COMMAND ${CMAKE_COMMAND} -DOBJCOPY=${ZV_CROSS_OBJCOPY_${platform}} -DPYTHON=${ZV_PYTHON3}
                  -DINPUT=${binary}/${X_MODULE} -DOUTPUT=${native} -DDEBUG=${debug}
                  -P ${PROJECT_SOURCE_DIR}/cmake/SplitDebug.cmake
          COMMAND ${CMAKE_COMMAND} -DOBJCOPY=${ZV_CROSS_OBJCOPY_${platform}} -DPYTHON=${ZV_PYTHON3}
                  -DINPUT=${binary}/${X_TRACER} -DOUTPUT=${tracer} -DDEBUG=${tracer_debug}
                  -P ${PROJECT_SOURCE_DIR}/cmake/SplitDebug.cmake
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${native} ${debug} ${tracer} ${tracer_debug} ${binary}/${X_LOOPBACK}
    DEPENDS ${X_DEPENDS}
    USES_TERMINAL_BUILD ON)
  set_property(GLOBAL APPEND PROPERTY ZV_NATIVE_TARGETS zvnative-${platform})
  set_property(GLOBAL APPEND PROPERTY ZV_NATIVE_PLATFORMS ${platform})
  set_property(GLOBAL APPEND PROPERTY ZV_TRACE_FILES ${tracer})
  # The loopback's artifact carries each platform's loopback library.
  set_property(GLOBAL APPEND PROPERTY ZV_LOOPBACK_TARGETS zvnative-${platform})
  set_property(GLOBAL APPEND PROPERTY ZV_LOOPBACK_LIBRARIES "${platform}|${binary}/${X_LOOPBACK}")
  set_property(GLOBAL PROPERTY ZV_OBJCOPY_${platform} ${ZV_CROSS_OBJCOPY_${platform}})
  set(ZV_CROSS_DIR_${platform} ${binary} PARENT_SCOPE)
endfunction()

# Windows: the project in windows/, which finds jni.h and makes the native
# header as this build does.
zv_cross_build(windows-x86_64
  COMPILER x86_64-w64-mingw32-g++-posix PACKAGES g++-mingw-w64-x86-64-posix mingw-w64-tools
  SOURCE ${PROJECT_SOURCE_DIR}/windows TOOLCHAIN ${PROJECT_SOURCE_DIR}/cmake/toolchains/mingw-w64-x86_64.cmake
  MODULE bin/zvJniConnect.dll LOOPBACK bin/zvDllConnect.dll TRACER bin/zvTrace.dll OBJCOPY x86_64-w64-mingw32-objcopy)

# Linux on ARM: this same project with the platform's toolchain file.
zv_cross_build(linux-aarch64
  COMPILER aarch64-linux-gnu-g++ PACKAGES g++-aarch64-linux-gnu
  SOURCE ${PROJECT_SOURCE_DIR} TOOLCHAIN ${PROJECT_SOURCE_DIR}/cmake/toolchains/aarch64-linux-gnu.cmake
  MODULE lib/libzvJniConnect.so LOOPBACK lib/libzvDllConnect.so TRACER lib/libzvTrace.so OBJCOPY aarch64-linux-gnu-objcopy
  EMULATOR qemu-aarch64 JRE arm64)
zv_cross_build(linux-armhf
  COMPILER arm-linux-gnueabihf-g++ PACKAGES g++-arm-linux-gnueabihf
  SOURCE ${PROJECT_SOURCE_DIR} TOOLCHAIN ${PROJECT_SOURCE_DIR}/cmake/toolchains/arm-linux-gnueabihf.cmake
  MODULE lib/libzvJniConnect.so LOOPBACK lib/libzvDllConnect.so TRACER lib/libzvTrace.so OBJCOPY arm-linux-gnueabihf-objcopy
  EMULATOR qemu-arm JRE armhf)
