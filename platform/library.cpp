// Optional facilities, loaded by name at run time. A back end registers the facilities it
// provides, and every other name answers missing.
#include "platform/library.h"

#include <mutex>
#include <string>
#include <strings.h>
#include <vector>

struct PlatformModule {
    std::string name;
    void* (*lookup)(const char* symbol);
};

namespace {
std::mutex lock;
// Kept for the whole process (never destroyed), so the registered modules stay reachable.
std::vector<PlatformModule*>& Registry() {
    static auto* registry = new std::vector<PlatformModule*>;
    return *registry;
}
}  // namespace

void PlatformRegisterModule(const char* name, void* (*lookup)(const char* symbol)) {
    std::lock_guard<std::mutex> guard(lock);
    for (PlatformModule* m : Registry())
        if (strcasecmp(m->name.c_str(), name) == 0) {
            m->lookup = lookup;
            return;
        }
    Registry().push_back(new PlatformModule{name, lookup});
}

PlatformModule* PlatformLoadModule(const char* name) {
    if (!name) return nullptr;
    std::lock_guard<std::mutex> guard(lock);
    for (PlatformModule* m : Registry())
        if (m->lookup && strcasecmp(m->name.c_str(), name) == 0) return m;
    return nullptr;
}

void* PlatformModuleSymbol(PlatformModule* module, const char* symbol) {
    if (!module || !symbol || !module->lookup) return nullptr;
    return module->lookup(symbol);
}

// Registered modules live for the whole process; freeing one only ends the caller's use.
void PlatformFreeModule(PlatformModule*) {}
