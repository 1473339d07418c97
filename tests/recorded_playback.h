// What a recorded playback shows, against the movie that was played: the frame presented at
// each present (frames.tsv) and the recorded pictures that differ from those frames.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "encoder/test_movies.h"
#include "tests/recorded_media.h"

namespace recorded {

// folder + name, with one separator between them.
inline std::string InFolder(const std::string& folder, const char* name) {
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') return folder + "/" + name;
    return folder + name;
}

// The movie frame shown at each present, in present order.
inline std::vector<uint32_t> RecordedFrames(const std::string& folder) {
    std::ifstream in(InFolder(folder, "frames.tsv"));
    std::string header;
    std::getline(in, header);
    std::vector<uint32_t> frames;
    uint32_t present, frame, clock;
    long long played;
    while (in >> present >> frame >> clock >> played) frames.push_back(frame);
    return frames;
}

// Recorded pictures unlike the movie's frame they were presented for (the movie is whole 4 x 4
// blocks and a screen of more than 16 bits per pixel shows the movie's colours exactly).
inline uint32_t PicturesUnlikeTheMovie(const std::string& folder, const quapenc::Movie& movie,
                                       const std::vector<uint32_t>& frames) {
    const std::vector<quapenc::ExpectedFrame> expected = quapenc::ExpectedFrames(movie);
    const uint32_t width = movie.Format.Width, height = movie.Format.Height;
    uint32_t unlike = 0;
    for (size_t n = 0; n < frames.size(); ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05u.png", unsigned(n));
        const RgbPng png = ReadRgbPng(InFolder(folder, name));
        if (png.Width != width || png.Height != height || frames[n] >= expected.size()) {
            ++unlike;
            continue;
        }
        const quapenc::ExpectedFrame& e = expected[frames[n]];
        bool same = true;
        for (uint32_t i = 0; i < width * height && same; ++i)
            same = std::memcmp(&png.Rgb[i * 3], &e.Palette[e.Picture[i] * 3], 3) == 0;
        unlike += same ? 0 : 1;
    }
    return unlike;
}

}  // namespace recorded
