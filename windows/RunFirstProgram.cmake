# The README's first program in a Windows VM under wine, with the complete jar
# and the loopback's DLL named by zv.connect.library, under -Xcheck:jni: it is
# taken out of the README's "A first program" as readme_first_program takes
# it, compiled by the host's javac for Java 11, and must print what the README
# says it prints. The module comes out of the jar into the cache under the
# prefix's LOCALAPPDATA.
#   -DREADME -DJAVAC -DWINE -DPREFIX -DJAVA (java.exe) -DJAR -DLIBRARY -DWORK -DCRASHDIR [-DJVM_ARGS=a|b|...]
include(${CMAKE_CURRENT_LIST_DIR}/WindowsPaths.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../test/checks/first_program_block.cmake)

zv_readme_first_program(${README} program class after)

file(REMOVE_RECURSE ${WORK} ${CRASHDIR})
file(MAKE_DIRECTORY ${WORK}/classes ${CRASHDIR})
file(WRITE ${WORK}/${class}.java "${program}\n")
execute_process(COMMAND ${JAVAC} --release 11 -encoding UTF-8 -d ${WORK}/classes -cp ${JAR} ${WORK}/${class}.java
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "javac failed on the first program (${rc})")
endif()

zv_wine_environment(${PREFIX})
zv_windows_args(jvm_args "${JVM_ARGS}")
zv_windows_path_list(classpath "${JAR}|${WORK}/classes")
zv_windows_path(library ${LIBRARY})
zv_windows_path(crash_log ${CRASHDIR}/hs_err_pid%p.log)
execute_process(
  COMMAND ${WINE} ${JAVA} -Xcheck:jni -XX:ErrorFile=${crash_log} -XX:-CreateCoredumpOnCrash ${jvm_args}
          -cp "${classpath}" -Dzv.connect.library=${library} ${class}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(REPLACE "\r\n" "\n" out "${out}")
message("${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the first program failed (${rc})")
endif()
if(NOT out MATCHES "bob read: hello on priority 0\n" OR NOT out MATCHES "bob read: hello on priority 6\n")
  message(FATAL_ERROR "the first program did not print what the README says")
endif()
