# The module's dynamic symbol table must export exactly the expected entries,
# every native method among them must be one the Java class declares, and
# every native method the Java class declares must be exported.
#   -DMODULE -DEXPECTED -DHEADER
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/DynamicExports.cmake)
zv_dynamic_exports(${MODULE} exported)

file(STRINGS ${EXPECTED} expected REGEX "^[A-Za-z_]")
list(SORT expected)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ from ${EXPECTED}\n  exported: ${exported}\n  expected: ${expected}")
endif()

file(READ ${HEADER} header)
foreach(name IN LISTS exported)
  if(name MATCHES "^Java_")
    string(FIND "${header}" "JNICALL ${name}\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${name} is exported but not declared by the Java class")
    endif()
  endif()
endforeach()
string(REGEX MATCHALL "JNICALL Java_[A-Za-z0-9_]+\n" declared "${header}")
if(NOT declared)
  message(FATAL_ERROR "no native method declarations found in ${HEADER}")
endif()
foreach(d IN LISTS declared)
  string(REGEX REPLACE "^JNICALL (.*)\n$" "\\1" name "${d}")
  list(FIND exported "${name}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name} is declared by the Java class but not exported")
  endif()
endforeach()
message(STATUS "exports: ${exported}")
