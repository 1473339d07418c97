// Pictures and sound of the files FFmpeg's libraries open (video files, JPEG and other still
// pictures, MP3, AAC, ...). No message of those libraries ever reaches the user: every failure is
// answered with a reason of our own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/audio_input.h"
#include "tools/image_input.h"

struct MediaSelection {
    int AudioStream = 0;  // which sound stream, counting the file's sound streams from 0
    double Start = 0;     // seconds from the first picture (or, without pictures, the first sound)
    double Duration = -1; // seconds; below 0: to the end
};

// What a file with pictures holds, from reading its packets without decoding them.
struct MediaInfo {
    uint32_t Width = 0, Height = 0;
    bool Indexed = false;             // palettised or grey pictures
    std::vector<uint32_t> Durations;  // of each picture, in 10-microsecond units
    double FrameRate = 0;             // the stream's own rate, 0 when it gives none
    bool HasSound = false;
};

// Looks at a file's pictures. Answers false with a one-line reason.
bool ProbeMedia(const std::string& path, MediaInfo& info, std::string& error);

// Decodes a file's pictures one after another.
class MediaReader {
public:
    MediaReader();
    ~MediaReader();
    // threads: decoding threads (0: as the library likes).
    bool Open(const std::string& path, unsigned threads, std::string& error);
    // The next picture; false at the end (error empty) or on a failure (error says why).
    bool Next(Picture& picture, std::string& error);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Decodes a file's sound stream (sel.AudioStream) whole, with its rate and channels, the part
// that sel selects, time 0 being the file's first picture when it has pictures. Answers false
// with a one-line reason; sound.Channels stays 0 when the file is not one these libraries open.
bool ReadMediaSound(const std::string& path, const MediaSelection& sel, SoundSamples& sound, std::string& error);

// Scales a truecolour picture (red, green, blue bytes) with a good filter (Lanczos). Answers
// false when the sizes cannot be scaled.
bool ScaleRgb(const uint8_t* in, uint32_t width, uint32_t height, uint8_t* out, uint32_t newWidth,
              uint32_t newHeight);
