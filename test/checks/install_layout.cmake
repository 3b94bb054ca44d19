# Installs the build into a scratch prefix and checks the conventional layout.
#   -DBUILD -DPREFIX -DFILES (paths relative to the prefix that must be there)
#   -DABSENT (file names that must be nowhere directly in lib/)
#   -DCC -DCXX -DHEADERS (installed headers, relative to include/, each compiled alone as C99 and as C++17)
#   [-DJAVA -DDEMO_CLASSPATH] run the demo from the prefix, its loopback named as the README says
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(f IN LISTS FILES)
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
# A library folder is where the dynamic loader and System.loadLibrary look: the
# loopback there would stand in for the real library under its name.
foreach(f IN LISTS ABSENT)
  if(EXISTS ${PREFIX}/lib/${f})
    message(FATAL_ERROR "installed where a loader would take it for the real library: lib/${f}")
  endif()
endforeach()
execute_process(COMMAND readelf -d ${PREFIX}/lib/libzvJniConnect.so OUTPUT_VARIABLE dyn)
if(NOT dyn MATCHES "RUNPATH\\)[^\n]*\\[\\$ORIGIN\\]")
  message(FATAL_ERROR "the installed module lost its RUNPATH $ORIGIN:\n${dyn}")
endif()

# The headers a library's author compiles against, in either language.
set(work ${PREFIX}-headers)
file(MAKE_DIRECTORY ${work})
foreach(h IN LISTS HEADERS)
  string(MAKE_C_IDENTIFIER ${h} id)
  foreach(lang c99 cxx17)
    if(lang STREQUAL c99)
      set(compiler ${CC})
      set(std -std=c99 -x c)
    else()
      set(compiler ${CXX})
      set(std -std=c++17 -x c++)
    endif()
    set(src ${work}/${id}.${lang}.src)
    file(WRITE ${src} "#include <${h}>\nint zv_header_compiles;\n")
    execute_process(COMMAND ${compiler} ${std} -Wall -Wextra -Werror -pedantic -I${PREFIX}/include -c ${src}
                            -o ${work}/${id}.${lang}.o
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "the installed ${h} does not compile as ${lang}:\n${out}")
    endif()
  endforeach()
endforeach()

if(JAVA)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${PREFIX}/lib/zvJniConnect/loopback
            ${JAVA} -cp ${PREFIX}/share/java/zvJniConnect.jar:${DEMO_CLASSPATH} -Djava.library.path=${PREFIX}/lib Demo
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "demo finished")
    message(FATAL_ERROR "the demo on the installed module and loopback failed (exit ${rc}):\n${out}")
  endif()
endif()
