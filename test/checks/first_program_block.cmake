# zv_readme_first_program(<readme> <program> <class> <after>): the Java block of
# the README's "## A first program", as the checks of the README on this host
# and under wine both run it. Sets <program> to the block's text, <class> to
# the public final class it declares, and <after> to the README from the end of
# the block on.
function(zv_readme_first_program readme program_var class_var after_var)
  zv_readme_block(${readme} "\n## A first program\n" program LANGUAGE java AFTER after)
  string(REGEX REPLACE "\n$" "" program "${program}")
  if(NOT program MATCHES "public final class ([A-Za-z0-9_]+)")
    message(FATAL_ERROR "the first program declares no public final class:\n${program}")
  endif()
  set(${program_var} "${program}" PARENT_SCOPE)
  set(${class_var} ${CMAKE_MATCH_1} PARENT_SCOPE)
  set(${after_var} "${after}" PARENT_SCOPE)
endfunction()

# zv_readme_block(<readme> <marker> <out> [LANGUAGE <language>] [AFTER <after>]):
# the first fenced block after the first place the README holds <marker>, as
# the checks run what it holds, each of its lines with its newline. With
# LANGUAGE, the first block of that language within the section the marker
# is in (up to the next heading of the second level). AFTER sets <after> to the
# README from the line after the block's closing fence on.
function(zv_readme_block readme marker out_var)
  cmake_parse_arguments(PARSE_ARGV 3 B "" "LANGUAGE;AFTER" "")
  file(READ ${readme} text)
  string(FIND "${text}" "${marker}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no \"${marker}\" in ${readme}")
  endif()
  string(SUBSTRING "${text}" ${at} -1 text)
  set(section "${text}")
  if(B_LANGUAGE)
    set(open "\n```${B_LANGUAGE}\n")
    string(LENGTH "${marker}" m)
    string(SUBSTRING "${text}" ${m} -1 rest)
    string(FIND "${rest}" "\n## " next)
    if(NOT next EQUAL -1)
      math(EXPR next "${m} + ${next}")
      string(SUBSTRING "${text}" 0 ${next} section)
    endif()
  else()
    string(REGEX MATCH "\n```[a-z]*\n" open "${text}")
  endif()
  set(start -1)
  if(open)
    string(FIND "${section}" "${open}" start)
  endif()
  if(start EQUAL -1)
    message(FATAL_ERROR "no ${B_LANGUAGE} block after \"${marker}\" in ${readme}")
  endif()
  string(LENGTH "${open}" n)
  math(EXPR start "${start} + ${n}")
  string(SUBSTRING "${text}" ${start} -1 text)
  string(FIND "${text}" "\n```" end)
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${text}" 0 ${end} block)
  set(${out_var} "${block}" PARENT_SCOPE)
  if(B_AFTER)
    math(EXPR end "${end} + 4")
    string(SUBSTRING "${text}" ${end} -1 after)
    set(${B_AFTER} "${after}" PARENT_SCOPE)
  endif()
endfunction()

# zv_lines(<text> <out>): the text's lines that are not empty, as a list whose
# items keep any ';' they hold.
function(zv_lines text out_var)
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  list(FILTER text EXCLUDE REGEX "^$")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()
