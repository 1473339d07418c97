// The program's own file on Windows: the path the system loaded the executable from.
#include <windows.h>

#include <string>

#include "platform/system.h"

namespace systemcall {

namespace {

std::string ModulePath() {
    // A path longer than the buffer comes back cut to its size: try again with more room.
    for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
        std::string path(size, '\0');
        const DWORD got = GetModuleFileNameA(nullptr, path.data(), size);
        if (got == 0) return "";
        if (got < size) {
            path.resize(got);
            return path;
        }
    }
    return "";
}

}  // namespace

const char* ProgramFile() {
    static const std::string path = ModulePath();
    return path.c_str();
}

}  // namespace systemcall
