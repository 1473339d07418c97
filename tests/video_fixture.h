// Test fixtures for the video decoder: a bit writer for hand-made chunks and a TreeSet builder
// that lays out value trees directly in their unpacked form from leaves and code lengths.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "movie/quap.h"
#include "video/decoder.h"
#include "video/target.h"
#include "video/trees.h"

namespace videotest {

// Bits in stream order: least significant bit of each byte first.
class BitSink {
public:
    void Put(uint64_t value, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            if (bits_ % 8 == 0) bytes_.push_back(0);
            if (value >> i & 1) bytes_.back() |= uint8_t(1u << (bits_ % 8));
            ++bits_;
        }
    }
    uint64_t Bits() const { return bits_; }
    // The chunk, padded with zeros to a multiple of 4 bytes.
    std::vector<uint8_t> Chunk() const {
        std::vector<uint8_t> out = bytes_;
        while (out.size() % 4) out.push_back(0);
        return out;
    }

private:
    std::vector<uint8_t> bytes_;
    uint64_t bits_ = 0;
};

// A chunk in memory followed by 8 spare bytes that a correct reader never takes bits from: they
// hold ones, so a reader that used them would decode something else.
struct ChunkBuffer {
    std::vector<uint8_t> bytes;
    size_t size = 0;
    explicit ChunkBuffer(const std::vector<uint8_t>& chunk, uint8_t spare = 0xFF)
        : bytes(chunk), size(chunk.size()) {
        bytes.resize(size + 8, spare);
    }
    const uint8_t* begin() const { return bytes.data(); }
    const uint8_t* end() const { return bytes.data() + size; }
};

struct Code {
    uint64_t bits = 0;  // first bit read in bit 0
    uint32_t length = 0;
};

// One value tree: its leaves in the order of their codes (canonical: by length, then by place in
// the list), each with its value or an escape number 1 to 3 (value then ignored).
struct TreeSpec {
    bool present = true;
    std::vector<uint16_t> values;
    std::vector<uint8_t> lengths;  // per leaf; empty: as balanced as possible
    std::vector<uint8_t> escape;   // per leaf: 0 plain, else the escape leaf's number
};

inline std::vector<uint8_t> BalancedLengths(size_t n) {
    if (n <= 1) return std::vector<uint8_t>(n, 0);
    uint32_t depth = 0;
    while ((size_t(1) << depth) < n) ++depth;
    size_t shorter = (size_t(1) << depth) - n;  // leaves one level up
    std::vector<uint8_t> lengths(n, uint8_t(depth));
    for (size_t i = 0; i < shorter; ++i) lengths[i] = uint8_t(depth - 1);
    return lengths;
}

class TestTrees {
public:
    explicit TestTrees(std::array<TreeSpec, 4> specs) : specs_(std::move(specs)) { Build(); }

    TreeSet* Set() { return reinterpret_cast<TreeSet*>(storage_.data()); }
    uint32_t Bytes() const { return uint32_t(storage_.size() * 4); }

    // The code of a plain value, or of escape leaf k.
    const Code& Of(uint32_t tree, uint16_t value) const { return codes_[tree].at(value); }
    const Code& Escape(uint32_t tree, uint32_t k) const { return escapeCodes_[tree].at(k); }
    bool Has(uint32_t tree, uint16_t value) const { return codes_[tree].count(value) != 0; }
    void Put(BitSink& sink, uint32_t tree, uint16_t value) const {
        const Code& c = Of(tree, value);
        sink.Put(c.bits, c.length);
    }
    void PutEscape(BitSink& sink, uint32_t tree, uint32_t k) const {
        const Code& c = Escape(tree, k);
        sink.Put(c.bits, c.length);
    }
    // Byte offset of tree's node storage from the TreeSet's start.
    uint32_t NodesOffset(uint32_t tree) const { return offsets_[tree]; }

private:
    struct Node {
        int child[2] = {-1, -1};
        int leaf = -1;  // index into the tree's leaf list
    };

    void Build() {
        // Codes and tries.
        std::vector<Node> tries[4];
        uint32_t nodeCount[4] = {};
        for (uint32_t k = 0; k < 4; ++k) {
            const TreeSpec& spec = specs_[k];
            if (!spec.present) continue;
            std::vector<uint8_t> lengths =
                spec.lengths.empty() ? BalancedLengths(spec.values.size()) : spec.lengths;
            std::vector<size_t> order(lengths.size());
            for (size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(),
                             [&](size_t a, size_t b) { return lengths[a] < lengths[b]; });
            uint64_t code = 0;
            uint32_t previous = 0;
            std::vector<Node>& trie = tries[k];
            trie.push_back(Node{});
            for (size_t i : order) {
                code <<= (lengths[i] - previous);
                previous = lengths[i];
                Code c;
                c.length = lengths[i];
                int at = 0;
                for (uint32_t b = 0; b < c.length; ++b) {
                    uint32_t bit = uint32_t(code >> (c.length - 1 - b)) & 1;
                    c.bits |= uint64_t(bit) << b;
                    if (trie[at].child[bit] < 0) {
                        trie[at].child[bit] = int(trie.size());
                        trie.push_back(Node{});
                    }
                    at = trie[at].child[bit];
                }
                trie[at].leaf = int(i);
                uint8_t esc = spec.escape.empty() ? 0 : spec.escape[i];
                if (esc) escapeCodes_[k][esc] = c;
                else codes_[k][spec.values[i]] = c;
                ++code;
            }
            nodeCount[k] = uint32_t(trie.size());
        }

        // Free value.
        std::vector<bool> used(65536, false);
        for (uint32_t k = 0; k < 4; ++k) {
            if (!specs_[k].present) continue;
            for (size_t i = 0; i < specs_[k].values.size(); ++i) {
                bool esc = !specs_[k].escape.empty() && specs_[k].escape[i];
                used[esc ? 0 : specs_[k].values[i]] = true;
            }
        }
        uint32_t freeValue = 0;
        while (used[freeValue]) ++freeValue;

        uint32_t sizes[4] = {};
        for (uint32_t k = 0; k < 4; ++k) sizes[k] = specs_[k].present ? 4 * nodeCount[k] + 12 : 0;
        storage_.assign((kTreeSetBase + sizes[0] + sizes[1] + sizes[2] + sizes[3]) / 4, 0);
        TreeSet* set = Set();
        set->FreeValue = uint16_t(freeValue);
        uint32_t offset = kTreeSetBase;
        for (uint32_t k = 0; k < 4; ++k) {
            set->Sizes[k] = sizes[k];
            offsets_[k] = offset;
            CacheDescriptor& cache = set->Caches[k];
            if (!specs_[k].present) {
                for (uint32_t& e : cache.Entry) e = uint32_t(offsetof(TreeSet, Reserved1));
                continue;
            }
            uint32_t* nodes = set->WordAt(offset);
            std::vector<uint32_t> place(tries[k].size());
            uint32_t next = 0;
            bool escapeHasLeaf[4] = {};
            Flatten(k, tries[k], 0, nodes, place, next, freeValue, escapeHasLeaf, cache, offset);
            uint32_t spare = next;
            for (uint32_t e = 1; e <= 3; ++e)
                if (!escapeHasLeaf[e]) cache.Entry[e - 1] = offset + 4 * spare++;
            // Lookup table.
            const uint32_t bits = kLookupBits[k];
            uint32_t* lookup = set->Lookup(k);
            for (uint32_t i = 0; i < (1u << bits); ++i) {
                int at = 0;
                uint32_t steps = 0;
                while (steps < bits && tries[k][at].leaf < 0) {
                    at = tries[k][at].child[i >> steps & 1];
                    ++steps;
                }
                lookup[i] = (offset + 4 * place[at]) << 8 | steps;
            }
            offset += sizes[k];
        }
    }

    void Flatten(uint32_t k, const std::vector<Node>& trie, int at, uint32_t* nodes,
                 std::vector<uint32_t>& place, uint32_t& next, uint32_t freeValue,
                 bool* escapeHasLeaf, CacheDescriptor& cache, uint32_t offset) {
        const uint32_t self = next++;
        place[at] = self;
        const Node& node = trie[at];
        if (node.leaf >= 0) {
            const TreeSpec& spec = specs_[k];
            uint8_t esc = spec.escape.empty() ? 0 : spec.escape[node.leaf];
            if (esc) {
                escapeHasLeaf[esc] = true;
                cache.Entry[esc - 1] = offset + 4 * self;
                nodes[self] = 0;
            } else {
                nodes[self] = spec.values[node.leaf] * 0x10001u;
            }
            return;
        }
        Flatten(k, trie, node.child[0], nodes, place, next, freeValue, escapeHasLeaf, cache, offset);
        uint32_t distance = (next - self) * 4;
        nodes[self] = (distance / 8) << 16 | freeValue;
        Flatten(k, trie, node.child[1], nodes, place, next, freeValue, escapeHasLeaf, cache, offset);
    }

    std::array<TreeSpec, 4> specs_;
    std::vector<uint32_t> storage_;
    std::map<uint16_t, Code> codes_[4];
    std::map<uint32_t, Code> escapeCodes_[4];
    uint32_t offsets_[4] = {};
};

// Type word of a run.
inline uint16_t TypeWord(uint32_t type, uint32_t runIndex, uint32_t solid = 0) {
    return uint16_t(type | runIndex << 2 | solid << 8);
}

// A frame described block by block, and its coding: runs of equal block types (solid runs of
// one colour), each tree built from the values the frame uses.
struct Block {
    uint8_t type = 2;  // 0 two-colour, 1 full, 2 skip, 3 solid
    uint8_t solid = 0;
    uint16_t pair = 0, mask = 0;
    uint16_t full[8] = {};  // A, B of line 0, then lines 1 to 3
};

// The 16 pixels of a drawn block (lines top first).
inline void BlockPixels(const Block& b, uint8_t out[16]) {
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c) {
            uint8_t v = 0;
            if (b.type == 3) v = b.solid;
            if (b.type == 0) v = (b.mask >> (4 * r + c) & 1) ? uint8_t(b.pair >> 8) : uint8_t(b.pair);
            if (b.type == 1) {
                uint16_t a = b.full[2 * r], bb = b.full[2 * r + 1];
                const uint8_t line[4] = {uint8_t(bb), uint8_t(bb >> 8), uint8_t(a), uint8_t(a >> 8)};
                v = line[c];
            }
            out[4 * r + c] = v;
        }
}

// Splits a run into the lengths a type word can carry, longest first.
inline std::vector<uint32_t> RunIndices(uint32_t length) {
    std::vector<uint32_t> out;
    while (length > 0) {
        uint32_t index = 58;
        for (uint32_t i = 63; i >= 59; --i)
            if ((128u << (i - 59)) <= length) {
                index = i;
                break;
            }
        if (index == 58 && length < 59) index = length - 1;
        uint32_t n = index < 59 ? index + 1 : 128u << (index - 59);
        out.push_back(index);
        length -= n;
    }
    return out;
}

struct CodedFrame {
    std::unique_ptr<TestTrees> trees;
    std::vector<uint8_t> chunk;
    uint64_t codes = 0;  // values decoded by the frame, type words included
};

// Codes blocks; lengths(tree, counts) may give code lengths per value (in ascending value
// order), else balanced codes are used.
template <class Lengths>
CodedFrame CodeBlocks(const std::vector<Block>& blocks, Lengths lengths) {
    std::vector<std::pair<uint32_t, uint16_t>> stream;  // (tree, value) in stream order
    for (size_t i = 0; i < blocks.size();) {
        size_t j = i + 1;
        while (j < blocks.size() && blocks[j].type == blocks[i].type &&
               (blocks[i].type != 3 || blocks[j].solid == blocks[i].solid))
            ++j;
        size_t at = i;
        for (uint32_t index : RunIndices(uint32_t(j - i))) {
            stream.push_back({kTypeTree, TypeWord(blocks[i].type, index, blocks[i].type == 3 ? blocks[i].solid : 0)});
            uint32_t n = index < 59 ? index + 1 : 128u << (index - 59);
            for (uint32_t b = 0; b < n; ++b, ++at) {
                const Block& blk = blocks[at];
                if (blk.type == 0) {
                    stream.push_back({kMonoColourTree, blk.pair});
                    stream.push_back({kMonoMapTree, blk.mask});
                } else if (blk.type == 1) {
                    for (uint16_t v : blk.full) stream.push_back({kFullColourTree, v});
                }
            }
        }
        i = j;
    }
    std::array<TreeSpec, 4> specs;
    std::map<uint16_t, uint64_t> counts[4];
    for (auto& [tree, value] : stream) ++counts[tree][value];
    for (uint32_t k = 0; k < 4; ++k) {
        specs[k].present = !counts[k].empty();
        std::vector<uint64_t> c;
        for (auto& [value, n] : counts[k]) {
            specs[k].values.push_back(value);
            c.push_back(n);
        }
        specs[k].lengths = lengths(k, c);
    }
    CodedFrame out;
    out.trees = std::make_unique<TestTrees>(specs);
    BitSink sink;
    for (auto& [tree, value] : stream) out.trees->Put(sink, tree, value);
    out.chunk = sink.Chunk();
    out.codes = stream.size();
    return out;
}

inline CodedFrame CodeBlocks(const std::vector<Block>& blocks) {
    return CodeBlocks(blocks, [](uint32_t, const std::vector<uint64_t>&) { return std::vector<uint8_t>{}; });
}

// A movie record with a decode target over a buffer of its own.
struct TestMovie {
    Quap movie{};
    std::vector<uint8_t> buffer;
    uint32_t pitch = 0, lines = 0;

    TestMovie(uint32_t width, uint32_t storedHeight, uint32_t openFlags = 0) {
        movie.Width = width;
        movie.OpenFlags = openFlags;
        movie.Height = openFlags & (kOpenInterlaced | kOpenDoubled) ? 2 * storedHeight : storedHeight;
    }
    ~TestMovie() { QuapSetDecodeTarget(&movie, 0, 0, 0, 0, nullptr, 0); }
    void Bind(uint32_t bufferPitch, uint32_t bufferLines, uint32_t mode, uint32_t x = 0,
              uint32_t y = 0, uint8_t fill = 0xEE) {
        pitch = bufferPitch;
        lines = bufferLines;
        buffer.assign(size_t(pitch) * lines, fill);
        QuapSetDecodeTarget(&movie, x, y, pitch, lines, buffer.data(), mode);
    }
    uint8_t At(uint32_t line, uint32_t column) const { return buffer[size_t(line) * pitch + column]; }
};

// Decodes a frame whose drawn blocks (solid, colour 1) are the listed ones and marks it decoded
// for the reports, as the frame sequence does.
inline void DecodeDrawn(TestMovie& m, const std::vector<uint32_t>& drawn, uint32_t blocks) {
    std::vector<Block> list(blocks);
    for (uint32_t b : drawn) {
        list[b].type = 3;
        list[b].solid = 1;
    }
    CodedFrame frame = CodeBlocks(list);
    ChunkBuffer buffer(frame.chunk);
    QuapDecodeVideoWith(VideoReader::Narrow, buffer.begin(), buffer.end(), frame.trees->Set(),
                        m.movie.Target);
    m.movie.ReportState = 1;
}

}  // namespace videotest
