# Writes trace_operations.inc from the table of operations: for each, the
# table's own entry and the names of its parameters, so that the tracing library
# defines each operation and forwards its arguments without a second list of
# them: ZVC_TRACED(ordinal, result, name, (parameters), (names), "names").
#   zv_trace_operations(<table> <output>)
include(${CMAKE_CURRENT_LIST_DIR}/../connlib/Operations.cmake)
function(zv_trace_operations table output)
  zv_read_operations(op TABLE ${table})
  set(out "/* Made by trace/Generate.cmake from connlib/operations.inc. */\n")
  foreach(name IN LISTS op_names)
    set(params "${op_parameters_${name}}")
    string(REPLACE "," ";" list "${params}")
    set(names "")
    foreach(p IN LISTS list)
      string(STRIP "${p}" p)
      if(NOT p MATCHES "([A-Za-z_][A-Za-z0-9_]*)$")
        message(FATAL_ERROR "${table}: ${name}: a parameter without a name: ${p}")
      endif()
      list(APPEND names ${CMAKE_MATCH_1})
    endforeach()
    string(REPLACE ";" ", " args "${names}")
    string(REPLACE ";" "," quoted "${names}")
    string(APPEND out "ZVC_TRACED(${op_ordinal_${name}}, ${op_result_${name}}, ${name}, (${params}), (${args}), "
                      "\"${quoted}\")\n")
  endforeach()
  file(CONFIGURE OUTPUT ${output} CONTENT "${out}" @ONLY)
endfunction()
