# zv_readme_first_program(<readme> <program> <class> <after>): the Java block of
# the README's "## A first program", as the checks of the README on this host
# and under wine both run it. Sets <program> to the block's text, <class> to
# the public final class it declares, and <after> to the README from the end of
# the block on.
function(zv_readme_first_program readme program_var class_var after_var)
  file(READ ${readme} text)
  string(FIND "${text}" "\n## A first program\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no section \"## A first program\" in ${readme}")
  endif()
  string(SUBSTRING "${text}" ${at} -1 section)
  string(REGEX MATCH "\n```java\n(.*)" rest "${section}")
  string(FIND "${CMAKE_MATCH_1}" "\n```\n" end)
  string(SUBSTRING "${CMAKE_MATCH_1}" 0 ${end} program)
  math(EXPR end "${end} + 5")
  string(SUBSTRING "${CMAKE_MATCH_1}" ${end} -1 after)
  if(NOT program MATCHES "public final class ([A-Za-z0-9_]+)")
    message(FATAL_ERROR "the first program declares no public final class:\n${program}")
  endif()
  set(${program_var} "${program}" PARENT_SCOPE)
  set(${class_var} ${CMAKE_MATCH_1} PARENT_SCOPE)
  set(${after_var} "${after}" PARENT_SCOPE)
endfunction()

# zv_readme_block(<readme> <marker> <out>): the first fenced block after the
# first place the README holds <marker>, as the checks run what it holds.
function(zv_readme_block readme marker out_var)
  file(READ ${readme} text)
  string(FIND "${text}" "${marker}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no \"${marker}\" in ${readme}")
  endif()
  string(SUBSTRING "${text}" ${at} -1 text)
  string(REGEX MATCH "\n```[a-z]*\n" open "${text}")
  if(NOT open)
    message(FATAL_ERROR "no block after \"${marker}\" in ${readme}")
  endif()
  string(FIND "${text}" "${open}" start)
  string(LENGTH "${open}" n)
  math(EXPR start "${start} + ${n}")
  string(SUBSTRING "${text}" ${start} -1 text)
  string(FIND "${text}" "\n```" end)
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${text}" 0 ${end} block)
  set(${out_var} "${block}" PARENT_SCOPE)
endfunction()

# zv_lines(<text> <out>): the text's lines that are not empty, as a list whose
# items keep any ';' they hold.
function(zv_lines text out_var)
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  list(FILTER text EXCLUDE REGEX "^$")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()
