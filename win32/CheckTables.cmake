# Reads the import and export tables of both Windows DLLs and fails unless the
# bridge binds the connection library by ordinal, and by ordinal only:
# - the bridge imports exactly the library's operations from zvDllConnect.dll,
#   each by ordinal, none by name, and nothing from any DLL but system DLLs;
# - the loopback zvDllConnect.dll exports exactly those ordinals and no names;
# - the bridge exports exactly the names in EXPORTS, each under its name;
# - the ordinals are those of the table of operations (connlib/operations.inc),
#   and zvDllConnect.def, which both DLLs were linked from, lists each at its
#   table ordinal, so the two DLLs cannot agree on a wrong ordinal.
#   -DOBJDUMP -DBRIDGE -DLIBRARY -DEXPORTS -DCONNLIB (the connlib folder) -DDEF
cmake_minimum_required(VERSION 3.25)

include(${CONNLIB}/Operations.cmake)
zv_read_operations(op)
set(system_dlls kernel32.dll msvcrt.dll ucrtbase.dll)

set(problems "")
macro(problem text)
  string(APPEND problems "\n  ${text}")
endmacro()

# The lines of `objdump -p`, with brackets made harmless for CMake lists.
function(pe_lines dll out)
  execute_process(COMMAND ${OBJDUMP} -p ${dll} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${dll} failed")
  endif()
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "[" "<" text "${text}")
  string(REPLACE "]" ">" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Imports per DLL: <prefix>_dlls (lower case), <prefix>_ordinals_<dll> and
# <prefix>_names_<dll>. An import by ordinal has a thunk with the top bit set
# and no name; one by name shows its hint and name.
function(pe_imports lines prefix)
  set(dlls "")
  set(dll "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^\tDLL Name: (.+)$")
      string(TOLOWER "${CMAKE_MATCH_1}" dll)
      list(APPEND dlls ${dll})
      set(ordinals_${dll} "")
      set(names_${dll} "")
    elseif(line STREQUAL "")
      set(dll "")
    elseif(dll AND line MATCHES "^\t8[0-9a-f]*([0-9a-f][0-9a-f][0-9a-f][0-9a-f])\t.*<none>")
      math(EXPR ordinal "0x${CMAKE_MATCH_1}")
      list(APPEND ordinals_${dll} ${ordinal})
    elseif(dll AND line MATCHES "^\t[0-9a-f]+\t +[0-9]+ +(.+)$")
      list(APPEND names_${dll} "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${prefix}_dlls ${dlls} PARENT_SCOPE)
  foreach(d IN LISTS dlls)
    set(${prefix}_ordinals_${d} ${ordinals_${d}} PARENT_SCOPE)
    set(${prefix}_names_${d} ${names_${d}} PARENT_SCOPE)
  endforeach()
endfunction()

# Exports: <prefix>_ordinals (from the export address table, unused slots
# skipped) and <prefix>_names (from the name table).
function(pe_exports lines prefix)
  set(ordinals "")
  set(names "")
  set(section "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^Export Address Table -- Ordinal Base")
      set(section address)
    elseif(line MATCHES "^<Ordinal/Name Pointer> Table")
      set(section names)
    elseif(line STREQUAL "" OR line MATCHES "^The ")
      set(section "")
    elseif(section STREQUAL "address" AND line MATCHES "\\+base< *([0-9]+)> +([0-9a-f]+) ")
      set(ordinal ${CMAKE_MATCH_1})
      if(NOT CMAKE_MATCH_2 MATCHES "^0+$")
        list(APPEND ordinals ${ordinal})
      endif()
    elseif(section STREQUAL "names" AND line MATCHES "^\t< *[0-9]+> (.+)$")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${prefix}_ordinals ${ordinals} PARENT_SCOPE)
  set(${prefix}_names ${names} PARENT_SCOPE)
endfunction()

function(only_system_dlls who dlls)
  foreach(d IN LISTS dlls)
    if(NOT d IN_LIST system_dlls AND NOT d MATCHES "^api-ms-win-" AND NOT d IN_LIST ARGN)
      set(problems "${problems}\n  ${who} needs ${d}, neither a system DLL nor zvDllConnect.dll" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

function(sorted_numbers out)
  set(values ${ARGN})
  list(SORT values COMPARE NATURAL)
  set(${out} "${values}" PARENT_SCOPE)
endfunction()
sorted_numbers(expected_ordinals ${op_ordinals})

# ---- the ordinals of the table, which zvDllConnect.def must follow ----------------------------------------------
execute_process(COMMAND ${CMAKE_COMMAND} -DDEF=${DEF} -P ${CONNLIB}/CheckOperations.cmake
  OUTPUT_QUIET ERROR_VARIABLE def_problems RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  string(STRIP "${def_problems}" def_problems)
  problem("${def_problems}")
endif()

# ---- the bridge ---------------------------------------------------------------------------------------------------
pe_lines(${BRIDGE} bridge_lines)
pe_imports("${bridge_lines}" bi)
if(NOT "zvdllconnect.dll" IN_LIST bi_dlls)
  problem("the bridge imports nothing from zvDllConnect.dll (imports from: ${bi_dlls})")
endif()
if(bi_names_zvdllconnect.dll)
  problem("the bridge imports from zvDllConnect.dll by name: ${bi_names_zvdllconnect.dll}")
endif()
sorted_numbers(bridge_ordinals ${bi_ordinals_zvdllconnect.dll})
if(NOT bridge_ordinals STREQUAL expected_ordinals)
  problem("the bridge imports ordinals ${bridge_ordinals} from zvDllConnect.dll\n    expected ${expected_ordinals}")
endif()
only_system_dlls("the bridge" "${bi_dlls}" zvdllconnect.dll)

pe_exports("${bridge_lines}" be)
file(STRINGS ${EXPORTS} expected_exports REGEX "^[A-Za-z_]")
list(SORT expected_exports)
set(bridge_exports ${be_names})
list(SORT bridge_exports)
if(NOT bridge_exports STREQUAL expected_exports)
  set(extra ${bridge_exports})
  list(REMOVE_ITEM extra ${expected_exports})
  set(missing ${expected_exports})
  list(REMOVE_ITEM missing ${bridge_exports})
  problem("the bridge's exports differ from ${EXPORTS}\n    missing: ${missing}\n    not expected: ${extra}")
endif()
list(LENGTH be_ordinals slots)
list(LENGTH be_names named)
if(NOT slots EQUAL named)
  problem("the bridge exports ${slots} entries but names only ${named}")
endif()

# ---- the loopback library -----------------------------------------------------------------------------------------
pe_lines(${LIBRARY} library_lines)
pe_exports("${library_lines}" le)
if(le_names)
  problem("zvDllConnect.dll exports names: ${le_names}")
endif()
sorted_numbers(library_ordinals ${le_ordinals})
if(NOT library_ordinals STREQUAL expected_ordinals)
  problem("zvDllConnect.dll exports ordinals ${library_ordinals}\n    expected ${expected_ordinals}")
endif()
pe_imports("${library_lines}" li)
only_system_dlls("zvDllConnect.dll" "${li_dlls}")

if(problems)
  message(FATAL_ERROR "Windows DLL tables:${problems}")
endif()
message(STATUS "the bridge imports ordinals ${bridge_ordinals} from zvDllConnect.dll, none by name")
message(STATUS "zvDllConnect.dll exports ordinals ${library_ordinals}, no names")
message(STATUS "the bridge exports ${bridge_exports}")
