// Loads a plug-in module file the way the modeller does and finds its mesh-edit tool.
#pragma once

#include <string>

#include "hostapi/lwmodule.h"

namespace host {

struct MachOImage;

struct LoadedModule {
  void *handle = nullptr;        // dlopen / LoadLibrary handle
  MachOImage *bundle = nullptr;  // a macOS bundle mapped by the host itself (Linux host)
  const ModuleDescriptor *descriptor = nullptr;
  const ServerRecord *tool = nullptr;  // the server of class "MeshEditTool"
  void *startupData = nullptr;
};

// The machine id this host accepts: the one of the platform it was built for.
uint32_t hostMachineId();

// Opens the file, checks the descriptor (synchronisation word, version, machine id), calls
// Startup and finds the "MeshEditTool" server. On failure answers false with a one-line
// message in error (naming the file) and leaves nothing loaded. On success the module stays
// loaded (the system's handle, or the host's own mapping of a bundle) until unloadModule. The Linux
// host also runs macOS x86_64 bundles (macho_loader.h): a Mach-O file is mapped by the host itself
// and its descriptor must carry the macOS machine id; any other file goes to the system's loader.
bool loadModule(const std::string &path, LoadedModule &module, std::string &error);

// Calls Shutdown and closes (or unmaps) the file; a module not loaded is left alone, so a
// second call does nothing.
void unloadModule(LoadedModule &module);

// The module built beside the program file argv0 names (tautskin.so / tautskin.p); only
// builds the name, the file may not exist.
std::string defaultModulePath(const char *argv0);

}  // namespace host
