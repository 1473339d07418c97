// Debug output on Windows: each piece to an attached debugger.
#include <windows.h>

#include "platform/system.h"

namespace systemcall {

void DebugString(const char* text) { OutputDebugStringA(text); }

}  // namespace systemcall
