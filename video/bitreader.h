// The bit reader shared by the tree unpacking and the audio decoder.
//
// A stream is read as consecutive little-endian 32-bit words, each from its least significant
// bit upwards. The reader never loads outside [start, end): a load that would pass the end takes
// zeros for the missing bytes and marks the reader as overrun, so a stream that ends too early
// is told apart from a complete one by the caller.
#pragma once

#include <cstdint>
#include <cstring>

struct BitReader {
    const uint8_t* next = nullptr;  // next byte to load
    const uint8_t* end = nullptr;   // end of the readable bytes
    uint32_t buffer = 0;            // unread bits, lowest first; bits above them are zero
    uint32_t count = 0;             // number of unread bits in buffer
    bool overrun = false;           // a load went past end

    void Start(const uint8_t* start, const uint8_t* limit) {
        next = start;
        end = limit;
        buffer = 0;
        count = 0;
        overrun = false;
    }

    uint32_t LoadWord() {
        uint32_t word = 0;
        if (end - next >= 4) {
            std::memcpy(&word, next, 4);
            next += 4;
            return LittleEndian(word);
        }
        // The last partial word, then zeros; the position stays at the end.
        overrun = true;
        uint8_t bytes[4] = {0, 0, 0, 0};
        if (next < end) std::memcpy(bytes, next, static_cast<size_t>(end - next));
        next = end;
        return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
               uint32_t(bytes[3]) << 24;
    }

    uint32_t ReadBit() {
        if (count == 0) {
            buffer = LoadWord();
            count = 32;
        }
        uint32_t bit = buffer & 1;
        buffer >>= 1;
        --count;
        return bit;
    }

    uint32_t Read8() {
        if (count >= 8) {
            uint32_t v = buffer & 0xFF;
            buffer >>= 8;
            count -= 8;
            return v;
        }
        uint32_t r = count;
        uint32_t low = buffer;  // the r unread bits, zero above
        uint32_t word = LoadWord();
        uint32_t v = (low | (word << r)) & 0xFF;
        buffer = word >> (8 - r);
        count = 24 + r;
        return v;
    }

    static uint32_t LittleEndian(uint32_t w) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        return __builtin_bswap32(w);
#else
        return w;
#endif
    }
};

// Byte trees (8-bit leaves) in their flat form: one 32-bit word per node in preorder; a leaf has
// bit 31 set and its value in bits 0 to 7, an internal node holds the distance in bytes to its
// second child (the first child is the next word). A tree always gets a 2048-byte slot.
inline constexpr uint32_t kByteTreeSlotWords = 512;
inline constexpr uint32_t kByteTreeLeaf = 0x80000000u;

// Builds a byte tree from its serialised form into slot. Answers false (leaving the slot in an
// unspecified state) when the tree has more than 256 leaves or the stream ended inside it.
bool BuildByteTree(BitReader& reader, uint32_t* slot);

// Decodes one value from a byte tree built by BuildByteTree; reads one bit per level.
inline uint32_t DecodeByteTree(BitReader& reader, const uint32_t* slot) {
    const uint32_t* node = slot;
    while (!(*node & kByteTreeLeaf)) node = reader.ReadBit() ? node + (*node >> 2) : node + 1;
    return *node & 0xFF;
}
