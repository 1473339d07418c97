// The running program's own file: where a movie appended to the program is read from.
#pragma once

// The path of the running executable, found through the system (never by searching PATH), or
// an empty text when the system cannot tell. Tests may put another file in its place; null puts
// the running executable back.
const char* PlatformProgramFile();
void PlatformSetProgramFile(const char* path);
