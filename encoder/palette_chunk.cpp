/*
 * Turns a palette change into the cheapest sequence of keep, copy and new-entry commands. A table
 * of matching runs feeds a cost pass from entry 255 back to 0, and a forward pass then emits the
 * commands chosen there. Copies refer to the old palette, not to entries already replaced.
 */
#include <algorithm>
#include <cstring>

#include "encoder/chunks.h"

namespace quapenc {

namespace {

inline bool SameEntry(const uint8_t* a, uint32_t i, const uint8_t* b, uint32_t j) {
    return a[3 * i] == b[3 * j] && a[3 * i + 1] == b[3 * j + 1] && a[3 * i + 2] == b[3 * j + 2];
}

}  // namespace

std::vector<uint8_t> EncodePaletteChunk(const uint8_t* oldPalette, const uint8_t* newPalette) {
    // match[i][s]: how many entries from new entry i on equal old entries from s on.
    static thread_local uint16_t match[257][257];
    for (uint32_t s = 0; s <= 256; ++s) match[256][s] = 0;
    // Both indices run downwards because a cell extends the one diagonally after it. The zeros in
    // row 256 and column 256 end a run at the palette's end.
    for (uint32_t i = 256; i-- > 0;) {
        match[i][256] = 0;
        for (uint32_t s = 256; s-- > 0;)
            match[i][s] = SameEntry(newPalette, i, oldPalette, s) ? uint16_t(match[i + 1][s + 1] + 1) : 0;
    }

    // Fewest bytes for entries i..255, and the command that starts there.
    enum : uint8_t { kKeep, kCopy, kNew };
    uint32_t cost[257];
    uint8_t kind[256];
    uint16_t count[256];
    uint16_t source[256];
    cost[256] = 0;
    for (uint32_t i = 256; i-- > 0;) {
        uint32_t best = 3 + cost[i + 1];
        uint8_t bestKind = kNew;
        uint16_t bestCount = 1, bestSource = 0;
        // Keeping needs equal positions, hence the diagonal. The command holds count - 1 in seven
        // bits, so 128 is the limit.
        uint32_t keep = std::min<uint32_t>(match[i][i], 128);
        for (uint32_t n = keep; n >= 1; --n)
            if (1 + cost[i + n] < best || (1 + cost[i + n] == best && bestKind != kKeep)) {
                best = 1 + cost[i + n];
                bestKind = kKeep;
                bestCount = uint16_t(n);
            }
        // Every copy of length n costs the same whatever its source: find the longest reach.
        uint32_t reach = 0, from = 0;
        for (uint32_t s = 0; s < 256; ++s)
            if (match[i][s] > reach) {
                reach = match[i][s];
                from = s;
            }
        reach = std::min<uint32_t>(reach, 64);
        for (uint32_t n = reach; n >= 1; --n)
            if (2 + cost[i + n] < best) {
                best = 2 + cost[i + n];
                bestKind = kCopy;
                bestCount = uint16_t(n);
                bestSource = uint16_t(from);
            }
        cost[i] = best;
        kind[i] = bestKind;
        count[i] = bestCount;
        source[i] = bestSource;
    }

    std::vector<uint8_t> chunk(1, 0);
    for (uint32_t i = 0; i < 256;) {
        switch (kind[i]) {
            case kKeep: chunk.push_back(uint8_t(0x80 | (count[i] - 1))); break;
            case kCopy:
                chunk.push_back(uint8_t(0x40 | (count[i] - 1)));
                chunk.push_back(uint8_t(source[i]));
                break;
            default:
                // The first component must stay below 0x40, or its byte would read as a copy or
                // keep command.
                chunk.push_back(newPalette[3 * i]);
                chunk.push_back(newPalette[3 * i + 1]);
                chunk.push_back(newPalette[3 * i + 2]);
                break;
        }
        i += count[i];
    }
    while (chunk.size() % 4) chunk.push_back(0);
    // The size counts four-byte units, this byte and the padding included: 256 new entries take 1
    // + 768 = 769 bytes, padded to 772, which stores 193.
    chunk[0] = uint8_t(chunk.size() / 4);
    return chunk;
}

}  // namespace quapenc
