# The module of the machine that builds, registered like every cross-built one:
# stripped into native/<os>-<arch>/, from where the complete jar takes it, with
# its debug information in debug/<os>-<arch>/ for the debug artifact; and the
# tracing library beside it, stripped into native-trace/<os>-<arch>/.
# zv_host_native(<target> <file name> <folder under the build folder> <custom target>)
function(zv_host_native target name folder custom)
  set(stripped ${CMAKE_BINARY_DIR}/${folder}/${ZV_HOST_PLATFORM}/${name})
  set(debug ${CMAKE_BINARY_DIR}/debug/${ZV_HOST_PLATFORM}/${name}.debug)
  add_custom_command(OUTPUT ${stripped} ${debug}
    COMMAND ${CMAKE_COMMAND} -DOBJCOPY=${CMAKE_OBJCOPY} -DINPUT=$<TARGET_FILE:${target}> -DOUTPUT=${stripped}
            -DDEBUG=${debug} -P ${PROJECT_SOURCE_DIR}/cmake/SplitDebug.cmake
    DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/SplitDebug.cmake
    VERBATIM)
  add_custom_target(${custom} ALL DEPENDS ${stripped})
  set_property(GLOBAL APPEND PROPERTY ZV_NATIVE_TARGETS ${custom})
  set(zv_host_native_file ${stripped} PARENT_SCOPE)
endfunction()

zv_host_native(zvJniConnect libzvJniConnect.so native zvNativeHost)
set_property(GLOBAL APPEND PROPERTY ZV_NATIVE_PLATFORMS ${ZV_HOST_PLATFORM})
set_property(GLOBAL PROPERTY ZV_OBJCOPY_${ZV_HOST_PLATFORM} ${CMAKE_OBJCOPY})
zv_host_native(zvTrace libzvTrace.so native-trace zvTraceHost)
set_property(GLOBAL APPEND PROPERTY ZV_TRACE_FILES ${zv_host_native_file})
