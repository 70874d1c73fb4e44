// Loading a plug-in module by path and the host's version decision; nothing else of the module
// is touched here but its three entry points.
#include <dlfcn.h>
#include <unistd.h>

#include <vector>

#include "host.h"

#ifndef ZU_MODULE_NAME
#define ZU_MODULE_NAME "libzuMonkey.so"
#endif
#ifndef ZU_MODULE_FROM_BIN
#define ZU_MODULE_FROM_BIN "../lib"
#endif
#ifndef ZU_MODULE_FROM_BUILD
#define ZU_MODULE_FROM_BUILD "../plugin"
#endif

namespace host {

std::string defaultModulePath(const std::string &fallback) {
    // The module where it sits relative to the program: as installed (bin/ and lib/ side by
    // side), then as built; then by name alone, through the program's run path and the system's
    // search.
    std::vector<char> self(4096);
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n > 0) {
        std::string dir(self.data(), static_cast<size_t>(n));
        dir.resize(dir.rfind('/') + 1);
        for (const char *rel : {ZU_MODULE_FROM_BIN, ZU_MODULE_FROM_BUILD, "."}) {
            const std::string path = dir + rel + "/" + ZU_MODULE_NAME;
            if (access(path.c_str(), R_OK) == 0) return path;
        }
    }
    return fallback.empty() ? std::string(ZU_MODULE_NAME) : fallback;
}

bool loadModule(const std::string &path, LoadedModule *module, std::string *error) {
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *why = dlerror();
        *error = std::string("cannot load the plug-in module: ") + (why != nullptr ? why : path.c_str());
        return false;
    }
    auto system_version = reinterpret_cast<zuPluginSystemVersionFunc>(dlsym(handle, "zuPluginSystemVersion"));
    auto supported_version =
        reinterpret_cast<zuPluginSupportedVersionFunc>(dlsym(handle, "zuPluginSupportedVersion"));
    auto get_rec = reinterpret_cast<zuGetPluginRecFunc>(dlsym(handle, "zuGetPluginRec"));
    if (system_version == nullptr || supported_version == nullptr || get_rec == nullptr) {
        *error = path + ": not a plug-in module (an entry point is missing)";
        dlclose(handle);
        return false;
    }
    // The module names the oldest plug-in system it works with and the system it was built for:
    // this host (system 1007) takes it when the first is not newer than the host and the second
    // not older than the oldest record layout the host reads (1003).
    const int supported = supported_version();
    const int system = system_version();
    if (supported > kHostSystemVersion || system < kOldestReadableVersion) {
        *error = path + ": plug-in system version " + std::to_string(system) + " (supported from " +
                 std::to_string(supported) + ") does not fit this host (" + std::to_string(kHostSystemVersion) +
                 ", reads from " + std::to_string(kOldestReadableVersion) + ")";
        dlclose(handle);
        return false;
    }
    zuOutputPluginRec *rec = get_rec();
    if (rec == nullptr || rec->type == nullptr || std::string(rec->type).rfind("output", 0) != 0 ||
        rec->init_instance == nullptr || rec->open == nullptr || rec->write == nullptr || rec->close == nullptr ||
        rec->free_instance == nullptr || rec->set_sample_bit == nullptr || rec->set_channel == nullptr ||
        rec->set_sample_rate == nullptr) {
        *error = path + ": not an output plug-in";
        dlclose(handle);
        return false;
    }
    module->handle = handle;
    module->rec = rec;
    return true;
}

}  // namespace host
