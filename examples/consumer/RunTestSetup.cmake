# A new project made of nothing but the README's test setup: the first xml
# block under the heading SECTION of the README becomes the project's pom.xml
# as written (only the repository's placeholder address is replaced by this
# build's repository folder), beside one JUnit test on the loopback and the
# section's java block, a test written with the loopback's kit. Maven runs
# the test, on JAVA when given (Surefire's jvm), and the run must pass its
# test with no sign of a corrupted channel to the forked VM.
#   -DMVN -DREADME -DSECTION -DTESTS=<folder of src/> -DWORK -DLOCAL_REPO -DREPO_URL
#   -DPLACEHOLDER=<the README's repository address> [-DJAVA=<java of the forked VM>] [-DFEATURE=<its version>]
#   [-DLOOPBACK_JAR=<the loopback's jar> -DLOOPBACK_ENTRY=<its library's entry>]: for a loader that cannot yet
#     take the loopback out of the class path, the library is unpacked and named by its path instead
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/ReadmeKitTest.cmake)
file(READ ${README} text)
string(FIND "${text}" "\n${SECTION}\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "no section \"${SECTION}\" in ${README}")
endif()
string(SUBSTRING "${text}" ${at} -1 text)
string(FIND "${text}" "\n```xml\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "no xml block under \"${SECTION}\" in ${README}")
endif()
math(EXPR start "${start} + 8")
string(SUBSTRING "${text}" ${start} -1 text)
string(FIND "${text}" "\n```" end)
string(SUBSTRING "${text}" 0 ${end} pom)
string(FIND "${pom}" "${PLACEHOLDER}" placeholder)
if(placeholder EQUAL -1)
  message(FATAL_ERROR "the README's block does not name the repository ${PLACEHOLDER}:\n${pom}")
endif()
string(REPLACE "${PLACEHOLDER}" "${REPO_URL}" pom "${pom}")
# On an older Java than the block's, a user compiles for that one and, on Java
# 11, which knows no native access, leaves it out, as the block's comment says.
string(REGEX MATCH "<maven.compiler.release>([0-9]+)</maven.compiler.release>" release "${pom}")
if(FEATURE AND CMAKE_MATCH_1 AND FEATURE LESS CMAKE_MATCH_1)
  string(REPLACE "${release}" "<maven.compiler.release>${FEATURE}</maven.compiler.release>" pom "${pom}")
endif()
if(FEATURE AND FEATURE LESS 17)
  string(REPLACE " --enable-native-access=ALL-UNNAMED" "" pom "${pom}")
endif()

file(REMOVE_RECURSE ${WORK} ${LOCAL_REPO}/com/zelvane)
file(MAKE_DIRECTORY ${WORK})
file(COPY ${TESTS}/src DESTINATION ${WORK})
zv_readme_kit_test(${README} "${SECTION}" ${WORK} readme_class)
if(LOOPBACK_JAR)
  file(MAKE_DIRECTORY ${WORK}/unpacked)
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${LOOPBACK_JAR} WORKING_DIRECTORY ${WORK}/unpacked)
  string(REPLACE "-Dzv.connect.library=loopback" "-Dzv.connect.library=${WORK}/unpacked/${LOOPBACK_ENTRY}" pom "${pom}")
  message(STATUS "this loader does not take the loopback out of the class path: it is named by its path")
endif()
file(WRITE ${WORK}/pom.xml "${pom}\n")

set(jvm "")
if(JAVA)
  set(jvm -Djvm=${JAVA})
endif()
execute_process(COMMAND ${MVN} -B -ntp -Dmaven.repo.local=${LOCAL_REPO} ${jvm} test
  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
set(faults "")
if(NOT rc EQUAL 0)
  list(APPEND faults "mvn test exited ${rc}")
endif()
if(out MATCHES "Corrupted (channel|STDOUT)")
  list(APPEND faults "Surefire's channel to the forked VM was corrupted")
endif()
if(out MATCHES "WARNING: (A restricted method|Use --enable-native-access)")
  list(APPEND faults "the forked VM was not granted native access")
endif()
if(NOT out MATCHES "Tests run: [1-9][0-9]*, Failures: 0, Errors: 0, Skipped: 0")
  list(APPEND faults "no test ran and passed")
endif()
zv_readme_kit_test_ran(${readme_class} "${out}" faults)
# Anything the forked VM wrote where Surefire's channel runs lands in a dump file.
file(GLOB dumps ${WORK}/target/surefire-reports/*.dump*)
foreach(d IN LISTS dumps)
  file(READ ${d} dump)
  if(dump MATCHES "Corrupted|zvloopback")
    list(APPEND faults "the forked VM wrote to Surefire's channel (${d}):\n${dump}")
  endif()
endforeach()
if(faults)
  string(REPLACE ";" "\n  " faults "${faults}")
  message(FATAL_ERROR "the README's test setup failed:\n  ${faults}\n${out}")
endif()
message(STATUS "the README's test setup ran its test on the loopback:\n${out}")
