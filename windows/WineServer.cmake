# The wine prefix and wine server that the Windows programs of the tests share.
#   -DMODE=start -DWINE -DWINESERVER -DPREFIX: makes the prefix once (its first
#     start takes a while, and two must not make it at once), then starts the
#     server, which stays up to a minute after its last program, and wine's
#     services. Their output goes nowhere: started by a test's program, they
#     would hold that test's output open, and the test, until they ended.
#     [-DJAVAS=a|b|...]: each Windows VM gets its class-data archive, once (the
#     wheels carry none): a start under wine then takes about a second, not six.
#   -DMODE=stop -DWINESERVER -DPREFIX: ends the server.
include(${CMAKE_CURRENT_LIST_DIR}/WindowsPaths.cmake)
zv_wine_environment(${PREFIX})
if(MODE STREQUAL "stop")
  execute_process(COMMAND ${WINESERVER} -k OUTPUT_QUIET ERROR_QUIET)
  return()
endif()

if(NOT EXISTS ${PREFIX}/system.reg)
  execute_process(COMMAND ${WINE} wineboot --init RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  execute_process(COMMAND ${WINESERVER} -w)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${PREFIX}/system.reg)
    message(FATAL_ERROR "wine could not make its prefix ${PREFIX} (${rc}):\n${out}")
  endif()
  message(STATUS "made the wine prefix ${PREFIX}")
endif()
execute_process(COMMAND ${WINESERVER} -p60 OUTPUT_FILE /dev/null ERROR_FILE /dev/null RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the wine server did not start (${rc})")
endif()
# The first program of a session starts wine's own services, which live as
# long as the server: started here, they hold no test's output either.
execute_process(COMMAND ${WINE} cmd /c exit OUTPUT_FILE /dev/null ERROR_FILE /dev/null RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wine could not run a program in ${PREFIX} (${rc})")
endif()

string(REPLACE "|" ";" javas "${JAVAS}")
foreach(java IN LISTS javas)
  get_filename_component(bin ${java} DIRECTORY)
  if(NOT EXISTS ${bin}/server/classes.jsa)
    execute_process(COMMAND ${WINE} ${java} -Xshare:dump OUTPUT_FILE ${bin}/server/classes.jsa.log
      ERROR_FILE ${bin}/server/classes.jsa.log RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(WARNING "${java} made no class-data archive (${rc}): see ${bin}/server/classes.jsa.log")
    endif()
  endif()
endforeach()
