# The README's first program in a Windows VM under wine, with the complete jar
# and the loopback's DLL named by zv.connect.library, under -Xcheck:jni: it is
# taken out of the README's "A first program" as readme_first_program takes
# it, compiled by the host's javac for Java 11, and must print what the README
# says it prints. The module comes out of the jar into the cache under the
# prefix's LOCALAPPDATA.
# With -DTRACE=ON the program runs traced (zv.connect.trace): the trace must
# hold its calls in order under the library's ordinals, and the Windows VM's
# --trace-summary of it must list them.
#   -DREADME -DJAVAC -DWINE -DPREFIX -DJAVA (java.exe) -DJAR -DLIBRARY -DWORK -DCRASHDIR [-DJVM_ARGS=a|b|...]
#   [-DTRACE=ON]
cmake_minimum_required(VERSION 3.25)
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
set(trace_arg "")
if(TRACE)
  zv_windows_path(trace_file ${WORK}/first.trace)
  set(trace_arg -Dzv.connect.trace=${trace_file})
endif()
execute_process(
  COMMAND ${WINE} ${JAVA} -Xcheck:jni -XX:ErrorFile=${crash_log} -XX:-CreateCoredumpOnCrash ${jvm_args}
          -cp "${classpath}" -Dzv.connect.library=${library} ${trace_arg} ${class}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(REPLACE "\r\n" "\n" out "${out}")
message("${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the first program failed (${rc})")
endif()
if(NOT out MATCHES "bob read: hello on priority 0\n" OR NOT out MATCHES "bob read: hello on priority 6\n")
  message(FATAL_ERROR "the first program did not print what the README says")
endif()

if(TRACE)
  include(${CMAKE_CURRENT_LIST_DIR}/../connlib/Operations.cmake)
  zv_read_operations(op)
  file(STRINGS ${WORK}/first.trace records)
  set(calls "")
  set(logs 0)
  foreach(r IN LISTS records)
    string(JSON name ERROR_VARIABLE no_op GET "${r}" op)
    if(no_op)
      string(JSON log ERROR_VARIABLE no_log GET "${r}" log)
      if(NOT no_log)
        math(EXPR logs "${logs} + 1")
      endif()
      continue()
    endif()
    string(JSON ordinal GET "${r}" ordinal)
    if(NOT ordinal EQUAL op_ordinal_${name})
      message(FATAL_ERROR "the trace names ${name} by ordinal ${ordinal}, the table by ${op_ordinal_${name}}: ${r}")
    endif()
    list(APPEND calls ${name})
  endforeach()
  set(expected zvcSetConfig zvcInitialize zvcInitialize zvcOpen zvcEvent zvcWrite zvcWrite zvcEvent zvcRead
      zvcEvent zvcRead zvcClose zvcCleanup zvcCleanup)
  list(GET records 0 header)
  string(JSON library_traced GET "${header}" library)
  if(NOT calls STREQUAL expected OR logs LESS 1 OR NOT library_traced MATCHES "zvDllConnect\\.dll$")
    message(FATAL_ERROR "the trace does not hold the program's calls (${logs} log lines):\n${calls}\n${records}")
  endif()
  zv_windows_path(jar ${JAR})
  execute_process(COMMAND ${WINE} ${JAVA} -jar ${jar} --trace-summary ${trace_file}
    RESULT_VARIABLE rc OUTPUT_VARIABLE summary ERROR_VARIABLE summary)
  string(REPLACE "\r\n" "\n" summary "${summary}")
  message("${summary}")
  if(NOT rc EQUAL 0 OR NOT summary MATCHES "zvcRead +2 " OR NOT summary MATCHES "sessions opened and never closed: none")
    message(FATAL_ERROR "the summary of the trace is not the program's (${rc})")
  endif()
endif()
