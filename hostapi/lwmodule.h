// Module descriptor and server records that the host reads from a loaded module.
//
// Our own declarations of the host's plug-in interface, written from what the module
// needs. Every layout here is ours except where a comment says the host pins it; the
// module and the stand-in host both include this layer, so they always agree.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The host's global function: answers a service by name ("LWXPanel", "Locale Info").
// useMode is 0 for every query the module makes.
typedef void *LWGlobalFunc(const char *serviceName, int32_t useMode);

// Activation function of a server: version is the interface version the host speaks,
// local the class-specific record to fill (LWMeshEditTool for "MeshEditTool").
// Results: 0 success, 1 wrong version, 2 a needed global service is missing.
typedef int32_t LWActivateFunc(int32_t version, LWGlobalFunc *global, void *local,
                               void *serverData);

// One tag of a server: a text with its tag code; the list ends with tag 0.
// Tag 0x10000 marks the user name (the low 16 bits would carry a language; 0 is none).
typedef struct ServerTagInfo {
  const char *string;
  uint32_t tag;
} ServerTagInfo;

// One server of the module; a list of them ends with an all-null record.
typedef struct ServerRecord {
  const char *className;
  const char *name;
  LWActivateFunc *activate;
  const ServerTagInfo *tagInfo;
} ServerRecord;

// The exported descriptor "_mod_descrip".
typedef struct ModuleDescriptor {
  uint32_t sysSync;     // synchronisation word, always kModuleSync
  uint32_t sysVersion;  // descriptor version, always kModuleDescriptorVersion
  uint32_t sysMachine;  // machine id of the build (see kMachine* below)
  void *(*startup)(void);
  void (*shutdown)(void *startupData);
  const ServerRecord *serverDefs;
} ModuleDescriptor;

enum {
  kModuleSync = 0x04121994,
  kModuleDescriptorVersion = 3,
  kMachineWindowsX64 = 0x300,
  kMachineMacX64 = 0x400,
  // Our own id for the Linux build that the stand-in host, tests and benchmarks load.
  kMachineLinuxX64 = 0x500,
  kServerTagUserName = 0x10000,
};

#ifdef __cplusplus
}
#endif
