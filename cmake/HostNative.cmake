# The module of the machine that builds, registered like every cross-built one:
# a copy lands in native/<os>-<arch>/, from where the complete jar takes it.
set(zv_host_module ${CMAKE_BINARY_DIR}/native/${ZV_HOST_PLATFORM}/libzvJniConnect.so)
add_custom_command(OUTPUT ${zv_host_module}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:zvJniConnect> ${zv_host_module}
  DEPENDS zvJniConnect
  VERBATIM)
add_custom_target(zvNativeHost ALL DEPENDS ${zv_host_module})
set_property(GLOBAL APPEND PROPERTY ZV_NATIVE_TARGETS zvNativeHost)
set_property(GLOBAL APPEND PROPERTY ZV_NATIVE_PLATFORMS ${ZV_HOST_PLATFORM})
