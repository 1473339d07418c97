// The user's profile: integer values by section and key, from an INI file.
#pragma once

#include <cstdint>

// Path of the profile: $QUAPLEX_PROFILE, else on Windows "WIN.INI" (the system's profile, read
// with GetProfileIntA), elsewhere $XDG_CONFIG_HOME/quaplex/win.ini, else
// ~/.config/quaplex/win.ini.
const char* PlatformProfilePath();
// Answers the integer value of key in section, or fallback when file, section or key is absent.
int32_t PlatformProfileInt(const char* section, const char* key, int32_t fallback);
