// The C functions the stand-in host binds a macOS bundle's imports to, by Mach-O name. The
// table is generated from cmake/module/macos-imports.txt, the list scripts/check-modules.py
// checks bundles against, so the two cannot drift apart.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*MachOImportFunction)(void);

typedef struct {
  const char *name;              // as the bundle names it: "_malloc", "___bzero"
  MachOImportFunction function;  // null: never called; the loader binds a trap instead
} MachOImport;

extern const MachOImport kMachOImports[];
extern const size_t kMachOImportCount;

#ifdef __cplusplus
}
#endif
