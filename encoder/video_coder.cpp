/*
 * Converts pictures to 4 x 4 block codes with 16-bit values, and those to a token stream and back.
 * AnalysePicture fills a BlockList in raster order, BuildTokens folds equal neighbouring codes
 * into runs, and TokensToBlocks undoes that. Values carry no block index, so they must be consumed
 * in exactly the order of the codes. BlockPixels and CodeBlockAvoiding work on single blocks and
 * share the same value layout.
 */
#include "encoder/video_coder.h"

#include <cstring>

namespace quapenc {

namespace {

// Assembled byte by byte so that the leftmost pixel is the low byte on every host; the masks and
// pixel pairs below depend on that.
inline uint32_t Load32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// 0x80 in every byte of x that is zero, 0 in the others (exact, no borrow between bytes).
inline uint32_t ZeroBytes(uint32_t x) {
    // The addition sets a byte's top bit when any of its low seven bits is set, and x supplies the
    // top bit itself. The largest sum is 0x7F + 0x7F = 0xFE, so nothing carries into the next
    // byte.
    uint32_t t = (x & 0x7F7F7F7Fu) + 0x7F7F7F7Fu;
    return ~(t | x | 0x7F7F7F7Fu);
}

// The four 0x80 flags of ZeroBytes as bits 0 to 3 (byte 0 -> bit 0).
inline uint32_t FlagNibble(uint32_t flags) { return ((flags >> 7) * 0x10204080u) >> 28; }

inline uint32_t Splat(uint32_t c) { return c * 0x01010101u; }

// Type word run indices for each length 1..2048 that a run can name exactly, else 0xFF.
struct RunTable {
    uint8_t index[2049];
    RunTable() {
        std::memset(index, 0xFF, sizeof index);
        for (uint32_t i = 0; i < 64; ++i) index[RunLength(i)] = uint8_t(i);
    }
};
const RunTable kRuns;

// The run length to take for a run of left blocks: the longest allowed one that fits, or, for the
// frame's last run when overshooting is allowed, the shortest allowed one that covers it all.
inline uint32_t PickRun(uint32_t left, bool last, const VideoSettings& s) {
    uint32_t cap = s.MaxRun < 1 ? 1 : s.MaxRun > 2048 ? 2048 : s.MaxRun;
    // Relies on RunLength giving every length from 1 to 59, because BuildTokens looks the result
    // up in kRuns without testing for 0xFF.
    if (left <= 59 && left <= cap) return left;  // exact
    if (last && s.RunOvershoot) {
        // Stopping at the first length above cap needs RunLength to rise with i. When no allowed
        // length covers the run, the loop below splits it instead.
        for (uint32_t i = 0; i < 64; ++i) {
            uint32_t n = RunLength(i);
            if (n > cap) break;
            if (n >= left) return n;
        }
    }
    for (uint32_t i = 64; i-- > 0;) {
        uint32_t n = RunLength(i);
        if (n <= cap && n <= left) return n;
    }
    return 1;
}

}  // namespace

// A null previous means no block can be skipped. Rows below the last whole block are not coded.
void AnalysePicture(const VideoSettings& s, uint32_t frameIndex, const uint8_t* picture,
                    const uint8_t* previous, BlockList& out) {
    out.Clear();
    const uint32_t bw = s.BlocksPerRow(), bh = s.Height / 4, stride = s.Width;
    out.Codes.resize(size_t(bw) * bh);
    // A full block has the most values, eight, so the appends below never reallocate.
    out.Values.reserve(size_t(bw) * bh * 8);
    uint16_t* codes = out.Codes.data();
    const bool callback = s.ChooseBlock && *s.ChooseBlock;
    uint32_t block = 0;
    for (uint32_t by = 0; by < bh; ++by) {
        for (uint32_t bx = 0; bx < bw; ++bx, ++block) {
            const uint8_t* p = picture + size_t(by) * 4 * stride + bx * 4;
            uint32_t r[4] = {Load32(p), Load32(p + stride), Load32(p + 2 * stride), Load32(p + 3 * stride)};
            bool unchanged = false;
            if (previous) {
                const uint8_t* q = previous + size_t(by) * 4 * stride + bx * 4;
                unchanged = r[0] == Load32(q) && r[1] == Load32(q + stride) &&
                            r[2] == Load32(q + 2 * stride) && r[3] == Load32(q + 3 * stride);
            }
            const uint32_t a = r[0] & 0xFF, A = Splat(a);
            uint32_t eqA[4], allA = 0x80808080u;
            for (int i = 0; i < 4; ++i) {
                eqA[i] = ZeroBytes(r[i] ^ A);
                allA &= eqA[i];
            }
            const bool uniform = allA == 0x80808080u;
            // A uniform block also qualifies as two-colour, with b equal to a and an empty mask.
            bool twoColours = uniform;
            uint32_t b = a;
            if (!uniform) {
                // The first pixel that is not colour a gives the second colour.
                for (int i = 0; i < 4; ++i) {
                    // Flags the pixels that differ from a. The lowest flag sits at bit 7, 15, 23
                    // or 31, and clearing its low three bits gives the byte's shift: 15 becomes 8,
                    // which is pixel 1.
                    uint32_t other = ~eqA[i] & 0x80808080u;
                    if (other) {
                        b = (r[i] >> (__builtin_ctz(other) & ~7u)) & 0xFF;
                        break;
                    }
                }
                const uint32_t B = Splat(b);
                uint32_t both = 0x80808080u;
                for (int i = 0; i < 4; ++i) both &= eqA[i] | ZeroBytes(r[i] ^ B);
                twoColours = both == 0x80808080u;
            }

            auto valid = [&](int t) {
                switch (t) {
                    case kSkip: return unchanged;
                    case kSolid: return uniform;
                    case kTwoColour: return twoColours;
                    case kFull: return true;
                    default: return false;
                }
            };
            int type = -1;
            if (callback) {
                int t = (*s.ChooseBlock)(frameIndex, block);
                // An answer that is out of range or does not fit the pixels is dropped, and the
                // preference list decides.
                if (t >= 0 && t <= 3 && valid(t)) type = t;
            }
            if (type < 0) {
                // Full fits any block, so it remains the choice when nothing in the list is valid.
                type = kFull;
                for (BlockType t : s.Preference)
                    if (valid(t)) {
                        type = t;
                        break;
                    }
            }

            switch (type) {
                case kSkip: codes[block] = kSkip; break;
                // Bits 2 to 7 stay clear for the run index. With the colour in the high byte,
                // solid blocks of different colours do not join into one run.
                case kSolid: codes[block] = uint16_t(kSolid | a << 8); break;
                case kTwoColour: {
                    codes[block] = kTwoColour;
                    uint32_t maskA = FlagNibble(eqA[0]) | FlagNibble(eqA[1]) << 4 | FlagNibble(eqA[2]) << 8 |
                                     FlagNibble(eqA[3]) << 12;
                    // The pair holds the lower colour in its low byte; mask bits mark the higher.
                    uint32_t lo = a < b ? a : b, hi = a < b ? b : a;
                    // maskA marks the pixels of colour a, so it is inverted when a is the lower
                    // colour. A block of 7s whose first pixel is 9 gives the pair 0x0907 and the
                    // mask 0x0001.
                    uint32_t mask = uniform ? 0 : (a == hi ? maskA : ~maskA & 0xFFFF);
                    out.Values.push_back(uint16_t(lo | hi << 8));
                    out.Values.push_back(uint16_t(mask));
                    break;
                }
                default:
                    codes[block] = kFull;
                    for (int i = 0; i < 4; ++i) {
                        out.Values.push_back(uint16_t(r[i] >> 16));  // A: columns 2 and 3
                        out.Values.push_back(uint16_t(r[i]));        // B: columns 0 and 1
                    }
                    break;
            }
        }
    }
}

void BuildTokens(const VideoSettings& s, const BlockList& blocks, std::vector<uint16_t>& tokens) {
    tokens.clear();
    tokens.reserve(blocks.Values.size() + blocks.Codes.size() / 4 + 16);
    const uint16_t* codes = blocks.Codes.data();
    const uint16_t* values = blocks.Values.data();
    const size_t total = blocks.Codes.size();
    size_t b = 0;
    while (b < total) {
        const uint16_t code = codes[b];
        size_t end = b + 1;
        while (end < total && codes[end] == code) ++end;
        const uint32_t per = ValuesOf(code & 3);
        uint32_t left = uint32_t(end - b);
        // Only the frame's final run may overshoot, as no later block could be overwritten by the
        // excess.
        const bool last = end == total;
        while (left > 0) {
            uint32_t n = PickRun(left, last, s);
            // The word holds the type in bits 0 and 1, the run index in bits 2 to 7 and a solid
            // block's colour above them.
            tokens.push_back(uint16_t((code & 0xFF03) | kRuns.index[n] << 2));
            // An overshooting run names more blocks than exist, but only the real ones bring
            // values.
            uint32_t used = n < left ? n : left;
            tokens.insert(tokens.end(), values, values + size_t(used) * per);
            values += size_t(used) * per;
            left -= used;
        }
        b = end;
    }
}

void TokensToBlocks(const std::vector<uint16_t>& tokens, uint32_t blocks, BlockList& out) {
    out.Clear();
    size_t i = 0;
    uint32_t left = blocks;
    while (left > 0 && i < tokens.size()) {
        uint32_t word = tokens[i++];
        uint32_t type = word & 3;
        uint32_t n = RunLength((word >> 2) & 63);
        // Cuts an overshooting last run back to the picture, matching the values that BuildTokens
        // wrote.
        if (n > left) n = left;
        left -= n;
        uint32_t per = ValuesOf(type);
        for (uint32_t k = 0; k < n; ++k) {
            // The run index is removed so that the codes compare equal to those of AnalysePicture.
            out.Codes.push_back(uint16_t(type == kSolid ? (word & 0xFF03) : type));
            out.Values.insert(out.Values.end(), tokens.begin() + i, tokens.begin() + i + per);
            i += per;
        }
    }
}

// Answers false for a skip block and leaves pixels untouched, since its code holds no picture
// data.
bool BlockPixels(uint32_t code, const uint16_t* values, uint8_t pixels[16]) {
    switch (code & 3) {
        case kSolid: std::memset(pixels, code >> 8, 16); return true;
        case kTwoColour:
            for (int i = 0; i < 16; ++i) pixels[i] = uint8_t((values[1] >> i) & 1 ? values[0] >> 8 : values[0]);
            return true;
        case kFull:
            for (int r = 0; r < 4; ++r) {
                // The right half of each row comes first in the values, as AnalysePicture stores
                // it.
                uint32_t A = values[2 * r], B = values[2 * r + 1];
                pixels[4 * r] = uint8_t(B);
                pixels[4 * r + 1] = uint8_t(B >> 8);
                pixels[4 * r + 2] = uint8_t(A);
                pixels[4 * r + 3] = uint8_t(A >> 8);
            }
            return true;
        default: return false;
    }
}

// Appends the block's values only if none equals avoid; the code word itself is not compared. On
// false, code and values are unchanged.
bool CodeBlockAvoiding(const uint8_t pixels[16], uint32_t type, uint32_t avoid, uint16_t& code,
                       std::vector<uint16_t>& values) {
    const uint32_t a = pixels[0];
    uint32_t b = a;
    bool uniform = true, two = true;
    for (int i = 1; i < 16; ++i) {
        if (pixels[i] == a) continue;
        // The first pixel unlike a fixes b; a later one that is neither rules out two colours.
        if (uniform) {
            uniform = false;
            b = pixels[i];
        } else if (pixels[i] != b) {
            two = false;
        }
    }
    switch (type) {
        case kSolid:
            if (!uniform) return false;
            code = uint16_t(kSolid | a << 8);
            return true;
        case kTwoColour: {
            if (!two) return false;
            uint32_t mask = 0;
            for (int i = 0; i < 16; ++i) mask |= uint32_t(pixels[i] == b && !uniform) << i;
            // (a, b, mask) and (b, a, ~mask) draw the same block.
            uint32_t pair[2] = {a | b << 8, b | a << 8};
            uint32_t masks[2] = {mask, ~mask & 0xFFFF};
            // With a = 1, b = 2 and mask 0x00F0, the first form is 0x0201, 0x00F0. If avoid is
            // 0x0201, the swapped form 0x0102, 0xFF0F is taken. A uniform block has the same pair
            // both ways, so swapping changes only its mask.
            for (int k = 0; k < 2; ++k)
                if (pair[k] != avoid && masks[k] != avoid) {
                    code = kTwoColour;
                    values.push_back(uint16_t(pair[k]));
                    values.push_back(uint16_t(masks[k]));
                    return true;
                }
            return false;
        }
        case kFull: {
            uint16_t v[8];
            for (int r = 0; r < 4; ++r) {
                v[2 * r] = uint16_t(pixels[4 * r + 2] | pixels[4 * r + 3] << 8);
                v[2 * r + 1] = uint16_t(pixels[4 * r] | pixels[4 * r + 1] << 8);
            }
            // Full values have no second form, so one match fails the block before anything is
            // appended.
            for (uint16_t x : v)
                if (x == avoid) return false;
            code = kFull;
            values.insert(values.end(), v, v + 8);
            return true;
        }
        default: return false;
    }
}

}  // namespace quapenc
