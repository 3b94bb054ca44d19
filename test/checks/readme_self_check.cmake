# The loader's self-check as the README writes it: the java lines of the block
# after "**Seeing what loaded.**" run as written in WORK, a folder holding the
# two jars as a user downloads them, with <version> this build's version and
# <file> the loopback library unpacked from its jar. Each line runs on each VM
# that takes it: a line that grants native access on Java 17 and later (11
# refuses the flag), a class path line without it on Java 11 to 23 (24 and
# later want it), java -jar on all. Each must load the loopback and print no
# warning at all.
#   -DREADME -DWORK -DREPO=<the repository folder> -DVERSION -DENTRY=<the loopback library's entry in its jar>
#   -DVMS=<feature>=<java>|...
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/first_program_block.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/faults.cmake)
zv_readme_block(${README} "**Seeing what loaded.**" commands)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/unpacked)
foreach(artifact zvjniconnect zvjniconnect-loopback)
  file(COPY ${REPO}/com/zelvane/${artifact}/${VERSION}/${artifact}-${VERSION}.jar DESTINATION ${WORK})
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${WORK}/zvjniconnect-loopback-${VERSION}.jar
  WORKING_DIRECTORY ${WORK}/unpacked RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT EXISTS ${WORK}/unpacked/${ENTRY})
  message(FATAL_ERROR "the loopback's jar has no ${ENTRY}")
endif()

string(REPLACE "<version>" "${VERSION}" commands "${commands}")
# Quoted, as a shell wants a path that may hold a space.
string(REPLACE "<file>" "'${WORK}/unpacked/${ENTRY}'" commands "${commands}")
zv_lines("${commands}" commands)
string(REPLACE "|" ";" vms "${VMS}")
set(out "")
set(faults "")
set(ran 0)
foreach(line IN LISTS commands)
  if(NOT line MATCHES "^java ")
    message(FATAL_ERROR "the self-check's block holds a line that is not java: ${line}")
  endif()
  foreach(vm IN LISTS vms)
    string(REGEX REPLACE "=.*" "" feature "${vm}")
    string(REGEX REPLACE "^[^=]*=" "" java "${vm}")
    if(line MATCHES "--enable-native-access" AND feature LESS 17)
      continue()
    endif()
    if(NOT line MATCHES " -jar " AND NOT line MATCHES "--enable-native-access" AND feature GREATER_EQUAL 24)
      continue()
    endif()
    string(REGEX REPLACE "^java " "" args "${line}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env XDG_CACHE_HOME=${WORK}/cache sh -c "\"${java}\" ${args}"
      WORKING_DIRECTORY ${WORK} TIMEOUT 300 RESULT_VARIABLE rc OUTPUT_VARIABLE line_out ERROR_VARIABLE line_out)
    string(APPEND out "$ ${line}   (Java ${feature})\n${line_out}\n")
    zv_judge(faults "${line} on Java ${feature}" "${rc}" "${line_out}" EXPECT "\nlibrary version: zvloopback "
      REFUSE "WARNING|FATAL|Exception")
    math(EXPR ran "${ran} + 1")
  endforeach()
endforeach()
zv_stop_on_faults(faults "the README's self-check failed:")
if(ran EQUAL 0)
  message(FATAL_ERROR "no line of the self-check ran:\n${commands}")
endif()
message(STATUS "${out}")
