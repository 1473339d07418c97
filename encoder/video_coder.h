// The writer's video coding: block analysis, runs, and the coded-value stream of a frame.
//
// A frame is first turned into tokens: for each run, its type word followed by the values of
// its blocks (two-colour: colour pair, then mask; full: A and B of each line), all 16-bit. The
// tree a token belongs to follows from its place, so a frame's tokens are walked with the
// picture's block count. The trees are built from all frames' tokens; then the tokens become bits.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "encoder/writer.h"

namespace quapenc {

// Value trees in stored order.
enum : uint32_t { kTreeMonoMap = 0, kTreeMonoColour = 1, kTreeFullColour = 2, kTreeType = 3 };

// Blocks of a run index (0 to 63).
inline uint32_t RunLength(uint32_t index) { return index < 59 ? index + 1 : 128u << (index - 59); }

// Per-block result of the analysis: the block's code (type in bits 0-1, solid colour in bits
// 8-15) and its values (2 for two-colour, 8 for full, none otherwise) appended to a list.
struct BlockList {
    std::vector<uint16_t> Codes;
    std::vector<uint16_t> Values;
    void Clear() {
        Codes.clear();
        Values.clear();
    }
};

inline uint32_t ValuesOf(uint32_t type) { return type == kTwoColour ? 2 : type == kFull ? 8 : 0; }

struct VideoSettings {
    uint32_t Width = 0, Height = 0;  // pixels (stride of the pixel rows is Width)
    std::vector<BlockType> Preference;
    const std::function<int(uint32_t, uint32_t)>* ChooseBlock = nullptr;
    uint32_t MaxRun = 2048;
    bool RunOvershoot = false;

    uint32_t BlocksPerRow() const { return Width / 4; }
    uint32_t Blocks() const { return (Width / 4) * (Height / 4); }
};

// Chooses every block's type and data for picture against previous (null: the previous picture
// is unknown, as for frame 0, so no block may be skipped).
void AnalysePicture(const VideoSettings& settings, uint32_t frameIndex, const uint8_t* picture,
                    const uint8_t* previous, BlockList& out);

// Groups the blocks into runs and writes the tokens.
void BuildTokens(const VideoSettings& settings, const BlockList& blocks, std::vector<uint16_t>& tokens);

// Calls visit(tree, value) for each token of a frame in stream order; stops at the picture's
// last block.
template <typename Visit>
void WalkTokens(const std::vector<uint16_t>& tokens, uint32_t blocks, Visit&& visit) {
    size_t i = 0;
    uint32_t left = blocks;
    while (left > 0 && i < tokens.size()) {
        uint32_t word = tokens[i++];
        visit(kTreeType, word);
        uint32_t type = word & 3;
        uint32_t n = RunLength((word >> 2) & 63);
        if (n > left) n = left;
        left -= n;
        if (type == kTwoColour) {
            for (uint32_t b = 0; b < n; ++b, i += 2) {
                visit(kTreeMonoColour, tokens[i]);
                visit(kTreeMonoMap, tokens[i + 1]);
            }
        } else if (type == kFull) {
            for (uint32_t b = 0; b < 8 * n; ++b, ++i) visit(kTreeFullColour, tokens[i]);
        }
    }
}

// Turns a frame's tokens back into its blocks.
void TokensToBlocks(const std::vector<uint16_t>& tokens, uint32_t blocks, BlockList& out);

// The 16 pixels (rows top first) of a coded block; false for a skip block.
bool BlockPixels(uint32_t code, const uint16_t* values, uint8_t pixels[16]);

// Codes 16 pixels as the given type if that is possible without the value avoid (solid and
// two-colour need the colours; two-colour tries both orders of the pair). Appends the values.
bool CodeBlockAvoiding(const uint8_t pixels[16], uint32_t type, uint32_t avoid, uint16_t& code,
                       std::vector<uint16_t>& values);

}  // namespace quapenc
