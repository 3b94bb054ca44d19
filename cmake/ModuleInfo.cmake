# zv_module_info(<target> DESCRIPTOR <module-info.java> OUTPUT_DIR <folder> SOURCES <files of the module>...
#                [OPTIONS <javac options>...] [DEPENDS <targets or files>...])
# Compiles a module descriptor for Java 9 against the sources of the packages it
# exports, for a jar whose classes are compiled for Java 8: the jar tool's
# --release 9 (cmake/PackJar.cmake) takes only its module-info.class, into the
# jar's versioned part. Sets <target>_CLASS in the caller's scope.
# The lint about implicit constructors (seen only in a module) is left to the
# doc build.
function(zv_module_info target)
  cmake_parse_arguments(M "" "DESCRIPTOR;OUTPUT_DIR" "SOURCES;OPTIONS;DEPENDS" ${ARGN})
  add_custom_command(OUTPUT ${M_OUTPUT_DIR}/module-info.class
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${M_OUTPUT_DIR}
    COMMAND ${Java_JAVAC_EXECUTABLE} -encoding UTF-8 -Xlint:all,-missing-explicit-ctor -Werror --release 9 ${M_OPTIONS}
            -d ${M_OUTPUT_DIR} ${M_DESCRIPTOR} ${M_SOURCES}
    DEPENDS ${M_DESCRIPTOR} ${M_SOURCES} ${M_DEPENDS}
    COMMENT "Compiling the module descriptor ${M_DESCRIPTOR}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${M_OUTPUT_DIR}/module-info.class)
  set(${target}_CLASS ${M_OUTPUT_DIR}/module-info.class PARENT_SCOPE)
endfunction()
