// Run-time libraries on Windows: LoadLibraryA, GetProcAddress, FreeLibrary.
#include <windows.h>

#include <cstdint>

#include "platform/system.h"

namespace systemcall {

void* LoadSystemLibrary(const char* name) {
    // A missing library is an answer: no system box asks the user to insert a disk.
    const UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(name);
    SetErrorMode(previous);
    // Handles below 32 are error codes.
    if (reinterpret_cast<uintptr_t>(module) < 32) return nullptr;
    return module;
}

void* SystemSymbol(void* library, const char* symbol) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), symbol));
}

void FreeSystemLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace systemcall
