// Recordings of played sound: with QUAPLEX_RECORD=DIR, DIR/sound_K.wav receives the bytes a sound
// back end played for sound track K, in order. Every back end that records shares these files.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sound.h"

struct PlatformSoundRecording;

// The recording of a stream, started with the format of its first output; null when nothing is
// recorded (no QUAPLEX_RECORD, a stream beyond the recorded ones, or a file that cannot be made).
PlatformSoundRecording* PlatformRecordingFor(uint32_t stream, const PlatformPcmFormat& format);
// Appends played bytes (a null recording takes nothing).
void PlatformRecord(PlatformSoundRecording* recording, const uint8_t* bytes, uint32_t count);
// Brings one recording's header up to date (an output closing), or all of them (null).
void PlatformRecordingFlush(PlatformSoundRecording* recording);
// Finishes the recordings made so far and records into dir from now on (empty: stop recording).
void PlatformRecordTo(const std::string& dir);
