# How the script checks judge a command they ran and report what went wrong.
#
# zv_judge(<faults variable> <what> <exit code> <output> [EXPECT <regex>...] [REFUSE <regex>])
#   appends "<what> (exit <code>):" and the output to the faults unless the
#   command exited 0, its output matches every EXPECT and does not match REFUSE.
# zv_stop_on_faults(<faults variable> [<headline>])
#   with any fault, stops the script with the headline and each fault on lines
#   of its own; without one, does nothing.
function(zv_judge faults_var what rc output)
  cmake_parse_arguments(PARSE_ARGV 4 J "" "REFUSE" "EXPECT")
  set(good TRUE)
  if(NOT rc EQUAL 0)
    set(good FALSE)
  endif()
  foreach(regex IN LISTS J_EXPECT)
    if(NOT output MATCHES "${regex}")
      set(good FALSE)
    endif()
  endforeach()
  if(J_REFUSE AND output MATCHES "${J_REFUSE}")
    set(good FALSE)
  endif()
  if(NOT good)
    set(${faults_var} ${${faults_var}} "${what} (exit ${rc}):\n${output}" PARENT_SCOPE)
  endif()
endfunction()

function(zv_stop_on_faults faults_var)
  if(NOT ${faults_var})
    return()
  endif()
  string(REPLACE ";" "\n" faults "${${faults_var}}")
  if(ARGC GREATER 1)
    message(FATAL_ERROR "${ARGV1}\n${faults}")
  endif()
  message(FATAL_ERROR "${faults}")
endfunction()
