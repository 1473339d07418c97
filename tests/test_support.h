// Small helpers for tests: a bit writer mirroring the reader, a raw movie builder that lays out
// header, tables, trees and frames byte by byte, and temporary files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "movie/quap.h"
#include "tests/global_state.h"

namespace testsupport {

// Writes bits least significant first into little-endian 32-bit words.
struct Bits {
    std::vector<uint8_t> bytes;
    uint64_t bitCount = 0;
    void Put(uint32_t value, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            if (bitCount % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(1u << (bitCount % 8));
            ++bitCount;
        }
    }
    void Bit(uint32_t b) { Put(b, 1); }
    // Pads with zero bits to a whole 32-bit word.
    std::vector<uint8_t> Words() const {
        std::vector<uint8_t> out = bytes;
        while (out.size() % 4) out.push_back(0);
        return out;
    }
};

// A byte tree given as nested preorder: each leaf is written "0 value", internal "1".
// Writes a complete tree whose leaves are the given values, balanced, then the end bit.
inline void PutBalancedByteTree(Bits& b, const std::vector<uint8_t>& leaves, size_t lo, size_t hi) {
    if (hi - lo == 1) {
        b.Bit(0);
        b.Put(leaves[lo], 8);
        return;
    }
    b.Bit(1);
    size_t mid = lo + (hi - lo) / 2;
    PutBalancedByteTree(b, leaves, lo, mid);
    PutBalancedByteTree(b, leaves, mid, hi);
}
inline void PutByteTree(Bits& b, const std::vector<uint8_t>& leaves) {
    PutBalancedByteTree(b, leaves, 0, leaves.size());
    b.Bit(0);
}

struct RawMovie {
    uint32_t width = 16, height = 8;
    int32_t framePeriod = 40;
    uint32_t headerFlags = 0;
    uint32_t audioSize[7] = {};
    uint32_t treeSize[4] = {};
    uint32_t trackDesc[7] = {};
    std::vector<uint8_t> trees = {0, 0, 0, 0};  // four absent trees
    std::vector<std::vector<uint8_t>> frames;   // stored frames (ring frame included)
    std::vector<uint8_t> types;                 // one per stored frame
    uint32_t frameCount() const {
        return static_cast<uint32_t>(frames.size()) - (headerFlags & 1);
    }
};

inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline std::vector<uint8_t> Build(const RawMovie& m) {
    std::vector<uint8_t> out = {'Q', 'P', 'X', '2'};
    Put32(out, m.width);
    Put32(out, m.height);
    Put32(out, m.frameCount());
    Put32(out, static_cast<uint32_t>(m.framePeriod));
    Put32(out, m.headerFlags);
    for (uint32_t v : m.audioSize) Put32(out, v);
    Put32(out, static_cast<uint32_t>(m.trees.size()));
    for (uint32_t v : m.treeSize) Put32(out, v);
    for (uint32_t v : m.trackDesc) Put32(out, v);
    Put32(out, 0);
    for (const auto& f : m.frames) Put32(out, static_cast<uint32_t>(f.size()));
    for (size_t i = 0; i < m.frames.size(); ++i) out.push_back(i < m.types.size() ? m.types[i] : 0);
    out.insert(out.end(), m.trees.begin(), m.trees.end());
    for (const auto& f : m.frames) out.insert(out.end(), f.begin(), f.end());
    return out;
}

// A frame of n bytes filled with a marker byte (a video chunk that nothing decodes here).
inline std::vector<uint8_t> Filler(size_t n, uint8_t marker) { return std::vector<uint8_t>(n, marker); }

// A path in the temporary folder that carries the process id, so that suites running at the
// same time (Release and sanitizer builds) never share a file.
inline std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "quap_" + std::to_string(::getpid()) + "_" + name;
}

// A temporary file that is removed again.
struct TempFile {
    std::string path;
    explicit TempFile(const std::vector<uint8_t>& bytes, const std::string& name = "movie.qpx") {
        static int counter = 0;
        path = ::testing::TempDir() + "quap_" + std::to_string(::getpid()) + "_" +
               std::to_string(counter++) + "_" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    ~TempFile() { std::remove(path.c_str()); }
};

// Opens a movie from bytes written to a temporary file, closes it at the end.
struct OpenMovie {
    TempFile file;
    Quap* movie;
    OpenMovie(const std::vector<uint8_t>& bytes, uint32_t flags)
        : file(bytes), movie(QuapOpen(file.path.c_str(), flags, -1)) {}
    ~OpenMovie() { QuapClose(movie); }
    SoundTrack* Track(uint32_t k) const { return movie->Tracks[k]; }
};

// Drives the library's clock: every reading advances it by step milliseconds. The clock source
// in use before is put back at the end.
struct DrivenClock {
    GlobalState saved;
    uint32_t now = 1000;
    uint32_t step = 0;
    explicit DrivenClock(uint32_t start = 1000);
};

// Captures the library's debug output with the debug switch on; the switch and the capture in
// use before are put back at the end.
struct DebugCapture {
    GlobalState saved;
    std::string text;
    DebugCapture();
};

}  // namespace testsupport
