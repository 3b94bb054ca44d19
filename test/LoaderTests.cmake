# The loader, in child VMs with the complete jar: its failures on real files,
# the local accounts (as root), and the jar in the VMs of the ARM platforms
# (label "arm").
# Included by test/CMakeLists.txt.

# ---- the loader, in child VMs with the complete jar ---------------------------------------------------------------
# The loader's failures need real files: the test-only builds of the loopback
# (LoopbackTests.cmake) and a module of another architecture, the aarch64
# one where it is cross-built. Its decisions are Java, the same on every VM but
# for what the VM itself decides: it runs on the default VM, the newest (native
# access) and the oldest; not in a sanitizer build, whose child VMs would run
# only the module's load, which every sanitized JUnit class does too.
if(NOT ZV_SANITIZE)
  set(ZV_FOREIGN_MODULE "")
  get_property(platforms GLOBAL PROPERTY ZV_NATIVE_PLATFORMS)
  if("linux-aarch64" IN_LIST platforms)
    set(ZV_FOREIGN_MODULE ${CMAKE_BINARY_DIR}/native/linux-aarch64/libzvJniConnect.so)
  endif()
  # Another account's library, for the tests where someone else tries to get
  # their code loaded in the user's place: it announces itself when mapped.
  add_library(zvForeignCode MODULE loader/foreign.cpp)
  target_include_directories(zvForeignCode PRIVATE ${JNI_INCLUDE_DIRS})
  # The moment between the loader's last check of a file and its load, reached
  # from outside the product: an agent in the child VM that calls the test's
  # probe as System.load is entered.
  add_library(zvLoadMoment MODULE loader/load_moment.cpp)
  target_include_directories(zvLoadMoment PRIVATE ${JNI_INCLUDE_DIRS})
  add_dependencies(zvJniConnectTests zvjar zvloopback_nosoname zvloopback_lacking zvloopback_foreign
    zvForeignCode zvLoadMoment)
  zv_add_junit_everywhere(junit_loader_linux com.zelvane.connect.LoaderOnLinux
    JVM_ARGS -Dzv.test.jar=${ZV_JAR} -Dzv.test.variants=${CMAKE_BINARY_DIR}/variants
             -Dzv.test.loopback=$<TARGET_FILE:zvloopback> -Dzv.test.standin=${ZV_STANDIN_DIR}
             -Dzv.test.module=$<TARGET_FILE:zvJniConnect> -Dzv.test.foreign=${ZV_FOREIGN_MODULE}
             -Dzv.test.foreign.code=$<TARGET_FILE:zvForeignCode>
             -Dzv.test.load.moment=$<TARGET_FILE:zvLoadMoment>
    ALSO_ON 25 11)
endif()
# Local accounts that must load with no setting, and another account racing a
# link at the cache's path (as root only: it makes the accounts, named for its
# run, and removes them; skipped otherwise). Each race is bounded in starts and time;
# it runs at its full size on the default VM, and short on the newest and the
# oldest, where the accounts' cases run whole. The loader's decisions are Java:
# not in a sanitizer build.
if(NOT ZV_SANITIZE)
  zv_add_junit_everywhere(junit_loader_accounts com.zelvane.connect.LoaderAccounts
    JVM_ARGS -Dzv.test.jar=${ZV_JAR} -Dzv.test.loopback=$<TARGET_FILE:zvloopback>
             -Dzv.test.foreign.code=$<TARGET_FILE:zvForeignCode>
             -Dzv.test.scratch=${CMAKE_CURRENT_BINARY_DIR}/loader-accounts
             -Dzv.test.readme=${PROJECT_SOURCE_DIR}/README.md -Dzv.test.accounts=${ZV_TEST_ACCOUNTS}
    ELSEWHERE_JVM_ARGS -Dzv.test.race.starts=16 ALSO_ON 25 11)
  # Skipped, not failed, where the accounts cannot be made (the test says why).
  foreach(jdk "" _jdk25 _jdk11 _jdk21)
    if(TEST junit_loader_accounts${jdk})
      set_tests_properties(junit_loader_accounts${jdk} PROPERTIES
        SKIP_REGULAR_EXPRESSION "Assumption failed: skipped: making local accounts takes root")
    endif()
  endforeach()
endif()
# In the VMs of the other Linux platforms (under emulation, see Arm.cmake): the
# platform table picks their module out of the jar, armhf by its hard-float ABI.
foreach(platform linux-aarch64 linux-armhf)
  if(ZV_CROSS_DIR_${platform} AND ZV_EMULATED_JAVA_${platform})
    string(REPLACE ";" "|" launcher "${ZV_EMULATOR_${platform}}")
    add_test(NAME loader_jar_${platform}
      COMMAND ${CMAKE_COMMAND} "-DLAUNCHER=${launcher}" -DJAVA=${ZV_EMULATED_JAVA_${platform}}
              -DCLASSPATH=${ZV_JAR}:${ZV_TEST_JAR} -DCACHE=${CMAKE_CURRENT_BINARY_DIR}/loader-cache/${platform}
              -DLIBRARY=${ZV_CROSS_DIR_${platform}}/lib/libzvDllConnect.so
              -DEMPTY=${CMAKE_CURRENT_BINARY_DIR}/loader-cache/${platform}-no-modules
              -P ${CMAKE_CURRENT_SOURCE_DIR}/loader/RunProbe.cmake)
    set_tests_properties(loader_jar_${platform} PROPERTIES LABELS arm)
    add_test(NAME loader_jar_traced_${platform}
      COMMAND ${CMAKE_COMMAND} "-DLAUNCHER=${launcher}" -DJAVA=${ZV_EMULATED_JAVA_${platform}}
              -DCLASSPATH=${ZV_JAR}:${ZV_TEST_JAR} -DCACHE=${CMAKE_CURRENT_BINARY_DIR}/loader-cache/${platform}-traced
              -DLIBRARY=${ZV_CROSS_DIR_${platform}}/lib/libzvDllConnect.so
              -DEMPTY=${CMAKE_CURRENT_BINARY_DIR}/loader-cache/${platform}-traced-no-modules
              -DTRACE=${CMAKE_CURRENT_BINARY_DIR}/loader-cache/${platform}.trace
              -P ${CMAKE_CURRENT_SOURCE_DIR}/loader/RunProbe.cmake)
    set_tests_properties(loader_jar_traced_${platform} PROPERTIES LABELS "arm;trace")
  endif()
endforeach()
