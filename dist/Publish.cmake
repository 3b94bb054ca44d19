# The last step of `make dist`: whether the poms can be published, and, given a
# key, the signatures. A pom without <url> or <scm> (the build was configured
# without ZV_PROJECT_URL and ZV_SCM_URL) is not yet publishable: without a key
# that is a warning, with one it is a refusal, since a signed artifact is one
# meant for publishing. With a key every artifact in DIST (each jar and pom)
# gets an ASCII-armoured detached signature beside it and beside its copy in
# the repository folder. gpg finds its keys as it always does (GNUPGHOME, else
# ~/.gnupg).
#   -DDIST=<folder of the artifacts> [-DREPO=<repository folder>] [-DKEY=<gpg key id>] [-DGPG=<gpg program>]
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/Pins.cmake)
# The Makefile gives the folders relative to the tree's root, where make runs;
# Maven runs elsewhere and reads file://<relative> as a host's name.
get_filename_component(DIST "${DIST}" ABSOLUTE)
if(REPO)
  get_filename_component(REPO "${REPO}" ABSOLUTE)
endif()
file(GLOB poms ${DIST}/*.pom)
if(NOT poms)
  message(FATAL_ERROR "no poms in ${DIST}: build the artifacts first (make dist)")
endif()
set(lacking "")
foreach(pom IN LISTS poms)
  file(READ ${pom} text)
  foreach(element url scm)
    if(NOT text MATCHES "\n  <${element}>")
      get_filename_component(name ${pom} NAME)
      list(APPEND lacking "${name} has no <${element}>")
    endif()
  endforeach()
endforeach()
if(lacking)
  string(REPLACE ";" ", " lacking "${lacking}")
  set(why "${lacking}: configure with -DZV_PROJECT_URL=<home page> -DZV_SCM_URL=<source repository>")
  if(KEY)
    message(FATAL_ERROR "refusing to sign: the poms are not publishable (${why})")
  endif()
  message(WARNING "the poms are not yet publishable (${why})")
  return()
endif()
if(NOT KEY)
  return()
endif()

# Maven's own signing: maven-gpg-plugin signs each artifact's files with gpg and
# deploys them with their signatures into the repository folder, keeping a copy
# of each signature beside its file in DIST.
find_program(MVN mvn REQUIRED)
if(NOT REPO)
  message(FATAL_ERROR "signing deploys into the repository folder: name it with -DREPO")
endif()
set(gpg_plugin org.apache.maven.plugins:maven-gpg-plugin:${ZV_PIN_MAVEN_GPG_PLUGIN})
set(executable "")
if(GPG)
  set(executable -Dgpg.executable=${GPG})
endif()
file(GLOB stale ${DIST}/*.asc)
if(stale)
  file(REMOVE ${stale})
endif()
foreach(pom IN LISTS poms)
  string(REGEX REPLACE "\\.pom$" "" base ${pom})
  execute_process(
    COMMAND ${MVN} -B -q -ntp ${gpg_plugin}:sign-and-deploy-file -DrepositoryId=zvjniconnect-dist
            -Durl=file://${REPO} -Dfile=${base}.jar -DpomFile=${pom} -Dsources=${base}-sources.jar
            -Djavadoc=${base}-javadoc.jar -Dfiles=${base}-debug.jar -Dclassifiers=debug -Dtypes=jar
            -Dgpg.keyname=${KEY} ${executable} -Dgpg.ascDirectory=${DIST}
    WORKING_DIRECTORY ${DIST} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "maven-gpg-plugin could not sign and deploy ${base} with key ${KEY}:\n${out}")
  endif()
endforeach()
# Each artifact's signature beside it, and beside its copy in the repository
# folder: a signature missing anywhere fails the step.
file(GLOB artifacts ${DIST}/*.jar ${DIST}/*.pom)
set(unsigned "")
set(n 0)
foreach(artifact IN LISTS artifacts)
  get_filename_component(name ${artifact} NAME)
  file(GLOB_RECURSE copies ${REPO}/${name})
  if(NOT copies)
    list(APPEND unsigned "${name} (not deployed into ${REPO})")
  endif()
  foreach(file IN LISTS artifact copies)
    if(EXISTS ${file}.asc)
      math(EXPR n "${n} + 1")
    else()
      list(APPEND unsigned ${file})
    endif()
  endforeach()
endforeach()
list(LENGTH artifacts count)
if(unsigned OR count EQUAL 0)
  string(REPLACE ";" "\n  " unsigned "${unsigned}")
  message(FATAL_ERROR "signing with key ${KEY} left ${count} artifacts in ${DIST} with these unsigned:\n  ${unsigned}")
endif()
message(STATUS "signed ${count} artifacts with key ${KEY}: ${n} signatures, beside each in ${DIST} and in ${REPO}")
