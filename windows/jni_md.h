/* Machine-dependent part of jni.h for 64-bit Windows (LLP64).
 *
 * The JNI fixes the widths of its primitive types; only jbyte, jint and jlong
 * need a platform type. On LLP64 long is 32 bits wide, as it is in the VM's
 * own headers on this platform, so code that mixes jint and int is caught
 * here rather than on a Windows machine.
 *
 * Native methods and JNI_OnLoad are found by the VM through the DLL's export
 * table under their plain names; JNI functions use the platform's standard
 * calling convention, which x64 has only one of (__stdcall is accepted and
 * ignored there). */
#ifndef ZV_WIN32_JNI_MD_H
#define ZV_WIN32_JNI_MD_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#ifdef __cplusplus
static_assert(sizeof(jint) == 4 && sizeof(jlong) == 8 && sizeof(jbyte) == 1, "JNI primitive widths");
#endif

#endif /* ZV_WIN32_JNI_MD_H */
