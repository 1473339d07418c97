// A small writer for compressed audio chunks, for tests and benchmarks: a bit writer, byte
// trees (by hand or Huffman-built) and a DPCM chunk encoder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// Writes bits from the lowest upwards; read back as little-endian words they come out in order.
class TestBitWriter {
public:
    void Bit(uint32_t bit) {
        if (bits_ % 8 == 0) bytes_.push_back(0);
        if (bit & 1) bytes_.back() |= static_cast<uint8_t>(1u << (bits_ % 8));
        ++bits_;
    }
    // value's low `count` bits, lowest first.
    void Put(uint32_t value, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) Bit(value >> i);
    }
    uint32_t Bits() const { return bits_; }
    // The stream padded with zero bits to a whole word.
    std::vector<uint8_t> Words() const {
        std::vector<uint8_t> out = bytes_;
        while (out.size() % 4 != 0) out.push_back(0);
        return out;
    }

private:
    std::vector<uint8_t> bytes_;
    uint32_t bits_ = 0;
};

// A byte tree kept in preorder; node 0 is the root. A code is the path to its leaf: 0 for the
// first child, 1 for the second.
class TestByteTree {
public:
    static TestByteTree Leaf(uint8_t value) {
        TestByteTree t;
        t.AddLeaf(value);
        t.Index();
        return t;
    }

    // A comb: leaf i is the first child at depth i, the last leaf the second child at the
    // bottom; the code of values[i] is i ones then a zero (the last value: all ones).
    static TestByteTree Comb(const std::vector<uint8_t>& values) {
        TestByteTree t;
        for (size_t i = 0; i + 1 < values.size(); ++i) {
            t.nodes_.push_back({false, 0, 0});
            t.AddLeaf(values[i]);
        }
        t.AddLeaf(values.back());
        // Second children: each internal node's second child follows its first-child leaf.
        for (size_t i = 0; i < t.nodes_.size(); ++i)
            if (!t.nodes_[i].leaf) t.nodes_[i].second = static_cast<uint32_t>(i + 2);
        t.Index();
        return t;
    }

    // A Huffman tree over the values with nonzero counts; a single leaf of 0 when none.
    static TestByteTree Huffman(const uint32_t counts[256]) {
        struct Item {
            uint64_t weight;
            int node;  // index into the pool
        };
        struct PoolNode {
            bool leaf;
            uint8_t value;
            int first, second;
        };
        std::vector<PoolNode> pool;
        std::vector<Item> items;
        for (int v = 0; v < 256; ++v) {
            if (!counts[v]) continue;
            pool.push_back({true, static_cast<uint8_t>(v), -1, -1});
            items.push_back({counts[v], static_cast<int>(pool.size() - 1)});
        }
        if (items.empty()) return Leaf(0);
        while (items.size() > 1) {
            std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
                return a.weight != b.weight ? a.weight > b.weight : a.node > b.node;
            });
            Item b = items.back();
            items.pop_back();
            Item a = items.back();
            items.pop_back();
            pool.push_back({false, 0, a.node, b.node});
            items.push_back({a.weight + b.weight, static_cast<int>(pool.size() - 1)});
        }
        TestByteTree t;
        // Preorder from the root, recording second-child positions.
        struct Walk {
            static void Emit(TestByteTree& t, const std::vector<PoolNode>& pool, int n) {
                if (pool[n].leaf) {
                    t.AddLeaf(pool[n].value);
                    return;
                }
                size_t self = t.nodes_.size();
                t.nodes_.push_back({false, 0, 0});
                Emit(t, pool, pool[n].first);
                t.nodes_[self].second = static_cast<uint32_t>(t.nodes_.size());
                Emit(t, pool, pool[n].second);
            }
        };
        Walk::Emit(t, pool, items[0].node);
        t.Index();
        return t;
    }

    // The serialised form: preorder, 1 internal, 0 leaf + 8 value bits, then the end bit 0.
    void Serialise(TestBitWriter& w) const {
        for (const Node& n : nodes_) {
            w.Bit(n.leaf ? 0 : 1);
            if (n.leaf) w.Put(n.value, 8);
        }
        w.Bit(0);
    }

    void PutCode(TestBitWriter& w, uint8_t value) const {
        for (uint8_t b : codes_[value]) w.Bit(b);
    }
    size_t Leaves() const {
        return static_cast<size_t>(std::count_if(nodes_.begin(), nodes_.end(),
                                                 [](const Node& n) { return n.leaf; }));
    }

private:
    struct Node {
        bool leaf;
        uint8_t value;
        uint32_t second;  // internal nodes: index of the second child
    };
    void AddLeaf(uint8_t value) { nodes_.push_back({true, value, 0}); }
    // Works out each leaf's code by walking the preorder array.
    void Index() {
        for (auto& c : codes_) c.clear();
        std::vector<uint8_t> path;
        IndexFrom(0, path);
    }
    uint32_t IndexFrom(uint32_t n, std::vector<uint8_t>& path) {
        if (nodes_[n].leaf) {
            codes_[nodes_[n].value] = path;
            return n + 1;
        }
        path.push_back(0);
        IndexFrom(n + 1, path);
        path.back() = 1;
        uint32_t after = IndexFrom(nodes_[n].second, path);
        path.pop_back();
        return after;
    }

    std::vector<Node> nodes_;
    std::vector<uint8_t> codes_[256];
};

// Number of byte trees (difference streams) of a format.
inline uint32_t TestAudioTrees(bool stereo, bool sixteen) {
    return (stereo ? 2u : 1u) * (sixteen ? 2u : 1u);
}

// A compressed chunk around a bit stream: chunk size, unpacked length, the stream.
inline std::vector<uint8_t> TestAudioChunk(uint32_t unpacked, const std::vector<uint8_t>& stream) {
    std::vector<uint8_t> chunk(8 + stream.size());
    const uint32_t size = static_cast<uint32_t>(chunk.size());
    for (int i = 0; i < 4; ++i) {
        chunk[i] = static_cast<uint8_t>(size >> (8 * i));
        chunk[4 + i] = static_cast<uint8_t>(unpacked >> (8 * i));
    }
    std::copy(stream.begin(), stream.end(), chunk.begin() + 8);
    return chunk;
}

// Encodes whole sample frames of PCM (8-bit unsigned or 16-bit little-endian, left before
// right) as a compressed audio chunk: size, unpacked length, bit stream padded to a word.
inline std::vector<uint8_t> EncodeAudioChunk(const std::vector<uint8_t>& pcm, bool stereo,
                                             bool sixteen) {
    const uint32_t channels = stereo ? 2 : 1;
    const uint32_t frameSize = channels * (sixteen ? 2 : 1);
    const uint32_t frames = static_cast<uint32_t>(pcm.size() / frameSize);
    const uint32_t trees = TestAudioTrees(stereo, sixteen);

    auto sample = [&](uint32_t f, uint32_t c) -> uint32_t {
        const uint8_t* p = pcm.data() + f * frameSize + c * (sixteen ? 2 : 1);
        return sixteen ? uint32_t(p[0]) | uint32_t(p[1]) << 8 : p[0];
    };
    // Difference streams, one per tree: per channel the difference, or its low and high bytes.
    std::vector<std::vector<uint8_t>> diffs(trees);
    for (uint32_t f = 1; f < frames; ++f) {
        for (uint32_t c = 0; c < channels; ++c) {
            if (sixteen) {
                uint32_t d = (sample(f, c) - sample(f - 1, c)) & 0xFFFF;
                diffs[2 * c].push_back(static_cast<uint8_t>(d));
                diffs[2 * c + 1].push_back(static_cast<uint8_t>(d >> 8));
            } else {
                diffs[c].push_back(static_cast<uint8_t>(sample(f, c) - sample(f - 1, c)));
            }
        }
    }
    std::vector<TestByteTree> built;
    for (uint32_t k = 0; k < trees; ++k) {
        uint32_t counts[256] = {};
        for (uint8_t d : diffs[k]) ++counts[d];
        built.push_back(TestByteTree::Huffman(counts));
    }

    TestBitWriter w;
    w.Bit(1);
    w.Bit(stereo);
    w.Bit(sixteen);
    for (const TestByteTree& t : built) {
        w.Bit(1);
        t.Serialise(w);
    }
    if (frames != 0) {
        // Right channel first, high byte first.
        for (int c = static_cast<int>(channels) - 1; c >= 0; --c) {
            uint32_t s = sample(0, static_cast<uint32_t>(c));
            if (sixteen) w.Put(s >> 8, 8);
            w.Put(s & 0xFF, 8);
        }
    }
    for (uint32_t f = 1; f < frames; ++f)
        for (uint32_t k = 0; k < trees; ++k) built[k].PutCode(w, diffs[k][f - 1]);

    return TestAudioChunk(frames * frameSize, w.Words());
}
