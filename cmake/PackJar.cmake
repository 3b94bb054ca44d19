# Packs a folder into a jar whose bytes depend only on the files in it: the
# entries in sorted order, every one dated with the build's source date.
#   -DJAR_TOOL -DSTAGE=<folder> -DOUTPUT=<jar> -DDATE=<seconds since 1970> [-DMANIFEST=<file>]
#   [-DPATTERN=<glob of the files to take, default every file>]
#   [-DMODULE_INFO=<module-info.class compiled for Java 9>: the jar tool's own
#    multi-release support puts it under META-INF/versions/9/, checks it against
#    the jar's packages and marks the manifest Multi-Release, so the jar stays a
#    plain class-path jar on Java 8 and is a named module on 9 and later]
# The jar tool adds its own version to the manifest, which is the same for
# two builds with the same JDK.
cmake_minimum_required(VERSION 3.25)
if(NOT PATTERN)
  set(PATTERN "*")
endif()
file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE ${STAGE} ${STAGE}/${PATTERN})
list(REMOVE_ITEM entries META-INF/MANIFEST.MF)
list(SORT entries)
set(args "")
foreach(e IN LISTS entries)
  list(APPEND args -C ${STAGE} ${e})
endforeach()
# The jar tool takes the date as ISO-8601 and accepts none before 1980.
if(NOT DATE OR DATE LESS 315532800)
  set(DATE 315532800)
endif()
set(ENV{SOURCE_DATE_EPOCH} ${DATE})  # string(TIMESTAMP) reads it in place of the clock
string(TIMESTAMP iso "%Y-%m-%dT%H:%M:%SZ" UTC)
set(manifest "")
if(MANIFEST)
  set(manifest --manifest ${MANIFEST})
endif()
set(versioned "")
if(MODULE_INFO)
  get_filename_component(dir ${MODULE_INFO} DIRECTORY)
  get_filename_component(name ${MODULE_INFO} NAME)
  set(versioned --release 9 -C ${dir} ${name})
endif()
# Written beside and renamed over the jar: whoever reads the jar meanwhile (a
# test, while a later build packs it again) sees the old file or the new one,
# never a missing or half-written one.
file(REMOVE ${OUTPUT}.tmp)
execute_process(COMMAND ${JAR_TOOL} --create --file ${OUTPUT}.tmp --date=${iso} ${manifest} ${args} ${versioned}
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "jar failed for ${OUTPUT}:\n${err}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
