// The sound driver slots: seven operations that one of the two drivers fills, and the helpers
// both drivers share.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/sound.h"

struct SoundTrack;

struct SoundDriver {
    bool (*OpenTrack)(SoundTrack* track, uint32_t movieFlags);
    void (*PauseTrack)(SoundTrack* track);
    bool (*ResumeTrack)(SoundTrack* track);
    uint32_t (*PlayedBytes)(SoundTrack* track);
    void (*ResetTrack)(SoundTrack* track);
    void (*CloseTrack)(SoundTrack* track);
    void (*ServiceSound)();
};

// Empty until a driver is selected; a selection fills all slots and nothing empties them.
extern SoundDriver SoundDriverSlots;
inline bool SoundDriverSelected() { return SoundDriverSlots.OpenTrack != nullptr; }
// Empties the slots again, for tests that select drivers in turn (no track may be open).
void ResetSoundDriverSlots();

// Held by the playing thread while it changes a track's ring or driver words outside delivery
// (pause, resume, reset, close) and by the drivers' operations; a service on a timer thread only
// tries it and gives way when it is taken.
std::recursive_mutex& SoundTrackLock();

// Copies count bytes out of the ring [ringStart, ringEnd) from read, continuing at ringStart
// when the end is reached; answers the new read position (ringStart when the copy ended
// exactly at the end).
uint8_t* CopyFromRing(uint8_t* destination, uint8_t* read, uint8_t* ringStart, uint8_t* ringEnd,
                      uint32_t count);

// The PCM format of a track.
PlatformPcmFormat TrackPcmFormat(const SoundTrack* track);

// n raised to the next multiple of 4096 (kept if already one), and at least 4096.
inline uint32_t RoundUpBlock(uint32_t n) {
    const uint32_t r = (n + 4095) & ~4095u;
    return r ? r : 4096;
}
