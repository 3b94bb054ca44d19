# A native as it ships: stripped of its debug information and symbols beyond
# what linking needs, with the debug information kept in a file of its own,
# which the stripped file names (.gnu_debuglink, with its checksum) so that a
# debugger given that file finds it.
#   -DOBJCOPY=<the platform's objcopy> -DINPUT=<built file> -DOUTPUT=<stripped file> -DDEBUG=<debug file>
#   [-DPYTHON=<python3>, for a Windows DLL]
# The debug file takes the stripped file's name and .debug, the name the link records.
cmake_minimum_required(VERSION 3.25)
get_filename_component(out_dir ${OUTPUT} DIRECTORY)
get_filename_component(debug_dir ${DEBUG} DIRECTORY)
file(MAKE_DIRECTORY ${out_dir} ${debug_dir})
# objcopy writes the clock into a PE file's header (and a checksum over it),
# which the linker left at 0 so that two builds make one DLL: both are set back
# to 0 in each file it writes,
# the debug file before the stripped one takes its checksum.
function(zero_pe_time file)
  if(INPUT MATCHES "\\.dll$")
    execute_process(COMMAND ${PYTHON} -c [[
import struct, sys
with open(sys.argv[1], 'r+b') as f:
    f.seek(0x3c)
    pe = struct.unpack('<I', f.read(4))[0]
    f.seek(pe)
    if f.read(4) != b'PE\0\0':
        sys.exit(sys.argv[1] + ': no PE header')
    for field in (pe + 8, pe + 88):  # the time, and the checksum taken over it
        f.seek(field)
        f.write(b'\0\0\0\0')
]] ${file} RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "cannot clear the time of ${file}:\n${err}")
    endif()
  endif()
endfunction()

# Both files are made in a folder of their own, under their own names (the
# stripped file records the debug file's name), and replace the old ones only
# when they differ: a cross build that changed nothing leaves the natives, and
# the jar made from them, as they were.
get_filename_component(debug_name ${DEBUG} NAME)
get_filename_component(out_name ${OUTPUT} NAME)
set(work ${debug_dir}/.split)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
execute_process(COMMAND ${OBJCOPY} --only-keep-debug ${INPUT} ${work}/${debug_name} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJCOPY} --only-keep-debug ${INPUT} failed:\n${err}")
endif()
zero_pe_time(${work}/${debug_name})
execute_process(COMMAND ${OBJCOPY} --strip-unneeded --add-gnu-debuglink=${work}/${debug_name} ${INPUT} ${work}/${out_name}
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJCOPY} --strip-unneeded ${INPUT} failed:\n${err}")
endif()
zero_pe_time(${work}/${out_name})
foreach(pair "${work}/${debug_name}|${DEBUG}" "${work}/${out_name}|${OUTPUT}")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 made)
  list(GET pair 1 final)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${made} ${final} RESULT_VARIABLE differ OUTPUT_QUIET ERROR_QUIET)
  if(differ)
    file(RENAME ${made} ${final})
  endif()
endforeach()
file(REMOVE_RECURSE ${work})
