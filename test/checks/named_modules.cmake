# The jars users meet are the complete ones, and both are named modules: every
# jar called zvJniConnect/zvjniconnect in build/lib, in the published artifacts
# and in an installation carries the natives' index and a module descriptor;
# both jars' classes are compiled for Java 8 and each names its module. An
# application that requires both modules compiles with every lint on (no
# automatic module) and runs from the module path, its module coming out of the
# installed jar.
#   -DBUILD=<build folder> -DWORK=<scratch folder> -DJAR -DJAVAC -DJAVA -DJAVAP -DAPP=<the application's sources>
#   -DVERSION -DLIBRARY=<the loopback library>
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/faults.cmake)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix
  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${err}")
endif()

set(failures "")
file(GLOB jars ${BUILD}/lib/*.jar ${BUILD}/dist/*.jar)
file(GLOB_RECURSE installed_jars ${WORK}/prefix/*.jar)
list(APPEND jars ${installed_jars})
set(checked 0)
foreach(jar IN LISTS jars)
  get_filename_component(name ${jar} NAME)
  string(TOLOWER ${name} name)
  if(NOT name MATCHES "^zvjniconnect" OR name MATCHES "-(sources|javadoc|debug)\\.jar$")
    continue()
  endif()
  execute_process(COMMAND ${JAR} tf ${jar} OUTPUT_VARIABLE entries RESULT_VARIABLE rc)
  set(want META-INF/versions/9/module-info.class)
  if(name MATCHES "loopback")
    list(APPEND want com/zelvane/connect/loopback/LoopbackCodes.class)
  else()
    list(APPEND want META-INF/native/zvJniConnect.properties com/zelvane/connect/zvJniConnect.class)
  endif()
  foreach(entry IN LISTS want)
    string(FIND "${entries}" "${entry}\n" at)
    if(at EQUAL -1)
      list(APPEND failures "${jar} lacks ${entry}")
    endif()
  endforeach()
  math(EXPR checked "${checked} + 1")
endforeach()
# build/lib's, the installed one, the artifact and the loopback's
if(checked LESS 4)
  list(APPEND failures "only ${checked} jars named zvJniConnect found, in: ${jars}")
endif()

# Outside their versioned part both jars are Java 8's.
set(loopback ${BUILD}/dist/zvjniconnect-loopback-${VERSION}.jar)
set(installed ${WORK}/prefix/share/java/zvJniConnect.jar)
foreach(entry "${loopback}|com.zelvane.connect.loopback.LoopbackCodes" "${installed}|com.zelvane.connect.zvJniConnect")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 jar)
  list(GET entry 1 class)
  execute_process(COMMAND ${JAVAP} -v -cp ${jar} ${class} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT out MATCHES "major version: 52\n")
    list(APPEND failures "${class} in ${jar} is not compiled for Java 8 (class file major version 52)")
  endif()
endforeach()

set(path ${installed}:${loopback})
file(GLOB_RECURSE sources ${APP}/*.java)
execute_process(COMMAND ${JAVAC} -encoding UTF-8 -Xlint:all -Werror --module-path ${path} -d ${WORK}/app ${sources}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  list(APPEND failures "the modular application does not compile cleanly:\n${out}")
else()
  execute_process(COMMAND ${JAVA} -Xcheck:jni --module-path ${path}:${WORK}/app -Dzv.connect.library=${LIBRARY}
                          -Dzv.connect.cache=${WORK}/cache -m app/app.Main
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  zv_judge(failures "the modular application failed" "${rc}" "${out}" EXPECT "module app: .*, OK=0" REFUSE "WARNING|FATAL")
  file(GLOB_RECURSE extracted ${WORK}/cache/*)
  if(NOT extracted)
    list(APPEND failures "the module did not come out of the installed jar (nothing in ${WORK}/cache)")
  endif()
endif()
zv_stop_on_faults(failures)
message(STATUS "${checked} jars checked; ${out}")
