// Debug output on POSIX: the pieces go to stderr.
#include <cstdio>

#include "platform/system.h"

namespace systemcall {

void DebugString(const char* text) { std::fputs(text, stderr); }

}  // namespace systemcall
