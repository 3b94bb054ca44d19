# The summary of a known trace, as a user asks for it (java -jar <jar>
# --trace-summary <file>), against the summary it must print.
#   -DJAVA -DJAR -DTRACE=<file, relative to its folder> -DEXPECTED=<file>
cmake_minimum_required(VERSION 3.25)
get_filename_component(dir ${TRACE} DIRECTORY)
get_filename_component(name ${TRACE} NAME)
execute_process(COMMAND ${JAVA} -jar ${JAR} --trace-summary ${name} WORKING_DIRECTORY ${dir}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ ${EXPECTED} expected)
if(NOT rc EQUAL 0 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "the summary (exit ${rc}) is not the expected one:\n${out}${err}\nexpected:\n${expected}")
endif()
message(STATUS "${out}")
