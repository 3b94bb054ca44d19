# Readers of a shared object's dynamic section, for the checks of the modules.

# _zv_tool_output(<out var> <command>...): the command's standard output; a
# failure of the command stops the check.
function(_zv_tool_output out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed: ${command}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# _zv_captures(<out var> <text> <entry regex> <regex with one group>): for
# every match of the entry regex in the text, the part the group captures.
function(_zv_captures out text entry capture)
  string(REGEX MATCHALL "${entry}" entries "${text}")
  set(found "")
  foreach(e IN LISTS entries)
    string(REGEX REPLACE "${capture}" "\\1" value "${e}")
    list(APPEND found "${value}")
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# zv_dynamic_exports(<shared object> <out var>): the sorted names of the
# symbols the object defines in its dynamic symbol table, read with nm.
function(zv_dynamic_exports object out)
  _zv_tool_output(nm_out nm -D --defined-only --format=posix ${object})
  _zv_captures(names "${nm_out}" "(^|\n)[^ \n]+ [A-Za-z]" "^\n?([^ ]+) [A-Za-z]$")
  list(SORT names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# zv_dynamic_needs(<shared object> <needed var> <versions var>): the object's
# NEEDED entries, and the symbol versions it requires (GLIBC_2.14, ...), sorted,
# read with readelf from its dynamic section and version-needs table.
function(zv_dynamic_needs object needed_out versions_out)
  _zv_tool_output(out readelf --wide --dynamic --version-info ${object})
  _zv_captures(needed "${out}" "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" ".*\\[([^]]+)\\]$")
  # In the version-needs table each required version is a line "0x....: Name: <version>  Flags: ...".
  _zv_captures(versions "${out}" "Name: [^ \n]+  Flags" "^Name: ([^ ]+)  Flags$")
  list(SORT needed)
  list(REMOVE_DUPLICATES versions)
  list(SORT versions)
  set(${needed_out} "${needed}" PARENT_SCOPE)
  set(${versions_out} "${versions}" PARENT_SCOPE)
endfunction()
