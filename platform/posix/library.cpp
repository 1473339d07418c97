// Run-time libraries on POSIX: none of the optional facilities has a system library here; only
// the registered stand-ins serve.
#include "platform/system.h"

namespace systemcall {

void* LoadSystemLibrary(const char*) { return nullptr; }
void* SystemSymbol(void*, const char*) { return nullptr; }
void FreeSystemLibrary(void*) {}

}  // namespace systemcall
