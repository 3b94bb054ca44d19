# What the README's first part promises a new user, taken out of the README
# itself.
#   -DMODE=coordinates -DREADME -DVERSION: every Maven <version> and Gradle
#     coordinate of com.zelvane artifacts in the README names this version.
#   -DMODE=program -DREADME -DBUILD=<build folder> -DWORK: the Java block of
#     "## A first program" is written to the file its class names, and the
#     javac and java lines of the block after it are run as written, in WORK,
#     where build/ leads to the build folder; the VM runs under -Xcheck:jni
#     (through JAVA_TOOL_OPTIONS, so the line stays as written) and must print
#     what the README says it prints.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/ReadmeFirstProgram.cmake)
file(READ ${README} text)

if(MODE STREQUAL "coordinates")
  string(REGEX MATCHALL "<groupId>com\\.zelvane</groupId>[ \n]*<artifactId>[a-z-]+</artifactId>[ \n]*<version>[^<]*</version>"
         maven "${text}")
  string(REGEX MATCHALL "\"com\\.zelvane:[a-z-]+:[^\"]*\"" gradle "${text}")
  list(LENGTH maven n_maven)
  list(LENGTH gradle n_gradle)
  if(n_maven LESS 2 OR n_gradle LESS 2)
    message(FATAL_ERROR "expected the Maven and Gradle coordinates of both artifacts, found:\n${maven}\n${gradle}")
  endif()
  set(wrong "")
  foreach(c IN LISTS maven gradle)
    if(NOT c MATCHES "(<version>|:)${VERSION}(</version>|\")$")
      list(APPEND wrong "${c}")
    endif()
  endforeach()
  if(wrong)
    string(REPLACE ";" "\n" wrong "${wrong}")
    message(FATAL_ERROR "these coordinates do not name version ${VERSION} of CMakeLists.txt:\n${wrong}")
  endif()
  message(STATUS "${n_maven} Maven and ${n_gradle} Gradle coordinates name ${VERSION}")
  return()
endif()

zv_readme_first_program(${README} program class after)
string(APPEND program "\n")
string(REGEX MATCH "\n```\n([^`]*)```" block "${after}")
set(commands "${CMAKE_MATCH_1}")

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(CREATE_LINK ${BUILD} ${WORK}/build SYMBOLIC)
file(WRITE ${WORK}/${class}.java "${program}")
string(REPLACE ";" "\\;" commands "${commands}")
string(REPLACE "\n" ";" commands "${commands}")
set(ran 0)
set(out "")
foreach(line IN LISTS commands)
  if(line STREQUAL "")
    continue()
  endif()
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
