# The library's dynamic symbol table must export exactly the operations that
# zvDllConnect.def lists, the same set the Windows DLL exports by ordinal.
#   -DLIBRARY -DDEF
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/DynamicExports.cmake)
zv_dynamic_exports(${LIBRARY} exported)

file(STRINGS ${DEF} lines REGEX "^[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]+@[0-9]+")
set(expected "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[ \t]+([A-Za-z0-9_]+).*$" "\\1" name "${line}")
  list(APPEND expected "${name}")
endforeach()
list(SORT expected)
if(NOT expected)
  message(FATAL_ERROR "no exports found in ${DEF}")
endif()
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ from ${DEF}\n  exported: ${exported}\n  expected: ${expected}")
endif()
