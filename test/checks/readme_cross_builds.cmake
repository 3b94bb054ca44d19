# Runs the cross-build commands of a document (docs/cross-builds.md) exactly as
# written: every line starting with "cmake " in the fenced blocks of its section SECTION,
# one after the other, from a fresh folder that looks like the repository (a
# link to each of its entries, build folders left out), so that the relative
# paths and $PWD of the commands resolve as they do for a reader. GENERATOR
# empty runs them with CMake's default generator, otherwise with that one
# (through CMAKE_GENERATOR, the lines themselves name none). Then each file of
# OUTPUTS (relative to that folder) must exist.
#   -DREADME=<the document> -DSOURCE -DWORK -DSECTION -DGENERATOR -DOUTPUTS=a|b|... -DTOOLCHAINS=a|b|...
string(REPLACE "|" ";" OUTPUTS "${OUTPUTS}")
string(REPLACE "|" ";" TOOLCHAINS "${TOOLCHAINS}")

# ---- the commands, from the README ----------------------------------------------------------------------------------
file(READ ${README} text)
string(REPLACE ";" "," text "${text}")
string(REPLACE "[" "<" text "${text}")
string(REPLACE "]" ">" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
set(commands "")
set(in_section OFF)
set(in_block OFF)
foreach(line IN LISTS lines)
  if(line MATCHES "^## ")
    set(in_section OFF)
    if(line STREQUAL "## ${SECTION}")
      set(in_section ON)
    endif()
  elseif(in_section AND line MATCHES "^```")
    if(in_block)
      set(in_block OFF)
    else()
      set(in_block ON)
    endif()
  elseif(in_block AND line MATCHES "^cmake ")
    list(APPEND commands "${line}")
  endif()
endforeach()
if(NOT commands)
  message(FATAL_ERROR "no cmake command lines in the fenced blocks of the README section \"${SECTION}\"")
endif()
foreach(toolchain IN LISTS TOOLCHAINS)
  if(NOT commands MATCHES "/${toolchain}")
    message(FATAL_ERROR "the README section \"${SECTION}\" has no command with the toolchain file ${toolchain}")
  endif()
endforeach()

# ---- a fresh folder that looks like the repository -----------------------------------------------------------------
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(GLOB entries LIST_DIRECTORIES true RELATIVE ${SOURCE} ${SOURCE}/*)
foreach(entry IN LISTS entries)
  if(entry STREQUAL ".git" OR entry MATCHES "^build" OR EXISTS ${SOURCE}/${entry}/CMakeCache.txt)
    continue()
  endif()
  file(CREATE_LINK ${SOURCE}/${entry} ${WORK}/${entry} SYMBOLIC)
endforeach()

# ---- run them ---------------------------------------------------------------------------------------------------------
if(GENERATOR)
  set(environment CMAKE_GENERATOR=${GENERATOR})
else()
  set(environment --unset=CMAKE_GENERATOR)
endif()
foreach(command IN LISTS commands)
  message("$ ${command}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment} CMAKE_BUILD_PARALLEL_LEVEL=2 sh -c "${command}"
    WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the README's command failed (${rc}): ${command}")
  endif()
endforeach()
foreach(output IN LISTS OUTPUTS)
  if(NOT EXISTS ${WORK}/${output})
    message(FATAL_ERROR "the README's commands did not make ${output}")
  endif()
endforeach()
