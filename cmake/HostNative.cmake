# The module of the machine that builds, registered like every cross-built one:
# stripped into native/<os>-<arch>/, from where the complete jar takes it, with
# its debug information in debug/<os>-<arch>/ for the debug artifact.
set(zv_host_module ${CMAKE_BINARY_DIR}/native/${ZV_HOST_PLATFORM}/libzvJniConnect.so)
set(zv_host_debug ${CMAKE_BINARY_DIR}/debug/${ZV_HOST_PLATFORM}/libzvJniConnect.so.debug)
add_custom_command(OUTPUT ${zv_host_module} ${zv_host_debug}
  COMMAND ${CMAKE_COMMAND} -DOBJCOPY=${CMAKE_OBJCOPY} -DINPUT=$<TARGET_FILE:zvJniConnect> -DOUTPUT=${zv_host_module}
          -DDEBUG=${zv_host_debug} -P ${PROJECT_SOURCE_DIR}/cmake/SplitDebug.cmake
  DEPENDS zvJniConnect ${PROJECT_SOURCE_DIR}/cmake/SplitDebug.cmake
  VERBATIM)
add_custom_target(zvNativeHost ALL DEPENDS ${zv_host_module})
set_property(GLOBAL APPEND PROPERTY ZV_NATIVE_TARGETS zvNativeHost)
set_property(GLOBAL APPEND PROPERTY ZV_NATIVE_PLATFORMS ${ZV_HOST_PLATFORM})
set_property(GLOBAL PROPERTY ZV_OBJCOPY_${ZV_HOST_PLATFORM} ${CMAKE_OBJCOPY})
