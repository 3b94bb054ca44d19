# Runs the load probe in one VM with only the complete jar, an empty cache and
# zv.connect.library, as a user of that platform would: the VM must load the
# jar's module for its own platform out of the cache, bound to that library.
# With -DTRACE=<file> the VM runs traced: the jar's tracing library of that
# platform must come out of the cache too, and the version call go through it.
#   -DJAVA -DCLASSPATH -DCACHE -DLIBRARY -DEMPTY [-DLAUNCHER=a|b|...] [-DTRACE=<file>]
string(REPLACE "|" ";" LAUNCHER "${LAUNCHER}")
file(REMOVE_RECURSE ${CACHE} ${EMPTY})
file(MAKE_DIRECTORY ${EMPTY})
set(trace_arg "")
if(TRACE)
  file(REMOVE ${TRACE})
  set(trace_arg -Dzv.connect.trace=${TRACE})
endif()
execute_process(
  COMMAND ${LAUNCHER} ${JAVA} -Xcheck:jni -Djava.library.path=${EMPTY} -Dzv.connect.cache=${CACHE}
          -Dzv.connect.library=${LIBRARY} ${trace_arg} -cp ${CLASSPATH} com.zelvane.connect.testing.LoadProbe
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
string(FIND "${out}" "MAPPED=${CACHE}/" extracted)
if(NOT rc EQUAL 0 OR NOT out MATCHES "VERSION=zvloopback " OR extracted EQUAL -1 OR out MATCHES "WARNING")
  message(FATAL_ERROR "the jar's module was not loaded from ${CACHE} (exit ${rc})")
endif()
if(TRACE)
  file(READ ${TRACE} trace)
  if(NOT out MATCHES "MAPPED=${CACHE}/trace-[0-9a-f]+/libzvTrace.so" OR NOT trace MATCHES "\"op\":\"zvcVersion\"")
    message(FATAL_ERROR "the jar's tracing library was not put in front of the library:\n${trace}")
  endif()
endif()
