// Debug output: the library sends each piece of a message (text, number, line end) here.
#pragma once

#include <string>

void PlatformDebugString(const char* text);

// Captures the pieces instead of sending them to the debug output (stderr on POSIX, the
// debugger on Windows), for tests; null stops capturing.
void PlatformCaptureDebug(std::string* sink);
// The sink in use, or null.
std::string* PlatformDebugCapture();
