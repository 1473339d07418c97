// The program's own file on POSIX.
#include <unistd.h>

#include "platform/system.h"

namespace systemcall {

const char* ProgramFile() {
    // The system's own link to the running image: the program that runs, whatever name or
    // search path started it, even when its file has been replaced since.
    static const char* const executable = access("/proc/self/exe", R_OK) == 0 ? "/proc/self/exe" : "";
    return executable;
}

}  // namespace systemcall
