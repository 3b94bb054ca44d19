// The operations of the connection library zvDllConnect that the bridge calls.
//
// On Windows they are bound by export ordinal (see zvDllConnect.def); on ELF
// platforms, which have no ordinals, by these names. Names, argument orders and
// the int result of every operation are the module's binary contract with
// whoever supplies the library.
#pragma once

#include "records.h"

#if defined(_WIN32) && defined(ZVC_BUILDING_LIBRARY)
#define ZVC_API  // a library built from these declarations exports through zvDllConnect.def
#elif defined(_WIN32)
#define ZVC_API __declspec(dllimport)
#else
#define ZVC_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
using zv::InfoRecord;
using zv::InitRecord;
using zv::LanScanRecord;

extern "C" {
#endif

// The log callback: the first argument is the library's and is ignored.
typedef int (*zvcLogFn)(int ignored, const char *text);

/* ord  1 */ ZVC_API int zvcInitialize(int *instance, int option, const char *s1, const char *s2, const char *s3,
                                       const char *s5, const zvInitRecord *init, zvcLogFn log);
/* ord  2 */ ZVC_API int zvcCleanup(int instance);
/* ord  4 */ ZVC_API int zvcSelf(int instance, char *buf, int size);
/* ord  5 */ ZVC_API int zvcEvent(int instance, int *event, int *session, int *prio, int wait);
/* ord  6 */ ZVC_API int zvcOpen(int instance, const char *peer, int *session);
/* ord  7 */ ZVC_API int zvcWrite(int instance, int session, const void *data, int size, int option);
/* ord  8 */ ZVC_API int zvcRead(int instance, int session, void *buf, int size, int *prio);
/* ord  9 */ ZVC_API int zvcInfo(int instance, int session, zvInfoRecord *info);
/* ord 10 */ ZVC_API int zvcPend(int instance, int session, int option);
/* ord 11 */ ZVC_API int zvcConnected(int instance, int session);
/* ord 12 */ ZVC_API int zvcClose(int instance, int session);
/* ord 13 */ ZVC_API int zvcServerRequest(int instance, const char *text, int param);
/* ord 14 */ ZVC_API int zvcServerReply(int instance, char *buf, int size, int *param);
/* ord 15 */ ZVC_API int zvcServerNotify(int instance, char *buf, int size);
/* ord 17 */ ZVC_API int zvcLanScanStart(int instance);
/* ord 18 */ ZVC_API int zvcLanScanResult(int instance, zvLanScanRecord *records, int count);
/* ord 19 */ ZVC_API int zvcVersion(char *buf, int size);
/* ord 20 */ ZVC_API int zvcPeek(int instance, int session, int *prio);
/* ord 21 */ ZVC_API int zvcSetConfig(const char *text);
/* ord 22 */ ZVC_API int zvcLoginNow(int instance, int option);
/* ord 23 */ ZVC_API int zvcPeerFwdStatus(int instance, int *status, int *sessions);
/* ord 24 */ ZVC_API int zvcPeerFwdStatistic(int instance, int *speed, int *bytes);
/* ord 25 */ ZVC_API int zvcPeerFwdStatUsed(int instance, int *sendSpeed, int *sendBytes, int *recvSpeed,
                                            int *recvBytes);
/* ord 28 */ ZVC_API int zvcPeerFwdCfg(int instance, int a, int b, int c, int d, const char *text);

#ifdef __cplusplus
}  // extern "C"
#endif
