# Assembles the complete jar from a fresh stage (see Jar.cmake).
#   -DJAR_TOOL -DCLASS_JAR -DMODULE_INFO -DMANIFEST -DVERSION -DNATIVE_DIR -DTRACE_DIR -DPLATFORMS=a|b -DSTAGE
#   -DOUTPUT -DDATE
#   [-DCOPY=<second path for the same jar>] [-DLICENSE=<file, kept as META-INF/LICENSE>]
string(REPLACE "|" ";" PLATFORMS "${PLATFORMS}")
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/META-INF/native)
execute_process(COMMAND ${JAR_TOOL} xf ${CLASS_JAR} WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${CLASS_JAR}")
endif()
file(REMOVE ${STAGE}/META-INF/MANIFEST.MF)
if(LICENSE)
  file(COPY ${LICENSE} DESTINATION ${STAGE}/META-INF)
endif()

set(index "# The native modules in this jar: <os>-<arch>=<file> <SHA-256>\nversion=${VERSION}\n")
foreach(platform IN LISTS PLATFORMS)
  file(GLOB modules ${NATIVE_DIR}/${platform}/*)
  list(LENGTH modules n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "${NATIVE_DIR}/${platform} must hold exactly one module, it holds: ${modules}")
  endif()
  get_filename_component(name ${modules} NAME)
  file(SHA256 ${modules} sum)
  file(COPY ${modules} DESTINATION ${STAGE}/META-INF/native/${platform})
  string(APPEND index "${platform}=${name} ${sum}\n")
  # The tracing library of the platform, where its build made one: trace.<os>-<arch>=<file> <SHA-256>.
  file(GLOB tracers ${TRACE_DIR}/${platform}/*)
  if(tracers)
    get_filename_component(name ${tracers} NAME)
    file(SHA256 ${tracers} sum)
    file(COPY ${tracers} DESTINATION ${STAGE}/META-INF/native/${platform})
    string(APPEND index "trace.${platform}=${name} ${sum}\n")
  endif()
endforeach()
file(WRITE ${STAGE}/META-INF/native/zvJniConnect.properties "${index}")

execute_process(COMMAND ${CMAKE_COMMAND} -DJAR_TOOL=${JAR_TOOL} -DSTAGE=${STAGE} -DOUTPUT=${OUTPUT} -DDATE=${DATE}
                        -DMANIFEST=${MANIFEST} -DMODULE_INFO=${MODULE_INFO} -P ${CMAKE_CURRENT_LIST_DIR}/PackJar.cmake
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot pack ${OUTPUT}")
endif()
if(COPY)
  file(COPY_FILE ${OUTPUT} ${COPY}.tmp)
  file(RENAME ${COPY}.tmp ${COPY})
endif()
