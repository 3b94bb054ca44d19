# The complete jar (target zvjar, file ${ZV_JAR}): the Java 8 classes, the
# module descriptor under META-INF/versions/9/, the manifest, and the module of
# every registered platform under META-INF/native/<os>-<arch>/ with an index
# of their SHA-256 sums, which the loader checks. Included after every platform
# is declared, so that the global properties hold them all. A copy named
# zvJniConnect.jar lands in build/lib beside the host's module, and that is the
# jar installed: the one jar users meet is always the complete one.
get_property(zv_platforms GLOBAL PROPERTY ZV_NATIVE_PLATFORMS)
get_property(zv_native_targets GLOBAL PROPERTY ZV_NATIVE_TARGETS)
set(zv_native_files "")
foreach(platform IN LISTS zv_platforms)
  if(platform MATCHES "^windows-")
    list(APPEND zv_native_files ${CMAKE_BINARY_DIR}/native/${platform}/zvJniConnect.dll)
  else()
    list(APPEND zv_native_files ${CMAKE_BINARY_DIR}/native/${platform}/libzvJniConnect.so)
  endif()
endforeach()
# The tracing libraries, each beside its platform's module.
get_property(zv_trace_files GLOBAL PROPERTY ZV_TRACE_FILES)
list(APPEND zv_native_files ${zv_trace_files})
message(STATUS "The complete jar carries the modules of: ${zv_platforms}")

get_target_property(zv_class_jar zvJniConnectJar JAR_FILE)
string(REPLACE ";" "|" zv_platform_arg "${zv_platforms}")
set(zv_lib_jar ${ZV_LIB_DIR}/zvJniConnect.jar)
add_custom_command(OUTPUT ${ZV_JAR} ${zv_lib_jar}
  COMMAND ${CMAKE_COMMAND} -DJAR_TOOL=${Java_JAR_EXECUTABLE} -DCLASS_JAR=${zv_class_jar}
          -DMODULE_INFO=${ZV_MODULE_INFO_CLASS} -DMANIFEST=${ZV_MANIFEST} -DVERSION=${PROJECT_VERSION}
          -DNATIVE_DIR=${CMAKE_BINARY_DIR}/native -DTRACE_DIR=${CMAKE_BINARY_DIR}/native-trace
          "-DPLATFORMS=${zv_platform_arg}"
          -DSTAGE=${CMAKE_BINARY_DIR}/jar/stage -DOUTPUT=${ZV_JAR}
          -DDATE=${ZV_SOURCE_DATE_EPOCH} -DCOPY=${zv_lib_jar} -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE
          -P ${PROJECT_SOURCE_DIR}/cmake/BuildJar.cmake
  DEPENDS ${zv_class_jar} ${ZV_MODULE_INFO_CLASS} ${ZV_MANIFEST} ${zv_native_files}
          ${PROJECT_SOURCE_DIR}/cmake/BuildJar.cmake ${PROJECT_SOURCE_DIR}/cmake/PackJar.cmake
          ${PROJECT_SOURCE_DIR}/LICENSE
  COMMENT "Assembling ${ZV_JAR}"
  VERBATIM)
add_custom_target(zvjar ALL DEPENDS ${ZV_JAR})
add_dependencies(zvjar zvJniConnectJar zvModuleInfo ${zv_native_targets})
install(FILES ${ZV_JAR} DESTINATION ${CMAKE_INSTALL_DATADIR}/java RENAME zvJniConnect.jar)
