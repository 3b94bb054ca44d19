# zv_judge on each side of each of its three conditions, and zv_stop_on_faults
# with faults and without: the rows a check that judged wrongly would pass.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/faults.cmake)
# Run again with -DSTOP=1, it stops on two faults, as a check would.
if(STOP)
  set(faults "first" "second")
  zv_stop_on_faults(faults "the headline:")
  message(STATUS "went on past its faults")
  return()
endif()

# <row>|<exit code>|<output>|<expected regex>|<refused regex>|<1 if it is a fault>
set(rows
  "all good|0|version: 1 OK, done|version: 1|WARNING|0"
  "exit 1|1|version: 1 OK|version: 1|WARNING|1"
  "exit past 0 with what is wanted|-1|version: 1|version: 1||1"
  "nothing wanted, nothing refused|0|anything|||0"
  "wanted missing|0|version: 2|version: 1|WARNING|1"
  "refused present|0|version: 1 WARNING|version: 1|WARNING|1"
  "refused absent|0|version: 1 warning|version: 1|WARNING|0")
set(problems "")
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 rc)
  list(GET row 2 out)
  list(GET row 3 expect)
  list(GET row 4 refuse)
  list(GET row 5 fault)
  set(args "")
  if(expect)
    list(APPEND args EXPECT "${expect}")
  endif()
  if(refuse)
    list(APPEND args REFUSE "${refuse}")
  endif()
  set(faults "")
  zv_judge(faults "${name}" "${rc}" "${out}" ${args})
  list(LENGTH faults n)
  if(NOT n EQUAL fault)
    list(APPEND problems "${name}: ${n} faults, expected ${fault}")
  elseif(fault AND NOT faults STREQUAL "${name} (exit ${rc}):\n${out}")
    list(APPEND problems "${name}: the fault reads \"${faults}\"")
  endif()
endforeach()

# Two EXPECTs: each must match.
set(faults "")
zv_judge(faults "two wanted" 0 "a b" EXPECT "a" "c")
if(NOT faults)
  list(APPEND problems "an output lacking the second of two wanted texts passed")
endif()

# No faults: nothing happens (a stop here would end this script before its verdict).
set(none "")
zv_stop_on_faults(none "a headline")
# Faults: the script stops, with the headline and each fault on its own line.
execute_process(COMMAND ${CMAKE_COMMAND} -DSTOP=1 -P ${CMAKE_CURRENT_LIST_FILE}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0 OR NOT out MATCHES "the headline:\n[ \n]*first\n[ \n]*second" OR out MATCHES "went on")
  list(APPEND problems "two faults did not stop the script with the headline and one fault a line (exit ${rc}):\n${out}")
endif()

if(problems)
  string(REPLACE ";" "\n" problems "${problems}")
  message(FATAL_ERROR "${problems}")
endif()
message(STATUS "zv_judge and zv_stop_on_faults: every row as expected")
