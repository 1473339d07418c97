/*
 * Holds the state and helpers that the sound drivers and the track code share. A selected driver
 * fills the slot table, and long operations reach its service through that table while a track is
 * open. One recursive lock serves all tracks, and CopyFromRing drains a ring for either driver.
 */
#include "audio/service.h"

#include <cstring>

#include "audio/driver.h"
#include "audio/track.h"
#include "movie/internal.h"

SoundDriver SoundDriverSlots = {};

void QuapServiceSound() {
    if (OpenTrackCount != 0 && SoundDriverSlots.ServiceSound) SoundDriverSlots.ServiceSound();
}

void ResetSoundDriverSlots() { SoundDriverSlots = SoundDriver{}; }

std::recursive_mutex& SoundTrackLock() {
    static std::recursive_mutex lock;
    return lock;
}

uint8_t* CopyFromRing(uint8_t* destination, uint8_t* read, uint8_t* ringStart, uint8_t* ringEnd,
                      uint32_t count) {
    const uint32_t before = static_cast<uint32_t>(ringEnd - read);
    if (count < before) {
        std::memcpy(destination, read, count);
        return read + count;
    }
    // With count equal to before, the second copy is empty and the answer is ringStart, never
    // ringEnd.
    std::memcpy(destination, read, before);
    std::memcpy(destination + before, ringStart, count - before);
    return ringStart + (count - before);
}

PlatformPcmFormat TrackPcmFormat(const SoundTrack* t) {
    PlatformPcmFormat f{};
    f.FormatTag = kPcmFormatTag;
    f.Channels = t->Stereo ? 2 : 1;
    f.SamplesPerSec = t->SampleRate;
    f.BitsPerSample = t->Is16Bit ? 16 : 8;
    f.BlockAlign = static_cast<uint16_t>(f.BitsPerSample / 8 * f.Channels);
    f.AvgBytesPerSec = f.Channels * f.BitsPerSample / 8 * t->SampleRate;
    return f;
}
