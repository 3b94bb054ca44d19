# Javadoc of a set of sources with every lint on; any warning or error fails.
#   -DJAVADOC=<javadoc> -DOUT=<folder> -DSOURCES=<files> [-DTITLE=<text>] [-DCLASSPATH=<jars the sources need>]
# The sources are documented as the Java 8 they are compiled for.
if(NOT TITLE)
  set(TITLE "API")
endif()
set(classpath "")
if(CLASSPATH)
  string(REPLACE ";" ":" CLASSPATH "${CLASSPATH}")
  set(classpath -classpath ${CLASSPATH})
endif()
execute_process(
  COMMAND ${JAVADOC} --release 8 -quiet -Xdoclint:all -Werror -notimestamp -encoding UTF-8
          -doctitle ${TITLE} -windowtitle ${TITLE} ${classpath} -d ${OUT} ${SOURCES}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR out MATCHES "(warning|error)")
  message(FATAL_ERROR "${JAVADOC} reports (exit ${rc}):\n${out}")
endif()
