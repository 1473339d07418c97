// The player: its start-up, and the playback of its list of movies one after another.
#pragma once

#include <cstdint>

#include "player/settings.h"

struct Quap;

// The player's version and notice, shown in its report to a front-end window and in its
// information box.
inline constexpr char kPlayerName[] = "QuapPlay";
inline constexpr char kPlayerVersion[] = "3.2i";

// Start-up: the arrow cursor, the front-end window of /# and its handshake, RunPlayer, and the
// report to a front-end window that is still there. argv[1..] are the program's argument words.
// Answers the program's exit status (0).
int PlayerStartup(int argc, const char* const* argv);

// Plays the movies: the SELFPLAY field and the switch text are parsed into settings (which hold
// what start-up set, the front-end window), then every movie of the list is opened, shown frame
// by frame with its sound, and closed, looping as the switches say; at the end the display is
// closed and the summary or the information box is shown. informationBox false leaves the
// information box out (a front-end window answered the handshake).
void RunPlayer(PlayerSettings* settings, const char* switches, const char* names,
               bool informationBox);

// Observers of playback, for recording and for tests that script keys and focus. Presented runs
// after every present of a frame (presentNumber counts from 0 over the whole run); Waiting runs
// on every round of the wait before it yields. Either may be null.
struct PlayerObserver {
    void (*Presented)(void* context, Quap* movie, uint32_t presentNumber);
    void (*Waiting)(void* context, Quap* movie);
    void* Context;
};
// Installs an observer (null removes it); the recorder of QUAPLEX_RECORD runs besides it.
void SetPlayerObserver(const PlayerObserver* observer);

// What the last RunPlayer did, for tests: how many movies it opened and closed.
struct PlayerCounts {
    uint32_t Opened;
    uint32_t Closed;
};
PlayerCounts LastPlayerCounts();
