// Loads a plug-in module file the way the modeller does and finds its mesh-edit tool.
#pragma once

#include <string>

#include "hostapi/lwmodule.h"

namespace host {

struct LoadedModule {
  void *handle = nullptr;  // dlopen / LoadLibrary handle
  const ModuleDescriptor *descriptor = nullptr;
  const ServerRecord *tool = nullptr;  // the server of class "MeshEditTool"
  void *startupData = nullptr;
};

// The machine id this host accepts: the one of the platform it was built for.
uint32_t hostMachineId();

// Opens the file, checks the descriptor (synchronisation word, version, machine id), calls
// Startup and finds the "MeshEditTool" server. On failure answers false with a one-line
// message in error (naming the file) and leaves nothing loaded.
bool loadModule(const std::string &path, LoadedModule &module, std::string &error);

// Calls Shutdown and closes the file.
void unloadModule(LoadedModule &module);

// The module built beside the running program (tautskin.so / tautskin.p).
std::string defaultModulePath(const char *argv0);

}  // namespace host
