# Linux on ARM (label "arm"): the JUnit classes that run against the stand-in,
# and the loopback end-to-end class, in the real arm64 and armhf VMs under
# qemu-user, with the cross-built module, stand-in and loopback library
# (cmake/CrossBuilds.cmake). The test jars are the host's: bytecode is the same
# everywhere. Where the emulator, the platform's JRE or its cross compiler is
# missing, a skipped test names the packages to install.
set(ZV_ARM_JUNIT_CLASSES LifecycleTest SessionsTest TransferTest ServerTest LanScanTest PeerFwdTest BadInputTest
  HostileLibraryTest)
# Emulation is slow: the hostile run makes fewer calls per method, from a
# fixed seed, so that a failure replays exactly.
set(ZV_ARM_HOSTILE_ARGS -Dzv.hostile.seed=20261218 -Dzv.hostile.calls=500)

foreach(platform linux-aarch64 linux-armhf)
  if(ZV_EMULATION_MISSING_${platform})
    string(REPLACE ";" " " packages "${ZV_EMULATION_MISSING_${platform}}")
    add_test(NAME arm_${platform}_missing
      COMMAND ${CMAKE_COMMAND} -E echo "${platform} runs skipped: install the Debian packages ${packages}")
    set_tests_properties(arm_${platform}_missing PROPERTIES LABELS arm SKIP_REGULAR_EXPRESSION "runs skipped")
    continue()
  elseif(NOT ZV_CROSS_DIR_${platform})
    continue()  # no cross builds in a sanitizer build
  endif()
  set(cross ${ZV_CROSS_DIR_${platform}})
  set(vm JAVA ${ZV_EMULATED_JAVA_${platform}} LAUNCHER ${ZV_EMULATOR_${platform}} MODULEDIR ${cross}/lib)
  foreach(short IN LISTS ZV_ARM_JUNIT_CLASSES)
    set(jvm_args "")
    if(short STREQUAL "HostileLibraryTest")
      set(jvm_args JVM_ARGS ${ZV_ARM_HOSTILE_ARGS})
    endif()
    zv_add_junit(arm_${platform}_${short} com.zelvane.connect.${short} ${vm} LIBDIR ${cross}/standin LABELS arm
      ${jvm_args})
  endforeach()
  zv_add_junit(arm_${platform}_loopback_e2e com.zelvane.connect.e2e.LoopbackE2E ${vm} LIBDIR ${cross}/lib
    LABELS "arm;loopback")
endforeach()
