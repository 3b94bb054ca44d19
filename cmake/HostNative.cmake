# The module of the machine that builds, registered like every cross-built one:
# a copy lands in native/<os>-<arch>/, from where the complete jar takes it.
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" zv_host_arch)
if(zv_host_arch MATCHES "^(x86_64|amd64)$")
  set(zv_host_arch x86_64)
elseif(zv_host_arch MATCHES "^(aarch64|arm64)$")
  set(zv_host_arch aarch64)
endif()
set(ZV_HOST_PLATFORM linux-${zv_host_arch})
set(zv_host_module ${CMAKE_BINARY_DIR}/native/${ZV_HOST_PLATFORM}/libzvJniConnect.so)
add_custom_command(OUTPUT ${zv_host_module}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:zvJniConnect> ${zv_host_module}
  DEPENDS zvJniConnect
  VERBATIM)
add_custom_target(zvNativeHost ALL DEPENDS ${zv_host_module})
set_property(GLOBAL APPEND PROPERTY ZV_NATIVE_TARGETS zvNativeHost)
set_property(GLOBAL APPEND PROPERTY ZV_NATIVE_PLATFORMS ${ZV_HOST_PLATFORM})
