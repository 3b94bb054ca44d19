# Builds the consumer project with Maven against the repository folder and
# runs its session: `mvn verify` on the class path; then, given a JDK 25, the
# same program with the module's jar on the module path, native access granted
# to the module by name and illegal native access denied, which must print no
# warning at all.
#   -DMVN -DPROJECT -DLOCAL_REPO -DVERSION -DLIBRARY_NAME -DMODULE_NAME -DPLATFORM [-DJAVA25]
# Maven keeps what it resolved in LOCAL_REPO, a folder of this build's own; a
# release once there is never fetched again, so this build's artifacts are
# dropped from it first and the ones just published are resolved afresh.
file(REMOVE_RECURSE ${LOCAL_REPO}/com/zelvane ${PROJECT}/target)

function(check what rc out)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "\nsession finished\n" OR out MATCHES "session FAILED")
    message(FATAL_ERROR "${what} (exit ${rc}):\n${out}")
  endif()
endfunction()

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
set(lib ${PROJECT}/target/lib)
execute_process(
  COMMAND ${JAVA25} --module-path ${lib}/zvjniconnect-${VERSION}.jar --add-modules com.zelvane.connect
          --enable-native-access=com.zelvane.connect --illegal-native-access=deny
          -Dzv.connect.library=${PROJECT}/target/loopback/com/zelvane/connect/loopback/native/${PLATFORM}/${LIBRARY_NAME}
          -Dzv.connect.cache=${PROJECT}/target/zv-cache
          -cp ${PROJECT}/target/classes:${lib}/zvjniconnect-loopback-${VERSION}.jar com.example.session.Session
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
check("the module-path run on ${JAVA25}" "${rc}" "${out}")
if(out MATCHES "WARNING")
  message(FATAL_ERROR "the module-path run on ${JAVA25} warns:\n${out}")
endif()
message(STATUS "the module-path run on JDK 25 ran the session with no warning:\n${out}")
