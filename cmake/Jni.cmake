# The folder of jni.h, for every build of the natives (the host's, the ARM
# ones, the Windows one): the include folder of the JDK whose javac compiles the
# Java classes, the same JDK that generates their native header. The JREs of
# other architectures ship no headers, and jni.h is the same on every platform;
# each build adds its platform's jni_md.h. Sets ZV_JDK_INCLUDE.
get_filename_component(zv_javac ${Java_JAVAC_EXECUTABLE} REALPATH)
get_filename_component(zv_jdk_bin ${zv_javac} DIRECTORY)
get_filename_component(ZV_JDK_INCLUDE ${zv_jdk_bin}/../include ABSOLUTE)
if(NOT EXISTS ${ZV_JDK_INCLUDE}/jni.h)
  message(FATAL_ERROR "no jni.h in ${ZV_JDK_INCLUDE}, the JDK of ${Java_JAVAC_EXECUTABLE}")
endif()
