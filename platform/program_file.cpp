#include "platform/program_file.h"

#include <unistd.h>

#include <string>

namespace {

std::string g_override;
bool g_overridden = false;

}  // namespace

const char* PlatformProgramFile() {
    if (g_overridden) return g_override.c_str();
    // The system's own link to the running image: the program that runs, whatever name or
    // search path started it, even when its file has been replaced since.
    static const char* const executable = access("/proc/self/exe", R_OK) == 0 ? "/proc/self/exe" : "";
    return executable;
}

void PlatformSetProgramFile(const char* path) {
    g_overridden = path != nullptr;
    g_override = path ? path : "";
}
