// Run-time loading of optional facilities. A facility that has no counterpart on this platform
// answers missing, and the caller takes its fall-back path.
#pragma once

struct PlatformModule;

// A registered stand-in of that name if there is one (one registered without a lookup answers
// missing), else the system's library (on Windows LoadLibraryA, with the system's error box
// for a missing file switched off; elsewhere none).
PlatformModule* PlatformLoadModule(const char* name);
// The registered stand-ins only.
PlatformModule* PlatformLoadRegisteredModule(const char* name);
// The system's library only, even when a stand-in of that name is registered (for back ends
// that wrap the system's own library).
PlatformModule* PlatformLoadSystemModule(const char* name);
// The entry of that name, or null when the module lacks it.
void* PlatformModuleSymbol(PlatformModule* module, const char* symbol);
// Ends the caller's use: a system library is freed, a stand-in lives on.
void PlatformFreeModule(PlatformModule* module);

// Registers a built-in facility under a name (a back end that stands in for a system library).
void PlatformRegisterModule(const char* name, void* (*lookup)(const char* symbol));
