// The movie writer: turns pictures, palettes and sound into a QPX2 movie, losslessly.
//
// Input per frame: Width x Height 8-bit colour indices (rows top first, no padding), the palette
// as 256 x (red, green, blue) 6-bit components 0..63, and for each present track the PCM bytes
// of that frame. The writer
//   - codes every picture as a delta on the previous one, with runs of two-colour, full, skip
//     and solid blocks; frame 0 skips no block, since the player's buffer holds anything before
//     it (and a movie without ring frame comes back to frame 0 when it loops);
//   - builds the four value trees as length-limited Huffman codes from the movie's own values,
//     with escape leaves for the recent-value cache where they pay off, and leaves a free value
//     (a value no tree delivers): when the pictures use all 65536 values, blocks are recoded
//     (two-colour pairs swapped, other codings) to free one. Only pictures whose full blocks of
//     three or more colours need every value themselves cannot be written;
//   - writes palette chunks as keep / copy / new commands against the previous palette (frame 0
//     against the all-zero palette, which the player starts from and returns to when it loops);
//   - writes audio chunks raw or DPCM-compressed;
//   - with a ring frame, adds the frame that leads from the last frame's picture and palette
//     back to frame 0's, carrying frame 0's sound.
//
// Use MovieWriter to add frames one at a time (only the coded data is kept, not the pictures),
// or WriteMovie for a whole Movie at once. Nothing throws; failures answer false with a message.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quapenc {

inline constexpr uint32_t kTracks = 7;

// Block types as stored in the low two bits of a type word.
enum BlockType : uint8_t { kTwoColour = 0, kFull = 1, kSkip = 2, kSolid = 3 };

struct TrackFormat {
    bool Present = false;
    uint32_t Rate = 0;  // samples per second, 1 to 0xFFFFFF
    bool Stereo = false;
    bool Bits16 = false;      // 16-bit signed samples, else 8-bit unsigned
    bool Compressed = false;  // DPCM chunks, else raw
};

struct MovieFormat {
    uint32_t Width = 0;   // pixels; the picture is coded in whole 4 x 4 blocks, Width / 4 per row
    uint32_t Height = 0;  // stored lines; Height / 4 block rows (a remainder is not coded)
    int32_t FramePeriod = 0;  // > 0 ms per frame, < 0 minus the period in 10 us units, 0 untimed
    bool RingFrame = false;
    bool Interlaced = false;  // header flag bit 1
    bool Doubled = false;     // header flag bit 2
    TrackFormat Tracks[kTracks];
};

struct Frame {
    std::vector<uint8_t> Pixels;   // Width * Height colour indices
    std::vector<uint8_t> Palette;  // 768 components (6-bit); empty: the previous frame's palette
                                   // (for frame 0: all zero)
    std::vector<uint8_t> Audio[kTracks];  // PCM bytes of each present track for this frame
};

struct Movie {
    MovieFormat Format;
    std::vector<Frame> Frames;
};

// Knobs for tests that need particular codings. The defaults give the smallest movie the writer
// knows how to make. Every setting keeps the movie lossless.
struct WriterOptions {
    // Block types in order of preference; a block takes the first one that is valid for it (skip:
    // unchanged from the previous picture and not frame 0; solid: one colour; two-colour: at most
    // two colours). Full is valid for every block and is the fallback when none of these is.
    std::vector<BlockType> Preference = {kSkip, kSolid, kTwoColour, kFull};
    // Per-block choice, called with the stored frame index (the ring frame is Frames) and the
    // block number in raster order. Answer a BlockType, or -1 for the Preference rule; an answer
    // that is not valid for the block falls back to the Preference rule.
    std::function<int(uint32_t frame, uint32_t block)> ChooseBlock;
    // Longest run a type word may carry (1 to 2048; lengths above 59 are 128, 256, ... 2048).
    uint32_t MaxRun = 2048;
    // The last run of a frame may be coded longer than the blocks left, saving type words. A
    // frame's runs should add up to its blocks exactly, and players that record changes per run
    // need that, so this is only for testing decoders.
    bool RunOvershoot = false;
    // Escape leaves for the recent-value cache (only where they make the movie smaller).
    bool Escapes = true;
    // Longest Huffman code of the value trees and of all byte trees (8 to 32).
    uint32_t MaxCodeLength = 32;
    // Unused value trees are written absent (TreeSize 0). With this set they are written as
    // present single-leaf trees instead.
    bool KeepUnusedTrees = false;
    // Reuse of the previous value tree's byte tree (same kind, low or high): Auto when that is
    // smaller, Never, or Always whenever it holds every byte needed.
    enum class Reuse { Auto, Never, Always } ByteTreeReuse = Reuse::Auto;
    // A palette chunk in every stored frame, also when the palette did not change (frame 0 always
    // has one).
    bool PaletteEveryFrame = false;
    // A frame without PCM for a track gets a chunk without samples rather than no chunk: for a
    // compressed track one whose data-present bit is 0 (and unpacked length 0), for a raw track
    // the bare 4-byte length.
    bool EmptyAudioChunks = false;
    // Raw chunks hold a multiple of 4 bytes, compressed ones whole sample frames. With this set,
    // the bytes of a frame that do not fill a whole unit move on to the next frame's chunk and
    // the movie's last unit is completed with silence; without it such input is refused.
    bool CarryAudio = true;
    // Threads that code pictures and lay out frames (1: all on the caller's thread). The movie is
    // the same for every count; with more than one, ChooseBlock is called from several threads.
    unsigned Threads = 1;
};

// What the writer made, for tests and tools.
struct WriteReport {
    std::string Error;  // why the last call failed
    uint32_t StoredFrames = 0;
    uint16_t FreeValue = 0;
    struct Tree {
        bool Present = false;
        uint32_t Leaves = 0;        // escape leaves included
        uint32_t EscapeLeaves = 0;  // escapes that have a leaf
        uint16_t Escape[3] = {};
        bool OwnLowTree = false;    // a low-byte tree was stored for this tree (else reused)
        bool OwnHighTree = false;
        uint32_t LongestCode = 0;
        uint64_t Codes = 0;         // values coded from this tree
        uint64_t EscapeCodes = 0;   // of them through escape leaves
        uint64_t EscapeUse[3] = {}; // of them through escape leaf 1, 2, 3
    } Trees[4];
    uint64_t Blocks[4] = {};        // blocks coded per BlockType, all stored frames
    uint64_t RunIndexUse[64] = {};  // type words per run index
    uint32_t RecodedBlocks = 0;     // blocks recoded to leave a free value
    // Per stored frame: decompressed bytes of each track's chunk, -1 where the frame has none.
    std::vector<std::vector<int64_t>> AudioBytes;
    // Per stored frame: the frame's size and its type byte.
    std::vector<uint32_t> FrameSizes;
    std::vector<uint8_t> FrameTypes;
};

class MovieWriter {
public:
    MovieWriter();
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // Starts a movie. Answers false for a format that cannot be written: a picture smaller than
    // one block or of more than 2^29 pixels, a present track without a rate or with a rate above
    // 24 bits, or options out of range.
    bool Begin(const MovieFormat& format, const WriterOptions& options = {});
    // Codes one frame. Answers false for a frame whose pixels or palette have the wrong size, whose
    // palette holds a component above 63, that has audio for a track that is not present, or
    // whose audio is refused (see CarryAudio).
    bool AddFrame(const Frame& frame);
    // Adds the ring frame when asked, builds the trees and lays out the movie into out. Answers
    // false for a movie without frames, or one whose pictures need every 16-bit value in full
    // blocks so that no free value can be left.
    bool Finish(std::vector<uint8_t>& out);

    const WriteReport& Report() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Writes a whole movie. The report (optional) tells what was made, or why it failed.
bool WriteMovie(const Movie& movie, const WriterOptions& options, std::vector<uint8_t>& out,
                WriteReport* report = nullptr);
inline bool WriteMovie(const Movie& movie, std::vector<uint8_t>& out) {
    return WriteMovie(movie, WriterOptions{}, out);
}

// Writes movie bytes to a file, after prefix (a movie appended at an offset inside a larger file)
// and followed by suffix (trailing bytes are ignored by readers). Answers false when the file
// cannot be written.
bool WriteMovieFile(const std::string& path, const std::vector<uint8_t>& movie,
                    const std::vector<uint8_t>& prefix = {}, const std::vector<uint8_t>& suffix = {});

}  // namespace quapenc
