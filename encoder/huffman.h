// Length-limited Huffman codes and the preorder tree form in which the movie stores them.
//
// A code is built over dense symbol indices 0..n-1 from their counts. Its tree is the canonical
// one: symbols ordered by (code length, key) get consecutive code values, so a preorder walk
// that visits the first child (bit 0) before the second (bit 1) meets the leaves in that order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "encoder/bitwriter.h"

namespace quapenc {

inline constexpr uint32_t kMaxCodeLength = 32;

// Code lengths for counts (every count must be non-zero) limited to maxLength bits. One symbol
// gets length 0 (a single-leaf tree whose code has no bits). Answers false when n symbols cannot
// fit in maxLength bits (n > 2^maxLength) or n is 0.
bool HuffmanLengths(const std::vector<uint64_t>& counts, uint32_t maxLength,
                    std::vector<uint8_t>& lengths);

// A prefix code over n symbols, with each symbol's key deciding its place among the symbols of
// the same length.
struct PrefixCode {
    std::vector<uint8_t> Length;   // per symbol
    std::vector<uint32_t> Code;    // per symbol: the path bits, first bit in bit 0 (ready for Put)
    std::vector<uint32_t> Order;   // symbols in preorder (canonical order)

    // Builds the canonical code for the given lengths and keys (keys distinct).
    void Assign(const std::vector<uint8_t>& lengths, const std::vector<uint32_t>& keys);

    size_t Size() const { return Length.size(); }

    // Writes the tree in preorder: 1 for an internal node, 0 then leaf(symbol) for a leaf. The
    // terminating bit is the caller's.
    template <typename LeafWriter>
    void WriteTree(BitWriter& bits, LeafWriter leaf) const {
        if (!Order.empty()) WriteRange(bits, leaf, 0, Order.size(), 0);
    }

    // Number of preorder bits of the tree without the leaves' payload: 2n - 1.
    uint64_t ShapeBits() const { return Order.empty() ? 0 : 2 * Order.size() - 1; }

private:
    template <typename LeafWriter>
    void WriteRange(BitWriter& bits, LeafWriter& leaf, size_t lo, size_t hi, uint32_t depth) const {
        uint32_t s = Order[lo];
        if (hi - lo == 1 && Length[s] == depth) {
            bits.Bit(0);
            leaf(s);
            return;
        }
        bits.Bit(1);
        // Symbols of the first child have path bit `depth` clear; they come first.
        size_t mid = lo;
        while (mid < hi && !((Code[Order[mid]] >> depth) & 1)) ++mid;
        WriteRange(bits, leaf, lo, mid, depth + 1);
        WriteRange(bits, leaf, mid, hi, depth + 1);
    }
};

// A byte tree (8-bit leaves) as stored in a stream.
struct ByteCode {
    bool Has[256] = {};
    uint8_t Length[256] = {};
    uint32_t Code[256] = {};
    uint32_t Leaves = 0;
    PrefixCode Tree;
    std::vector<uint8_t> Values;  // symbol index -> byte value

    // Builds the Huffman byte tree of counts (256 entries, zero = byte not used). A table with no
    // used byte gets a single leaf of value 0. Answers false only for maxLength < 8.
    bool Build(const uint64_t* counts, uint32_t maxLength);
    // Writes the serialized tree: preorder, leaf values as 8 bits, then the terminating 0 bit.
    void Write(BitWriter& bits) const;
    // Bits of the serialized tree: 10 per leaf.
    uint64_t TreeBits() const { return 10ull * Leaves; }
    void Put(BitWriter& bits, uint32_t value) const { bits.Put(Code[value], Length[value]); }
};

}  // namespace quapenc
