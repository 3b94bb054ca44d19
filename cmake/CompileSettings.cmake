# The compile settings of every build of the natives and of the Java classes
# they need: the host build, its ARM cross
# builds (the same project) and the Windows project in windows/. Included once,
# before any target, by each project's top-level CMakeLists.txt.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
# Only what a source marks for export leaves a library (JNIEXPORT on the
# bridge's entries).
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()
add_compile_options(-Wall -Wextra -Werror)
# Every Java tool is told the sources' encoding: without a locale (a minimal
# root or container) JDK 17 would read them as US-ASCII.
set(ZV_JAVA_ENCODING -encoding UTF-8)
# The classes of the module's jar and of the loopback's: Java 8, the oldest VM
# they support. Newer compilers call release 8 obsolete; that warning alone is
# let through.
set(ZV_JAVA_CLASS_FLAGS ${ZV_JAVA_ENCODING} -Xlint:all,-options -Werror --release 8)
include(${CMAKE_CURRENT_LIST_DIR}/Reproducible.cmake)
get_filename_component(zv_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
zv_reproducible_natives(${zv_root})
unset(zv_root)
