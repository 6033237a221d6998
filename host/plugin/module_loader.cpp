// Module loading with dlopen (or LoadLibrary in the Windows build of the host); the Linux
// host maps macOS bundles with its own loader.
#include "module_loader.h"
#include "services.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#if defined(__linux__)
#include "macho_loader.h"
#endif

namespace host {
namespace {

void *openLibrary(const std::string &path, std::string &why) {
#if defined(_WIN32)
  HMODULE h = LoadLibraryA(path.c_str());
  if (!h) why = "cannot load (error " + std::to_string(GetLastError()) + ")";
  return reinterpret_cast<void *>(h);
#else
  // A bare file name means the file in the working folder, not a search of library paths.
  std::string file = path.find('/') == std::string::npos ? "./" + path : path;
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

#if defined(__linux__)
bool bundleHolds(const void *image, const void *address, size_t size) {
  return machOImageHolds(*static_cast<const MachOImage *>(image), address, size, kMachOProtRead);
}
#endif

bool openModuleFile(const std::string &path, LoadedModule &module, std::string &error) {
#if defined(__linux__)
  if (looksLikeMachOFile(path)) {
    module.bundle = mapMachOBundle(path, error);
    // The module's texts are read only inside its image (services.h).
    if (module.bundle) setModuleMemory(module.bundle, bundleHolds);
    return module.bundle != nullptr;
  }
#endif
  std::string why;
  module.handle = openLibrary(path, why);
  if (!module.handle) error = path + ": not a loadable module: " + why;
  return module.handle != nullptr;
}

void closeModuleFile(LoadedModule &module) {
#if defined(__linux__)
  if (module.bundle) setModuleMemory(nullptr, nullptr);
  unmapMachOBundle(module.bundle);
#endif
  if (module.handle) closeLibrary(module.handle);
  module = LoadedModule();
}

const ModuleDescriptor *findDescriptor(const LoadedModule &module) {
#if defined(__linux__)
  if (module.bundle)
    return static_cast<const ModuleDescriptor *>(
        findMachOSymbol(*module.bundle, "_mod_descrip", sizeof(ModuleDescriptor), kMachOProtRead));
#endif
  return static_cast<const ModuleDescriptor *>(findSymbol(module.handle, "_mod_descrip"));
}

// The system's loader vouches for the pointers of a module it linked. In a bundle the host
// mapped, a damaged file could leave them pointing anywhere (a rebase missing, say), so
// they must lead into the image before the host follows them.
bool descriptorLeadsIntoImage(const LoadedModule &module, const ModuleDescriptor &descriptor) {
#if defined(__linux__)
  if (module.bundle) {
    auto isCode = [&](const void *function) {
      return !function || machOImageHolds(*module.bundle, function, 1, kMachOProtExecute);
    };
    return isCode(reinterpret_cast<const void *>(descriptor.startup)) &&
           isCode(reinterpret_cast<const void *>(descriptor.shutdown)) &&
           (!descriptor.serverDefs || machOImageHolds(*module.bundle, descriptor.serverDefs,
                                                      sizeof(ServerRecord), kMachOProtRead));
  }
#endif
  (void)module;
  (void)descriptor;
  return true;
}

}  // namespace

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
  module = LoadedModule();
  if (!openModuleFile(path, module, error)) {
    module = LoadedModule();
    return false;
  }
  auto fail = [&](const std::string &message) {
    error = path + ": " + message;
    closeModuleFile(module);
    return false;
  };
  const ModuleDescriptor *descriptor = findDescriptor(module);
  if (!descriptor) return fail("not a plug-in module (no _mod_descrip)");
  if (descriptor->sysSync != MOD_SYSSYNC)
    return fail("not a plug-in module (synchronisation word " + hex(descriptor->sysSync) + ")");
  if (descriptor->sysVersion != MOD_SYSVER)
    return fail("unsupported descriptor version " + std::to_string(descriptor->sysVersion));
  // A macOS bundle runs here on the same processor, but says it was built for macOS.
  uint32_t machine = module.bundle ? uint32_t(MOD_MACHINE_MACOS) : hostMachineId();
  if (descriptor->sysMachine != machine)
    return fail("built for machine " + hex(descriptor->sysMachine) + ", this host expects " +
                hex(machine));
  if (!descriptorLeadsIntoImage(module, *descriptor))
    return fail("the descriptor's pointers lead outside the bundle's image");
  const ServerRecord *tool = nullptr;
  std::string className;
  for (const ServerRecord *s = descriptor->serverDefs;
       s && moduleHolds(s, sizeof *s) && s->className; ++s) {
    if (!readModuleText(s->className, className))
      return fail("a server's class name lies outside the module's image or has no end");
    if (className == "MeshEditTool" && s->activate) {
      tool = s;
      break;
    }
  }
  if (!tool) return fail("offers no MeshEditTool server");
  module.descriptor = descriptor;
  module.tool = tool;
  module.startupData = descriptor->startup ? descriptor->startup() : nullptr;
  if (descriptor->startup && !module.startupData) return fail("Startup refused");
  return true;
}

void unloadModule(LoadedModule &module) {
  if (!module.handle && !module.bundle) return;
  if (module.descriptor->shutdown) module.descriptor->shutdown(module.startupData);
  closeModuleFile(module);
}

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
