# The loopback library as its artifact ships it on Linux: built by zig's C++
# toolchain against the symbols of glibc 2.17, with its C++ runtime linked in,
# so that it loads wherever the module loads (the build machine's own glibc and
# libstdc++ are far newer). zig comes from the Python package ziglang, pinned and
# installed once into ZV_ZIG_HOME with a work folder beside it, in which zig
# keeps its cache. Our sources' paths are mapped out of the debug information
# (the last map that matches is taken: the zig folder may lie inside the tree).
# zig compiles its C++ runtime and glibc's stubs itself, with no map of ours,
# naming their files by its lib folder and the working folder: so zig runs in
# "/" and reaches its folder through a descriptor (/proc/self/fd/3, inherited
# by the compilers it starts), and two builds with zig folders of their own,
# anywhere, make the same bytes.
#   zv_portable_loopback(<platform> <output variable>): the library of that
#   Linux platform, or nothing where zig cannot be had or targets no such one.
set(ZV_ZIG_VERSION ${ZV_PIN_ZIGLANG})
set(ZV_ZIG_HOME ${CMAKE_BINARY_DIR}/zig CACHE PATH "Where ziglang==${ZV_ZIG_VERSION} is installed and zig keeps its work")
if(NOT ZV_ZIG_HOME)
  set(ZV_ZIG_HOME ${CMAKE_BINARY_DIR}/zig CACHE PATH "Where ziglang==${ZV_ZIG_VERSION} is installed and zig keeps its work" FORCE)
endif()
set(zv_zig_venv ${ZV_ZIG_HOME}/ziglang-${ZV_ZIG_VERSION})
file(GLOB ZV_ZIG ${zv_zig_venv}/lib/python3*/site-packages/ziglang/zig)
if(NOT ZV_ZIG)
  find_package(Python3 COMPONENTS Interpreter QUIET)
  set(why "no python3")
  if(Python3_Interpreter_FOUND)
    message(STATUS "Installing ziglang==${ZV_ZIG_VERSION} into ${zv_zig_venv}")
    file(REMOVE_RECURSE ${zv_zig_venv})
    execute_process(COMMAND ${Python3_EXECUTABLE} -m venv ${zv_zig_venv} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    set(why "python3 -m venv failed (Debian package python3-venv): ${out}")
    if(rc EQUAL 0)
      execute_process(COMMAND ${zv_zig_venv}/bin/pip install -q --disable-pip-version-check --retries 2 --timeout 60
                              ziglang==${ZV_ZIG_VERSION}
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
      file(GLOB ZV_ZIG ${zv_zig_venv}/lib/python3*/site-packages/ziglang/zig)
      set(why "pip install ziglang==${ZV_ZIG_VERSION} failed: ${out}")
    endif()
  endif()
  if(NOT ZV_ZIG)
    file(REMOVE_RECURSE ${zv_zig_venv})
    string(STRIP "${why}" why)
    message(WARNING "The loopback's artifact carries the loopback as built here, which needs this machine's glibc "
                    "and libstdc++: ${why}")
  endif()
endif()

set(ZV_ZIG_TARGET_linux-x86_64 x86_64-linux-gnu.2.17)
set(ZV_ZIG_TARGET_linux-aarch64 aarch64-linux-gnu.2.17)
set(ZV_ZIG_TARGET_linux-armhf arm-linux-gnueabihf.2.17)

function(zv_portable_loopback platform out)
  set(${out} "" PARENT_SCOPE)
  if(NOT ZV_ZIG OR NOT ZV_ZIG_TARGET_${platform})
    return()
  endif()
  set(root ${PROJECT_SOURCE_DIR})
  set(library ${CMAKE_BINARY_DIR}/portable/${platform}/libzvDllConnect.so)
  set(work ${ZV_ZIG_HOME}/work)
  # A custom command learns no header dependencies: every header the sources may include is named, or a
  # changed one would leave the old library in the jar.
  file(GLOB headers ${root}/loopback/*.h ${root}/loopback/mesh/*.h ${root}/connlib/*.h ${root}/connlib/*.inc)
  file(MAKE_DIRECTORY ${work} ${CMAKE_BINARY_DIR}/portable/${platform})
  file(RELATIVE_PATH zig_in_home ${ZV_ZIG_HOME} ${ZV_ZIG})
  get_filename_component(zig_lib ${zig_in_home} DIRECTORY)
  set(home /proc/self/fd/3)
  add_custom_command(OUTPUT ${library}
    COMMAND sh -c "exec 3<\"$0\" && cd / && exec \"$@\"" ${ZV_ZIG_HOME}
            env ZIG_GLOBAL_CACHE_DIR=${home}/work/cache ZIG_LOCAL_CACHE_DIR=${home}/work/cache
            ZIG_LIB_DIR=${home}/${zig_lib}/lib
            ${ZV_ZIG} c++ -target ${ZV_ZIG_TARGET_${platform}} -std=c++17 -O2 -g -fPIC -shared
            -fvisibility=hidden -fvisibility-inlines-hidden -Wall -Wextra -Werror -DZVC_BUILDING_LIBRARY
            -I${root} -I${root}/loopback -ffile-prefix-map=${root}=. -ffile-prefix-map=${ZV_ZIG_HOME}=zig
            -Wl,--version-script=${root}/loopback/exports.map -Wl,--no-undefined -Wl,-soname,libzvDllConnect.so
            ${ZV_LOOPBACK_SOURCES} -o ${library}
    DEPENDS ${ZV_LOOPBACK_SOURCES} ${headers} ${root}/loopback/exports.map
    COMMENT "The loopback for ${platform}, on glibc 2.17 (zig ${ZV_ZIG_TARGET_${platform}})" VERBATIM)
  set(${out} ${library} PARENT_SCOPE)
endfunction()
