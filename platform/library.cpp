// Optional facilities, loaded by name at run time. A back end registers the facilities it
// provides; any other name is asked of the system.
#include "platform/library.h"

#include <mutex>
#include <string>
#include <strings.h>
#include <vector>

#include "platform/system.h"

struct PlatformModule {
    std::string name;
    void* (*lookup)(const char* symbol);  // a stand-in
    void* system;                         // a system library (one record per load)
};

namespace {
std::mutex lock;
// Kept for the whole process (never destroyed), so the registered modules stay reachable.
std::vector<PlatformModule*>& Registry() {
    static auto* registry = new std::vector<PlatformModule*>;
    return *registry;
}

// The registered module of that name, or null when none is.
PlatformModule* Registered(const char* name) {
    for (PlatformModule* m : Registry())
        if (strcasecmp(m->name.c_str(), name) == 0) return m;
    return nullptr;
}
}  // namespace

void PlatformRegisterModule(const char* name, void* (*lookup)(const char* symbol)) {
    if (!name) return;
    std::lock_guard<std::mutex> guard(lock);
    if (PlatformModule* m = Registered(name)) {
        m->lookup = lookup;
        return;
    }
    Registry().push_back(new PlatformModule{name, lookup, nullptr});
}

PlatformModule* PlatformLoadRegisteredModule(const char* name) {
    if (!name) return nullptr;
    std::lock_guard<std::mutex> guard(lock);
    PlatformModule* m = Registered(name);
    return m && m->lookup ? m : nullptr;
}

PlatformModule* PlatformLoadSystemModule(const char* name) {
    if (!name) return nullptr;
    void* library = systemcall::LoadSystemLibrary(name);
    if (!library) return nullptr;
    return new PlatformModule{name, nullptr, library};
}

PlatformModule* PlatformLoadModule(const char* name) {
    if (!name) return nullptr;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (PlatformModule* m = Registered(name)) return m->lookup ? m : nullptr;
    }
    return PlatformLoadSystemModule(name);
}

void* PlatformModuleSymbol(PlatformModule* module, const char* symbol) {
    if (!module || !symbol) return nullptr;
    if (module->system) return systemcall::SystemSymbol(module->system, symbol);
    return module->lookup ? module->lookup(symbol) : nullptr;
}

void PlatformFreeModule(PlatformModule* module) {
    if (!module || !module->system) return;  // stand-ins live for the whole process
    systemcall::FreeSystemLibrary(module->system);
    delete module;
}
