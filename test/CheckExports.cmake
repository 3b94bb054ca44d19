# The module's dynamic symbol table must export exactly the expected entries,
# and every native method among them must be one the Java class declares.
#   -DMODULE -DEXPECTED -DHEADER
execute_process(COMMAND nm -D --defined-only --format=posix ${MODULE}
  OUTPUT_VARIABLE nm_out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX MATCHALL "(^|\n)[^ \n]+ [A-Za-z]" entries "${nm_out}")
set(exported "")
foreach(e IN LISTS entries)
  string(REGEX REPLACE "^\n?([^ ]+) ([A-Za-z])$" "\\1" name "${e}")
  list(APPEND exported "${name}")
endforeach()
list(SORT exported)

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
message(STATUS "exports: ${exported}")
