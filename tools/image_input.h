// Reading the pictures of a movie to be made: PNG (libpng), GIF (giflib) and BMP files, and
// through FFmpeg's libraries JPEG and the other still pictures and video files they read.
//
// Each file gives one picture, an animated GIF one per image, a video file one per frame. A picture is either indexed (8-bit
// indices into a palette of 8-bit red, green, blue, as the file has it) or truecolour (red,
// green, blue). Transparency is composited on black. Grey pictures come as indexed pictures
// with a grey ramp for palette, so that they need no quantisation.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct Picture {
    uint32_t Width = 0, Height = 0;
    bool Indexed = false;
    std::vector<uint8_t> Pixels;        // Width * Height indices, or Width * Height * 3 components
    std::array<uint8_t, 768> Palette{};  // indexed: entries the file does not have are black
};

// What a file holds, from a quick look (a GIF is decoded whole to count its images).
struct PictureInfo {
    uint32_t Width = 0, Height = 0;
    bool Indexed = false;  // every picture of the file is indexed
    uint32_t Count = 1;    // pictures in the file
    // How long each picture shows, in 10-microsecond units (animated GIFs and video files);
    // empty for pictures without timing of their own.
    std::vector<uint32_t> Durations;
    bool Video = false;     // pictures decoded one after another (MediaReader), not all at once
    double FrameRate = 0;   // a video's own frame rate, 0 when it has none
    bool HasSound = false;  // a video file with a sound stream
};

// Reads every picture of a file. Answers false with a one-line reason (without the file name).
bool ReadPictures(const std::string& path, std::vector<Picture>& out, std::string& error);

// Looks at a file's size, kind and picture count without decoding it where the format allows.
bool ProbePictures(const std::string& path, PictureInfo& info, std::string& error);

// Largest picture accepted (width and height each, and the pixel count), whatever the format.
inline constexpr uint32_t kMaxPictureSide = 16384;
inline constexpr uint64_t kMaxPicturePixels = 64ull << 20;
