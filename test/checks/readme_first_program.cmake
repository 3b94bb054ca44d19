# The README's first program, as a new user meets it: the Java block of
# "## A first program" is written to the file its class names, and the javac
# and java lines of the block after it are run as written, in WORK, where
# build/ leads to the build folder; the VM runs under -Xcheck:jni (through
# JAVA_TOOL_OPTIONS, so the line stays as written) and must print what the
# README says it prints. CMake, not Python: the block comes out of the README
# by the one function the run under wine uses too.
#   -DREADME -DBUILD=<build folder> -DWORK
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/first_program_block.cmake)

zv_readme_first_program(${README} program class after)
string(APPEND program "\n")
string(REGEX MATCH "\n```\n([^`]*)```" block "${after}")
set(commands "${CMAKE_MATCH_1}")

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(CREATE_LINK ${BUILD} ${WORK}/build SYMBOLIC)
file(WRITE ${WORK}/${class}.java "${program}")
zv_lines("${commands}" commands)
set(ran 0)
set(out "")
foreach(line IN LISTS commands)
  if(NOT line MATCHES "^(javac|java) ")
    message(FATAL_ERROR "the block after the first program holds a line that is not javac or java: ${line}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env XDG_CACHE_HOME=${WORK}/cache JAVA_TOOL_OPTIONS=-Xcheck:jni
                          sh -c "${line}"
    WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE line_out ERROR_VARIABLE line_out)
  string(APPEND out "$ ${line}\n${line_out}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "a command of the first program failed (exit ${rc}):\n${out}")
  endif()
  math(EXPR ran "${ran} + 1")
endforeach()
if(NOT ran EQUAL 2)
  message(FATAL_ERROR "expected a javac and a java line after the first program, ran ${ran}:\n${out}")
endif()
if(NOT out MATCHES "bob read: hello on priority 0\n" OR NOT out MATCHES "bob read: hello on priority 6\n"
   OR out MATCHES "WARNING|FATAL|Exception")
  message(FATAL_ERROR "the first program did not print what the README says:\n${out}")
endif()
message(STATUS "${out}")
