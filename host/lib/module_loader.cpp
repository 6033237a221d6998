// Module loading with dlopen (or LoadLibrary in the Windows build of the host).
#include "module_loader.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace host {
namespace {

// Opens a plug-in library, accepts it only if its descriptor fits this host, and keeps what is
// needed to use and close it. The small helpers hide the platform's loader calls from loadModule,
// which checks the descriptor and picks the tool before it runs the plug-in's startup.
// unloadModule goes the other way, shutdown first and then the close. The descriptor and tool
// pointers lead into the library, so they are valid only while it stays open.
void *openLibrary(const std::string &path, std::string &why) {
#if defined(_WIN32)
  HMODULE h = LoadLibraryA(path.c_str());
  if (!h) why = "cannot load (error " + std::to_string(GetLastError()) + ")";
  return reinterpret_cast<void *>(h);
#else
  // A bare file name means the file in the working folder, not a search of library paths.
  std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW makes unresolved functions fail here, with a message, rather than at their first call
  // in mid-edit.
  void *h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) why = dlerror();
  return h;
#endif
}

void *findSymbol(void *handle, const char *name) {
#if defined(_WIN32)
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
  return dlsym(handle, name);
#endif
}

void closeLibrary(void *handle) {
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle));
#else
  dlclose(handle);
#endif
}

std::string hex(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "0x%X", value);
  return text;
}

}  // namespace

// Settled when the host is built; a platform that is neither Windows nor Apple counts as Linux.
uint32_t hostMachineId() {
#if defined(_WIN32)
  return MOD_MACHINE_WINDOWS;
#elif defined(__APPLE__)
  return MOD_MACHINE_MACOS;
#else
  return MOD_MACHINE_LINUX;
#endif
}

bool loadModule(const std::string &path, LoadedModule &module, std::string &error) {
  // Whatever module held is overwritten without being closed, so a loaded one must go through
  // unloadModule first.
  module = LoadedModule();
  std::string why;
  void *handle = openLibrary(path, why);
  if (!handle) {
    error = path + ": not a loadable module: " + why;
    return false;
  }
  auto fail = [&](const std::string &message) {
    error = path + ": " + message;
    closeLibrary(handle);
    return false;
  };
  auto *descriptor = static_cast<const ModuleDescriptor *>(findSymbol(handle, "_mod_descrip"));
  if (!descriptor) return fail("not a plug-in module (no _mod_descrip)");
  if (descriptor->sysSync != MOD_SYSSYNC)
    return fail("not a plug-in module (synchronisation word " + hex(descriptor->sysSync) + ")");
  if (descriptor->sysVersion != MOD_SYSVER)
    return fail("unsupported descriptor version " + std::to_string(descriptor->sysVersion));
  if (descriptor->sysMachine != hostMachineId())
    return fail("built for machine " + hex(descriptor->sysMachine) + ", this host is " +
                hex(hostMachineId()));
  const ServerRecord *tool = nullptr;
  // The list ends at a record without a class name, and a null list counts as empty. The first
  // matching server that has an activate function wins.
  for (const ServerRecord *s = descriptor->serverDefs; s && s->className; ++s)
    if (strcmp(s->className, "MeshEditTool") == 0 && s->activate) {
      tool = s;
      break;
    }
  if (!tool) return fail("offers no MeshEditTool server");
  module.handle = handle;
  module.descriptor = descriptor;
  module.tool = tool;
  // Startup is optional: without one, startupData stays null and the load succeeds. With one, a
  // null answer means refusal, and the library is closed without calling shutdown.
  module.startupData = descriptor->startup ? descriptor->startup() : nullptr;
  if (descriptor->startup && !module.startupData) {
    module = LoadedModule();
    return fail("Startup refused");
  }
  return true;
}

void unloadModule(LoadedModule &module) {
  if (!module.handle) return;
  // Shutdown is code inside the library, so it must run before the close. The reset afterwards
  // makes a second unload do nothing.
  if (module.descriptor->shutdown) module.descriptor->shutdown(module.startupData);
  closeLibrary(module.handle);
  module = LoadedModule();
}

// "/opt/bin/host" gives "/opt/bin/tautskin.so" on Linux; a name without a slash gives
// "./tautskin.so".
std::string defaultModulePath(const char *argv0) {
  std::string self = argv0 ? argv0 : "";
  size_t slash = self.find_last_of("/\\");
  std::string dir = slash == std::string::npos ? "." : self.substr(0, slash);
#if defined(_WIN32)
  return dir + "\\tautskin.p";
#else
  return dir + "/tautskin.so";
#endif
}

}  // namespace host
