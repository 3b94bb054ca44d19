# Linux on ARM (label "arm"; their exports are read in test/checks): the
# JUnit classes that run against the scripted library, the loopback end-to-end class
# and the demo (examples/) in the real arm64 and armhf VMs under qemu-user,
# with the cross-built module, scripted library and loopback library
# (cmake/CrossBuilds.cmake). The test jars are the host's: bytecode is the same
# everywhere. Where the emulator, the platform's JRE or its cross compiler is
# missing, a skipped test names the packages to install.
# An emulated VM's start is dear (about 10 s): the scripted library's classes share one
# VM. The refusals (RefusalTest) never reach the library, so they show nothing
# of the platform and run on the host's VMs only.
set(ZV_ARM_JUNIT_CLASSES LifecycleTest SessionsTest TransferTest ServerTest LanScanTest PeerFwdTest
  PassThroughTest BadInputTest HostileLibraryTest)
# Emulation is slow: the hostile class makes fewer calls per method, from a
# fixed seed, so that a failure replays exactly. The VMs compile with the first-tier compiler only:
# under emulation the arm64 VM's optimising compiler costs about a third of a
# run (the armhf VM's costs little), and the JNI checks do not depend on how
# the Java side was compiled.
set(ZV_ARM_HOSTILE_ARGS -Dzv.hostile.seed=20261218 -Dzv.hostile.calls=500)
set(ZV_ARM_JVM_ARGS -XX:TieredStopAtLevel=1)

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
  list(TRANSFORM ZV_ARM_JUNIT_CLASSES PREPEND com.zelvane.connect. OUTPUT_VARIABLE classes)
  zv_add_junit(arm_${platform}_standin "${classes}" ${vm} LIBDIR ${cross}/standin LABELS arm
    JVM_ARGS ${ZV_ARM_JVM_ARGS} ${ZV_ARM_HOSTILE_ARGS})
  zv_add_junit(arm_${platform}_loopback_e2e com.zelvane.connect.e2e.LoopbackE2E ${vm} LIBDIR ${cross}/lib
    LABELS "arm;loopback" JVM_ARGS ${ZV_ARM_JVM_ARGS})
endforeach()
