// The module's state between fuzz inputs, for the targets that link the module's code: each
// input starts from the state a fresh load leaves.
#pragma once

#include <cstring>

#include "host/plugin/services.h"
#include "runtime/crt.h"
#include "shell/tautskin.h"

// Module statics as a fresh load leaves them; releases what the last input left.
inline void reloadModule() {
  destroyMeshData(&stInstData);
  std::memset(&stInstData, 0, sizeof stInstData);
  stFirstInit = 0;
  GLB = nullptr;
  xpanf = nullptr;
  host::resetServices();
  *moduleAllocStats() = ModuleAllocStats();
}
