// Run-time loading of optional facilities. A facility that has no counterpart on this platform
// answers missing, and the caller takes its fall-back path.
#pragma once

struct PlatformModule;

PlatformModule* PlatformLoadModule(const char* name);
void* PlatformModuleSymbol(PlatformModule* module, const char* symbol);
void PlatformFreeModule(PlatformModule* module);

// Registers a built-in facility under a name (a back end that stands in for a system library).
void PlatformRegisterModule(const char* name, void* (*lookup)(const char* symbol));
