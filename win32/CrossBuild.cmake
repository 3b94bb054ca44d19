# Configures and builds the Windows project (this folder) with the MinGW-w64
# toolchain, in a folder of the host build.
#   -DSOURCE -DBINARY -DGENERATOR -DBUILD_TYPE -DJNI_INCLUDE_DIR -DJNI_HEADER_DIR
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G ${GENERATOR}
    -DCMAKE_TOOLCHAIN_FILE=${SOURCE}/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    -DZV_JNI_INCLUDE_DIR=${JNI_INCLUDE_DIR} -DZV_JNI_HEADER_DIR=${JNI_HEADER_DIR}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the Windows build failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the Windows build failed")
endif()
