// The operating system's side of the platform services (internal to platform/). The shared
// logic of platform/*.cpp (handle table, access log, virtual clock, stand-in modules, the
// QUAPLEX_* settings) calls these; platform/posix and platform/win32 each give one set.
#pragma once

#include <cstddef>
#include <cstdint>

namespace systemcall {

// Files. A system file is an opaque number; kNoFile stands for none.
typedef intptr_t File;
inline constexpr File kNoFile = -1;
// Opens an existing regular file for shared, sequential reading; kNoFile when it cannot.
File OpenRead(const char* name);
// Reads up to count bytes; fewer only at the end of the file or on a failure.
uint32_t Read(File file, void* destination, uint32_t count);
// Moves to an absolute position: the new position, or 0xFFFFFFFF on failure.
uint32_t Seek(File file, uint32_t position);
// The current position, or 0xFFFFFFFF when it cannot be told in 32 bits.
uint32_t Tell(File file);
// The file's size, false when it cannot be told.
bool Size(File file, uint64_t* size);
void Close(File file);
bool FileExists(const char* path);
bool ListFolder(const char* folder, void (*each)(const char* name, void* context), void* context);

// The clock: milliseconds of the system's monotonic timer, wrapping at 2^32.
uint32_t Clock();
void SleepFor(uint32_t milliseconds);

// A periodic timer of the system calling callback(context) every period milliseconds on a
// thread other than the caller's; null when none can be made. StopTimer returns once no call
// runs or will start, except when called from the timer's own callback: then it only stops
// later calls. Either way the timer is gone.
struct Timer;
Timer* StartTimer(uint32_t period, uint32_t resolution, void (*callback)(void*), void* context);
void StopTimer(Timer* timer);

// The user's profile when no profile file is named: the INI file that stands in for it, or null
// when the system keeps the profile itself; then ProfileInt answers from the system's profile
// (the integer of key in section, else fallback).
const char* ProfileFile();
int32_t ProfileInt(const char* section, const char* key, int32_t fallback);

// One piece of debug text for the system's debug output.
void DebugString(const char* text);

// Libraries of the system, loaded at run time; null where missing (or where the system has
// none to offer).
void* LoadSystemLibrary(const char* name);
void* SystemSymbol(void* library, const char* symbol);
void FreeSystemLibrary(void* library);

// The running program's file, or an empty text when the system cannot tell.
const char* ProgramFile();

}  // namespace systemcall
