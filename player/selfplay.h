// The SELFPLAY field: a copy of the player with a movie appended to its program file names that
// movie, and its switches, here.
#pragma once

#include <cstdint>

#include "player/selfplay_field.h"
#include "player/settings.h"

// Laid out in the program's initialised data exactly so: the 8 marker bytes, the 208-byte
// zero-terminated field, the 8 end-marker bytes. A tool finds the markers in the program file
// and writes ":<offset> <switches>" into the field. Empty (first byte 0) in a plain player.
struct SelfPlayBlock {
    char Start[8];
    char Field[kSelfPlayFieldSize];
    char End[8];
};
extern SelfPlayBlock SelfPlay;

// Bytes the list buffer of ParseStartupSwitches needs for this switch text and these names.
uint32_t StartupListSize(const char* switches, const char* names);

// Parses the SELFPLAY field's switches (when the field is filled), then the command line's
// switch text on top of them, and builds the list of movies: the field's remaining text (the
// appended movie), what remains of the switch text, then the names. Answers false when either
// parse fails (the usage message has been shown) or when the list buffer is smaller than
// StartupListSize.
bool ParseStartupSwitches(PlayerSettings* settings, const char* switches, const char* names,
                          char* list, uint32_t listSize);
