# Two builds of one tree give the same bytes: the tree as it is (what git
# tracks, and new files it does not ignore) is copied into another folder, as
# another checkout would be, and built there later with `make dist`, as a user
# runs it, in the copy's own build folder with its own toolchain folders (zig
# among them), with the first build's source date, platforms and URLs; then every
# artifact of both builds, and every native module the jars carry, must be the
# same file. For a jar that differs, the entries that differ are named. The
# copy stays for the tests that run commands in it (dist_signing).
#   -DSOURCE=<tree> -DBUILD=<the first build> -DWORK=<scratch folder> -DDATE=<source date>
#   -DJAVA_HOME -DJAR -DVERSION -DCROSS_BUILDS=<ON|OFF> [-DPROJECT_URL] [-DSCM_URL] [-DJOBS]
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/faults.cmake)
file(REMOVE_RECURSE ${WORK})
set(copy ${WORK}/tree)
set(second ${copy}/build)

# ---- the copy ----------------------------------------------------------------------------------------------------
find_program(GIT git)
set(files "")
if(GIT AND EXISTS ${SOURCE}/.git)
  execute_process(COMMAND ${GIT} -C ${SOURCE} ls-files --cached --others --exclude-standard
    OUTPUT_VARIABLE files RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "git ls-files failed in ${SOURCE}")
  endif()
  string(REPLACE "\n" ";" files "${files}")
else()
  # No repository: everything but build folders.
  file(GLOB_RECURSE files RELATIVE ${SOURCE} ${SOURCE}/*)
  list(FILTER files EXCLUDE REGEX "^(build[^/]*|\\.git)/")
  file(RELATIVE_PATH inside ${SOURCE} ${BUILD})
  if(NOT inside MATCHES "^\\.\\./")
    list(FILTER files EXCLUDE REGEX "^${inside}/")
  endif()
endif()
set(n 0)
foreach(f IN LISTS files)
  if(f STREQUAL "" OR NOT EXISTS ${SOURCE}/${f} OR IS_DIRECTORY ${SOURCE}/${f})
    continue()  # deleted in the working tree, or a submodule
  endif()
  get_filename_component(dir ${copy}/${f} DIRECTORY)
  file(COPY ${SOURCE}/${f} DESTINATION ${dir})
  math(EXPR n "${n} + 1")
endforeach()
message(STATUS "copied ${n} files of ${SOURCE} to ${copy}")

# ---- the second build --------------------------------------------------------------------------------------------
# make runs afresh: nothing of an outer make (its jobs, its level) reaches it.
# The first build's choices: its platforms and its poms' URLs.
set(flags "CMAKE_FLAGS=-DZV_CROSS_BUILDS=${CROSS_BUILDS}")
if(PROJECT_URL OR SCM_URL)
  string(APPEND flags " -DZV_PROJECT_URL=${PROJECT_URL} -DZV_SCM_URL=${SCM_URL}")
endif()
if(NOT JOBS)
  set(JOBS 4)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MFLAGS --unset=MAKELEVEL
                        SOURCE_DATE_EPOCH=${DATE} JAVA_HOME=${JAVA_HOME} make dist JOBS=${JOBS} ${flags}
  WORKING_DIRECTORY ${copy} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "make dist in the copy failed:\n${out}")
endif()

# ---- the comparison ----------------------------------------------------------------------------------------------
set(artifacts lib/zvJniConnect.jar jar/zvjniconnect-${VERSION}.jar)
foreach(build IN ITEMS ${BUILD} ${second})
  file(GLOB_RECURSE found RELATIVE ${build} ${build}/dist/*.jar ${build}/dist/*.pom ${build}/native/*
       ${build}/debug/*)
  list(FILTER found EXCLUDE REGEX "^dist/(work|repo)/")
  list(APPEND artifacts ${found})
endforeach()
list(REMOVE_DUPLICATES artifacts)
list(SORT artifacts)

set(failures "")
foreach(a IN LISTS artifacts)
  foreach(build IN ITEMS ${BUILD} ${second})
    if(NOT EXISTS ${build}/${a})
      list(APPEND failures "${a}: only one build has it (not in ${build})")
    endif()
  endforeach()
  if(NOT EXISTS ${BUILD}/${a} OR NOT EXISTS ${second}/${a})
    continue()
  endif()
  file(SHA256 ${BUILD}/${a} one)
  file(SHA256 ${second}/${a} two)
  if(one STREQUAL two)
    continue()
  endif()
  set(why "")
  if(a MATCHES "\\.jar$")
    string(MAKE_C_IDENTIFIER ${a} id)
    foreach(side one two)
      if(side STREQUAL "one")
        set(jar ${BUILD}/${a})
      else()
        set(jar ${second}/${a})
      endif()
      file(MAKE_DIRECTORY ${WORK}/diff/${id}/${side})
      execute_process(COMMAND ${JAR} xf ${jar} WORKING_DIRECTORY ${WORK}/diff/${id}/${side})
    endforeach()
    file(GLOB_RECURSE entries RELATIVE ${WORK}/diff/${id}/one ${WORK}/diff/${id}/one/*)
    foreach(e IN LISTS entries)
      if(NOT EXISTS ${WORK}/diff/${id}/two/${e})
        string(APPEND why " ${e} (only in the first)")
        continue()
      endif()
      file(SHA256 ${WORK}/diff/${id}/one/${e} x)
      file(SHA256 ${WORK}/diff/${id}/two/${e} y)
      if(NOT x STREQUAL y)
        string(APPEND why " ${e}")
      endif()
    endforeach()
    if(why STREQUAL "")
      set(why " the same entries; their order, dates or the zip's own fields differ")
    else()
      set(why " entries that differ:${why}")
    endif()
  endif()
  list(APPEND failures "${a} differs:${why}")
endforeach()
zv_stop_on_faults(failures "the second build, in ${second}, gave other bytes:")
list(LENGTH artifacts n)
string(REPLACE ";" " " artifacts "${artifacts}")
message(STATUS "${n} files the same in both builds: ${artifacts}")
