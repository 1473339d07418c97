// The profile on POSIX: an INI file in the user's configuration folder stands in for WIN.INI.
#include <cstdlib>
#include <string>

#include "platform/system.h"

namespace systemcall {

const char* ProfileFile() {
    static thread_local std::string path;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
        path = std::string(x) + "/quaplex/win.ini";
    } else {
        const char* home = std::getenv("HOME");
        path = std::string(home ? home : "") + "/.config/quaplex/win.ini";
    }
    return path.c_str();
}

// Never asked: the profile is always the file above.
int32_t ProfileInt(const char*, const char*, int32_t fallback) { return fallback; }

}  // namespace systemcall
