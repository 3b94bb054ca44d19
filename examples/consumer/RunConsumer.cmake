# Builds the consumer project with Maven against the repository folder and
# runs its session: `mvn verify` on the class path; then, given a JDK 25, the
# same program with the module's jar on the module path, native access granted
# to the module by name and illegal native access denied, which must print no
# warning at all.
#   -DMVN -DPROJECT -DLOCAL_REPO -DVERSION -DLIBRARY_NAME -DMODULE_NAME -DPLATFORM -DLOOPBACK_NATIVES [-DJAVA25]
# Maven keeps what it resolved in LOCAL_REPO, a folder of this build's own; a
# release once there is never fetched again, so this build's artifacts are
# dropped from it first and the ones just published are resolved afresh.
# With -DRUN_ON=<java> of another VM (Java 11, 21), the project Maven built
# is run again on that VM under -Xcheck:jni, on the class path and on the
# module path, each with a cache folder of its own, out of which the module
# must come.

function(check what rc out)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "\nsession finished\n" OR out MATCHES "session FAILED")
    message(FATAL_ERROR "${what} (exit ${rc}):\n${out}")
  endif()
endfunction()

set(lib ${PROJECT}/target/lib)
set(library ${PROJECT}/target/loopback/${LOOPBACK_NATIVES}/${PLATFORM}/${LIBRARY_NAME})
if(RUN_ON)
  foreach(path class module)
    set(cache ${PROJECT}/target/zv-cache-${FEATURE}-${path})
    file(REMOVE_RECURSE ${cache})
    if(path STREQUAL "class")
      set(where -cp ${PROJECT}/target/classes:${lib}/zvjniconnect-${VERSION}.jar:${lib}/zvjniconnect-loopback-${VERSION}.jar)
    else()
      set(where --module-path ${lib}/zvjniconnect-${VERSION}.jar --add-modules com.zelvane.connect
                -cp ${PROJECT}/target/classes:${lib}/zvjniconnect-loopback-${VERSION}.jar)
    endif()
    execute_process(COMMAND ${RUN_ON} -Xcheck:jni -Dzv.connect.library=${library} -Dzv.connect.cache=${cache} ${where}
                            com.example.session.Session
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    check("the ${path} path run on ${RUN_ON}" "${rc}" "${out}")
    if(out MATCHES "WARNING|FATAL")
      message(FATAL_ERROR "the ${path} path run on ${RUN_ON} warns:\n${out}")
    endif()
    file(GLOB_RECURSE extracted ${cache}/${MODULE_NAME})
    if(NOT extracted)
      message(FATAL_ERROR "the session ran on ${RUN_ON}, but no ${MODULE_NAME} was extracted into ${cache}:\n${out}")
    endif()
    message(STATUS "the ${path} path run on Java ${FEATURE}:\n${out}")
  endforeach()
  return()
endif()

file(REMOVE_RECURSE ${LOCAL_REPO}/com/zelvane ${PROJECT}/target)

execute_process(COMMAND ${MVN} -B -ntp -Dmaven.repo.local=${LOCAL_REPO} verify
  WORKING_DIRECTORY ${PROJECT} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
check("mvn verify" "${rc}" "${out}")
# With no java.library.path the module can only have come out of the jar, into
# the cache folder the pom names.
file(GLOB_RECURSE extracted ${PROJECT}/target/zv-cache/${MODULE_NAME})
if(NOT extracted)
  message(FATAL_ERROR "the session ran, but no ${MODULE_NAME} was extracted into ${PROJECT}/target/zv-cache:\n${out}")
endif()
message(STATUS "mvn verify ran the session on the class path, with the module extracted to ${extracted}")

if(NOT JAVA25)
  message(STATUS "no JDK 25: the module-path run is left out")
  return()
endif()
execute_process(
  COMMAND ${JAVA25} --module-path ${lib}/zvjniconnect-${VERSION}.jar --add-modules com.zelvane.connect
          --enable-native-access=com.zelvane.connect --illegal-native-access=deny
          -Dzv.connect.library=${library}
          -Dzv.connect.cache=${PROJECT}/target/zv-cache
          -cp ${PROJECT}/target/classes:${lib}/zvjniconnect-loopback-${VERSION}.jar com.example.session.Session
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
check("the module-path run on ${JAVA25}" "${rc}" "${out}")
if(out MATCHES "WARNING")
  message(FATAL_ERROR "the module-path run on ${JAVA25} warns:\n${out}")
endif()
message(STATUS "the module-path run on JDK 25 ran the session with no warning:\n${out}")
