// Near-enough blocks: with a tolerance N, a 4 x 4 block whose every pixel stays within N
// (squared distance of the shown red, green, blue) of its exact colour is redrawn as unchanged
// from the previous picture, as one colour, or as two colours, whichever comes first in that
// order; such blocks code much smaller. A tolerance of 0 changes nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/quantise.h"

class BlockTolerance {
public:
    explicit BlockTolerance(uint32_t tolerance) : tolerance_(tolerance) {}

    // Adjusts picture (width x height indices, both multiples of 4) shown with palette, against
    // the previous picture as shown (null for the first frame). Counts the blocks it changed.
    void Apply(std::vector<uint8_t>& picture, const std::vector<uint8_t>* previous, const Palette6& palette,
               uint32_t width, uint32_t height);

    uint64_t ChangedBlocks() const { return changed_; }

private:
    void Distances(const Palette6& palette);

    uint32_t tolerance_;
    uint64_t changed_ = 0;
    bool haveTable_ = false;
    Palette6 tablePalette_{};
    std::vector<uint32_t> distance_;  // 256 x 256 squared distances of the shown colours
};
