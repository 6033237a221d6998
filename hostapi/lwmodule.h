// Module descriptor, server records, the global function and activation: what the host
// reads from a loaded module before the first callback.
//
// The host reads these records by byte position. Every layout in hostapi/ is the host's
// own (64-bit, the same on Windows x64, macOS x86_64 and Linux x86_64 for hosts of the 9.x
// family and later) and is checked with static_assert wherever the module or the stand-in
// host relies on it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The host's global function: answers a service by name ("LWXPanel", "Locale Info").
// Some services answer a number in the pointer ("Locale Info": the language id).
typedef void *GlobalFunc(const char *serviceName, int32_t useMode);
enum { GFUSE_TRANSIENT = 0, GFUSE_ACQUIRE = 1, GFUSE_RELEASE = 2 };

// Activation function of a server: version is the interface version the host speaks,
// local the class-specific record to fill (LWMeshEditTool for "MeshEditTool").
typedef int32_t ActivateFunc(int32_t version, GlobalFunc *global, void *local, void *serverData);
enum {
  AFUNC_OK = 0,
  AFUNC_BADVERSION = 1,
  AFUNC_BADGLOBAL = 2,
  AFUNC_BADLOCAL = 3,
  AFUNC_BADAPP = 4,
  AFUNC_BADAPP_SILENT = 5,
};

// One tag of a server: a text with a tag word, the tag code in the high half and a
// language id in the low 16 bits. The list ends with an entry whose tag is 0, so a user
// name (code 0) needs a language to be told from the end.
typedef struct ServerTagInfo {
  const char *string;
  uint32_t tag;
} ServerTagInfo;
typedef ServerTagInfo ServerUserName;

enum {
  SRVTAG_USERNAME = 0x00000,
  SRVTAG_BUTTONNAME = 0x10000,
  SRVTAG_CMDGROUP = 0x20000,
  SRVTAG_MENU = 0x30000,
  SRVTAG_DESCRIPTION = 0x40000,
  SRVTAG_ENABLE = 0x50000,
};

// Language ids: the low 16 bits of a tag word and of the "Locale Info" answer.
enum {
  LANGID_GERMAN = 0x0407,
  LANGID_USENGLISH = 0x0409,
  LANGID_UKENGLISH = 0x0809,
  LANGID_SPANISH = 0x040A,
  LANGID_FRENCH = 0x040C,
  LANGID_ITALIAN = 0x0410,
  LANGID_JAPANESE = 0x0411,
  LANGID_KOREAN = 0x0412,
  LANGID_RUSSIAN = 0x0419,
  LANGID_SWEDISH = 0x041D,
};
#define LWLOCALEINFO_GLOBAL "Locale Info"
#define LWLOCALEINFO_LANGID_MASK 0x0000FFFFu

// One server of the module; a list of them ends with an all-null record.
typedef struct ServerRecord {
  const char *className;
  const char *name;
  ActivateFunc *activate;
  const ServerTagInfo *tagInfo;
} ServerRecord;

// The exported descriptor "_mod_descrip".
typedef struct ModuleDescriptor {
  uint32_t sysSync;     // MOD_SYSSYNC
  uint32_t sysVersion;  // MOD_SYSVER
  uint32_t sysMachine;  // MOD_MACHINE_* of the build
  void *(*startup)(void);
  void (*shutdown)(void *startupResult);
  const ServerRecord *serverDefs;
} ModuleDescriptor;

enum {
  MOD_SYSSYNC = 0x04121994,
  MOD_SYSVER = 3,
  MOD_MACHINE_WINDOWS = 0x300,
  MOD_MACHINE_MACOS = 0x400,
  MOD_MACHINE_LINUX = 0x500,
};

#if UINTPTR_MAX == UINT64_MAX
static_assert(offsetof(ModuleDescriptor, sysSync) == 0, "sysSync at 0");
static_assert(offsetof(ModuleDescriptor, sysVersion) == 4, "sysVersion at 4");
static_assert(offsetof(ModuleDescriptor, sysMachine) == 8, "sysMachine at 8");
static_assert(offsetof(ModuleDescriptor, startup) == 16, "startup at 16");
static_assert(offsetof(ModuleDescriptor, shutdown) == 24, "shutdown at 24");
static_assert(offsetof(ModuleDescriptor, serverDefs) == 32, "serverDefs at 32");
static_assert(sizeof(ModuleDescriptor) == 40, "descriptor of 40 bytes");
static_assert(offsetof(ServerRecord, className) == 0, "className at 0");
static_assert(offsetof(ServerRecord, name) == 8, "name at 8");
static_assert(offsetof(ServerRecord, activate) == 16, "activate at 16");
static_assert(offsetof(ServerRecord, tagInfo) == 24, "tagInfo at 24");
static_assert(sizeof(ServerRecord) == 32, "server record of 32 bytes");
static_assert(offsetof(ServerTagInfo, string) == 0, "tag string at 0");
static_assert(offsetof(ServerTagInfo, tag) == 8, "tag word at 8");
static_assert(sizeof(ServerTagInfo) == 16, "tag entry of 16 bytes");
#endif

#ifdef __cplusplus
}
#endif
