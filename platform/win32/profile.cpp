// The profile on Windows: the user's WIN.INI, through the system's profile service.
#include <windows.h>

#include "platform/system.h"

namespace systemcall {

const char* ProfileFile() { return nullptr; }

int32_t ProfileInt(const char* section, const char* key, int32_t fallback) {
    return static_cast<int32_t>(GetProfileIntA(section, key, fallback));
}

}  // namespace systemcall
