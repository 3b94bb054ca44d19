# Reads the table of the library's operations (operations.inc, beside this
# file), for the CMake code that checks or generates what follows from it.
set(ZV_OPERATIONS_TABLE ${CMAKE_CURRENT_LIST_DIR}/operations.inc)

# zv_read_operations(<prefix> [TABLE file]): <prefix>_names and
# <prefix>_ordinals, in the table's order, and for each <prefix>_ordinal_<name>,
# <prefix>_result_<name> and <prefix>_parameters_<name> (the list inside the
# parentheses, on one line). Fails on an entry it cannot read and on an ordinal
# or name given twice.
function(zv_read_operations prefix)
  cmake_parse_arguments(R "" "TABLE" "" ${ARGN})
  if(NOT R_TABLE)
    set(R_TABLE ${ZV_OPERATIONS_TABLE})
  endif()
  # Each entry whole, over the lines it takes: from a line's start to the "))" that closes it.
  file(READ ${R_TABLE} text)
  string(REGEX MATCHALL "\nZVC_OPERATION\\([^)]*\\)?[^)]*\\)\\)" lines "${text}")
  set(names "")
  set(ordinals "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    string(REGEX REPLACE "[ \t\r\n]+" " " line "${line}")
    if(NOT line MATCHES "^ZVC_OPERATION\\( *([0-9]+), *([A-Za-z_][A-Za-z0-9_ *]*), *(zvc[A-Za-z0-9]+), *\\(([^)]*)\\)\\)$")
      message(FATAL_ERROR "${R_TABLE}: entry not understood: ${line}")
    endif()
    set(ordinal ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_3})
    set(${prefix}_result_${name} "${CMAKE_MATCH_2}" PARENT_SCOPE)
    set(${prefix}_parameters_${name} "${CMAKE_MATCH_4}" PARENT_SCOPE)
    if(name IN_LIST names OR ordinal IN_LIST ordinals)
      message(FATAL_ERROR "${R_TABLE}: ${name} @${ordinal}: the name or the ordinal is in the table twice")
    endif()
    list(APPEND names ${name})
    list(APPEND ordinals ${ordinal})
    set(${prefix}_ordinal_${name} ${ordinal} PARENT_SCOPE)
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "${R_TABLE}: no operations")
  endif()
  set(${prefix}_names ${names} PARENT_SCOPE)
  set(${prefix}_ordinals ${ordinals} PARENT_SCOPE)
endfunction()

# The constant an operation's ordinal has in Java: its name without "zvc", in
# capitals with words split by "_" (zvcPeerFwdStatus: PEER_FWD_STATUS).
function(zv_operation_constant name out)
  string(REGEX REPLACE "^zvc" "" c "${name}")
  string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" c "${c}")
  string(TOUPPER "${c}" c)
  set(${out} ${c} PARENT_SCOPE)
endfunction()
