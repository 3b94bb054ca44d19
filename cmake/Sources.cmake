# The sources of each part, listed once for every platform's build:
# the host build, the ARM cross builds (the same project with a toolchain
# file) and the Windows project in windows/ all take them from here.
get_filename_component(ZV_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

file(GLOB ZV_BRIDGE_SOURCES CONFIGURE_DEPENDS ${ZV_SOURCE_ROOT}/bridge/*.cpp)
set(ZV_LOOPBACK_SOURCES
  ${ZV_SOURCE_ROOT}/loopback/library.cpp
  ${ZV_SOURCE_ROOT}/loopback/operations.cpp
  ${ZV_SOURCE_ROOT}/loopback/parse.cpp)
# The mesh across processes is Linux's; other systems build none.cpp, which
# refuses the mesh's key.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  file(GLOB ZV_MESH_SOURCES CONFIGURE_DEPENDS ${ZV_SOURCE_ROOT}/loopback/mesh/*.cpp)
  list(REMOVE_ITEM ZV_MESH_SOURCES ${ZV_SOURCE_ROOT}/loopback/mesh/none.cpp)
else()
  set(ZV_MESH_SOURCES ${ZV_SOURCE_ROOT}/loopback/mesh/none.cpp)
endif()
list(APPEND ZV_LOOPBACK_SOURCES ${ZV_MESH_SOURCES})
# The Java class and its loader; compiling them gives every build its native
# header. package-info.java is the Javadoc's overview only, which the
# artifacts' Javadoc takes (dist/).
file(GLOB ZV_JAVA_SOURCES CONFIGURE_DEPENDS ${ZV_SOURCE_ROOT}/java/com/zelvane/connect/*.java)
list(REMOVE_ITEM ZV_JAVA_SOURCES ${ZV_SOURCE_ROOT}/java/com/zelvane/connect/package-info.java)
# The tracing library (zv.connect.trace): its exports, records and writer.
set(ZV_TRACE_SOURCES ${ZV_SOURCE_ROOT}/trace/tracer.cpp ${ZV_SOURCE_ROOT}/trace/record.cpp
  ${ZV_SOURCE_ROOT}/trace/writer.cpp)
# The scripted library (a fake of the connection library), and the JNI module of
# the test-only Java class that scripts it.
set(ZV_STANDIN_SOURCES ${ZV_SOURCE_ROOT}/test/scriptedlib/standin.cpp)
set(ZV_STANDIN_CONTROL_SOURCES ${ZV_SOURCE_ROOT}/test/scriptedlib/control.cpp)
