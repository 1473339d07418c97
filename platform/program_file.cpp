/*
 * Answers the running program's path unless an override is set.
 */
#include "platform/program_file.h"

#include <string>

#include "platform/system.h"

namespace {

std::string g_override;
// Kept apart from the text so an empty path still overrides.
bool g_overridden = false;

}  // namespace

const char* PlatformProgramFile() {
    if (g_overridden) return g_override.c_str();
    return systemcall::ProgramFile();
}

void PlatformSetProgramFile(const char* path) {
    g_overridden = path != nullptr;
    g_override = path ? path : "";
}
