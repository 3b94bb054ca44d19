// The operations of the connection library zvDllConnect that the bridge calls.
//
// On Windows they are bound by export ordinal (the table operations.inc, which
// zvDllConnect.def follows); on ELF platforms, which have no ordinals, by these
// names. Names, argument orders and the int result of every operation are the
// module's binary contract with whoever supplies the library.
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

// The operations, declared from the table in operations.inc, whose lines read
// as plain declarations: ordinal, then result type, name and parameters.
#define ZVC_OPERATION(ordinal, result, name, parameters) ZVC_API result name parameters;
#include "operations.inc"
#undef ZVC_OPERATION

// Each operation's export ordinal, as ZVC_ORD_<name> (ZVC_ORD_zvcRead is 8).
enum zvcOrdinal {
#define ZVC_OPERATION(ordinal, result, name, parameters) ZVC_ORD_##name = ordinal,
#include "operations.inc"
#undef ZVC_OPERATION
};

#ifdef __cplusplus
}  // extern "C"
#endif
