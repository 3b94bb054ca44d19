# Runs the smoke program under wine and checks its verdict and that the
# library's log line for the instance it made reached standard output.
#   -DWINE -DPROGRAM -DPREFIX (wine prefix folder) -DEXPORTS (file, one name a line)
file(STRINGS ${EXPORTS} names REGEX "^[A-Za-z_]")
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEDEBUG} -all)
# No Mono, Gecko or desktop menus for a console program.
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml,winemenubuilder.exe=")
execute_process(COMMAND ${WINE} ${PROGRAM} ${names}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
string(REPLACE "\r\n" "\n" out "${out}")
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the smoke program failed (${rc})")
endif()
if(NOT out MATCHES "\ninstance: ([0-9]+)\n")
  message(FATAL_ERROR "the smoke program printed no instance handle")
endif()
set(instance ${CMAKE_MATCH_1})
if(NOT out MATCHES "\\[zvloopback zvsmoke\\] instance ${instance} started\n")
  message(FATAL_ERROR "the library's log line for instance ${instance} did not reach standard output")
endif()
