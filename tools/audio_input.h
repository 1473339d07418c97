// Reading a movie's sound tracks: sound files through libsndfile (WAV, AIFF, FLAC, Ogg, ...),
// anything else with sound through FFmpeg's libraries (MP3, AAC, the sound of video files).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

struct AudioOptions {
    uint32_t Bits = 0;  // 8 or 16; 0 keeps the file's depth (8-bit stays 8-bit, others become 16-bit)
    bool Mono = false;  // mix all channels down to one
    uint32_t Rate = 0;  // resample to this rate; 0 keeps the file's rate
};

struct AudioTrack {
    uint32_t Rate = 0;
    bool Stereo = false;
    bool Bits16 = false;
    // Interleaved samples: 8-bit unsigned, or 16-bit signed little-endian.
    std::vector<uint8_t> Pcm;
    // A conversion the track went through that the user should hear of ("24-bit sound stored as
    // 16-bit"), or empty.
    std::string Note;
    uint32_t FrameBytes() const { return (Stereo ? 2u : 1u) * (Bits16 ? 2u : 1u); }
    uint64_t Samples() const { return Pcm.size() / FrameBytes(); }
};

// Decoded sound before it becomes a track: interleaved 16-bit samples.
struct SoundSamples {
    uint32_t Rate = 0;
    uint32_t Channels = 0;
    bool Source8 = false;  // the file holds 8-bit samples (each sample a multiple of 256 here)
    std::vector<short> Samples;
    std::string Note;
    uint64_t Frames() const { return Channels ? Samples.size() / Channels : 0; }
};

// A sample at full scale +-1.0 as a 16-bit one: scaled by 32768, rounded to the nearest (halves
// upwards) and clipped, so that sound beyond full scale clips rather than wrapping.
inline short Sample16(double v) {
    if (!(v == v)) return 0;  // NaN
    const double s = std::floor(v * 32768.0 + 0.5);
    return short(s >= 32767.0 ? 32767 : s <= -32768.0 ? -32768 : int(s));
}

// Reads a whole sound file (libsndfile first, FFmpeg's libraries for what it does not read).
// Answers false with a one-line reason (without the file name).
bool ReadSoundFile(const std::string& path, SoundSamples& sound, std::string& error);

// Makes a track of decoded sound: channels mixed or checked, resampled, 8- or 16-bit. Files with
// more than two channels are refused unless Mono mixes them down.
bool MakeTrack(SoundSamples&& sound, const AudioOptions& options, AudioTrack& track, std::string& error);

// ReadSoundFile followed by MakeTrack.
bool ReadAudio(const std::string& path, const AudioOptions& options, AudioTrack& track, std::string& error);
