// A small movie of one raw sound track for tests of real sound outputs: 8-bit mono at 11025 Hz,
// 441 bytes a frame at 40 ms a frame, never the silence value 0x80; frame 0 carries three frames
// ahead.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tests/test_support.h"

namespace testsupport {

// The PCM of frame f.
inline std::vector<uint8_t> SoundMoviePcm(uint32_t f) {
    std::vector<uint8_t> pcm(f == 0 ? 3 * 441 : 441);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = uint8_t(0x10 + (f * 31 + i * 7) % 0x60);
    return pcm;
}

// The movie of frames frames, laid out byte by byte rather than by the writer: the writer's
// palette coder keeps a large per-thread table, and a program holding one cannot start SDL's
// audio thread (its stack is too small for it).
inline std::unique_ptr<TempFile> WriteSoundMovie(uint32_t frames) {
    RawMovie m;
    m.framePeriod = 40;
    m.trackDesc[0] = kTrackPresent | 11025;
    m.audioSize[0] = 441;
    for (uint32_t f = 0; f < frames; ++f) {
        auto pcm = SoundMoviePcm(f);
        // Raw chunks hold whole 4-byte units: silence pads them, the last one is cut.
        pcm.resize(f + 1 < frames ? (pcm.size() + 3) & ~size_t(3) : pcm.size() & ~size_t(3), 0x80);
        std::vector<uint8_t> frame;
        Put32(frame, uint32_t(pcm.size() + 4));
        frame.insert(frame.end(), pcm.begin(), pcm.end());
        frame.push_back(0);
        m.frames.push_back(frame);
        m.types.push_back(2);
    }
    return std::make_unique<TempFile>(Build(m));
}

}  // namespace testsupport
