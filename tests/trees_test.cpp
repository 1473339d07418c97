// Unpacking trees blocks and decoding values: byte trees, value trees, escapes, the recent-value
// cache, the free value and the lookup tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <memory>

#include "tests/test_support.h"
#include "video/bitreader.h"
#include "video/trees.h"

using testsupport::Bits;

namespace {

// Path bits (first bit first) of leaf j in the balanced byte tree over n leaves.
void BytePath(size_t lo, size_t hi, size_t j, std::vector<int>& path) {
    if (hi - lo == 1) return;
    size_t mid = lo + (hi - lo) / 2;
    if (j < mid) {
        path.push_back(0);
        BytePath(lo, mid, j, path);
    } else {
        path.push_back(1);
        BytePath(mid, hi, j, path);
    }
}

struct ByteTree {
    std::vector<uint8_t> leaves;  // sorted
    void Write(Bits& b) const { testsupport::PutByteTree(b, leaves); }
    void Code(Bits& b, uint8_t v) const {
        size_t j = std::find(leaves.begin(), leaves.end(), v) - leaves.begin();
        EXPECT_LT(j, leaves.size());
        std::vector<int> path;
        BytePath(0, leaves.size(), j, path);
        for (int bit : path) b.Bit(bit);
    }
};

struct Node {
    int value = -1;  // leaf value, or -1 for an internal node
    std::shared_ptr<Node> a, b;
};
using NodeP = std::shared_ptr<Node>;
NodeP L(int v) { auto n = std::make_shared<Node>(); n->value = v; return n; }
NodeP P(NodeP a, NodeP b) { auto n = std::make_shared<Node>(); n->a = a; n->b = b; return n; }

// A comb: leaf v0 at depth 1, v1 at depth 2, ..., the last two at the deepest level.
NodeP Comb(const std::vector<int>& values, size_t i = 0) {
    if (i + 1 == values.size()) return L(values[i]);
    return P(L(values[i]), Comb(values, i + 1));
}

size_t CountNodes(const NodeP& n) { return n->value >= 0 ? 1 : 1 + CountNodes(n->a) + CountNodes(n->b); }

void Leaves(const NodeP& n, std::vector<int>& out) {
    if (n->value >= 0) out.push_back(n->value);
    else Leaves(n->a, out), Leaves(n->b, out);
}

bool Path(const NodeP& n, int v, std::vector<int>& path) {
    if (n->value >= 0) return n->value == v;
    path.push_back(0);
    if (Path(n->a, v, path)) return true;
    path.back() = 1;
    if (Path(n->b, v, path)) return true;
    path.pop_back();
    return false;
}

struct ValueTree {
    bool present = true;
    bool writeLow = true, writeHigh = true;
    ByteTree low, high;
    uint16_t escapes[3] = {0xFFF0, 0xFFF1, 0xFFF2};
    NodeP root;

    void Write(Bits& b) const {
        b.Bit(present);
        if (!present) return;
        b.Bit(writeLow);
        if (writeLow) low.Write(b);
        b.Bit(writeHigh);
        if (writeHigh) high.Write(b);
        for (uint16_t e : escapes) b.Put(e, 16);
        WriteNode(b, root);
        b.Bit(0);
    }
    void WriteNode(Bits& b, const NodeP& n) const {
        if (n->value < 0) {
            b.Bit(1);
            WriteNode(b, n->a);
            WriteNode(b, n->b);
            return;
        }
        b.Bit(0);
        low.Code(b, uint8_t(n->value & 0xFF));
        high.Code(b, uint8_t(n->value >> 8));
    }
    uint32_t Size() const { return present ? uint32_t(4 * CountNodes(root) + 12) : 0; }
    void Code(Bits& b, int v) const {
        std::vector<int> path;
        EXPECT_TRUE(Path(root, v, path)) << v;
        for (int bit : path) b.Bit(bit);
    }
};

// Byte trees holding exactly the bytes the given leaves need.
ValueTree MakeTree(NodeP root) {
    ValueTree t;
    t.root = root;
    std::vector<int> values;
    Leaves(root, values);
    std::set<uint8_t> lows, highs;
    for (int v : values) lows.insert(uint8_t(v)), highs.insert(uint8_t(v >> 8));
    t.low.leaves.assign(lows.begin(), lows.end());
    t.high.leaves.assign(highs.begin(), highs.end());
    return t;
}

ValueTree Absent() {
    ValueTree t;
    t.present = false;
    return t;
}

struct Unpacked {
    std::vector<uint8_t> storage;
    std::vector<uint8_t> scratch;
    bool ok = false;
    TreeSet* set() { return reinterpret_cast<TreeSet*>(storage.data()); }
};

Unpacked Unpack(const std::vector<uint8_t>& block, const uint32_t sizes[4]) {
    Unpacked u;
    u.storage.assign(kTreeSetBase + sizes[0] + sizes[1] + sizes[2] + sizes[3], 0xCC);
    u.scratch.assign(std::max<size_t>(8192, 4096 + ((block.size() + 3) & ~size_t(3))), 0);
    std::copy(block.begin(), block.end(), u.scratch.begin() + 4096);
    u.ok = QuapUnpackTrees(u.scratch.data(), uint32_t(block.size()), u.set(), sizes[0], sizes[1],
                           sizes[2], sizes[3]);
    return u;
}

Unpacked Unpack(const std::vector<ValueTree>& trees) {
    Bits b;
    uint32_t sizes[4];
    for (int k = 0; k < 4; ++k) {
        trees[k].Write(b);
        sizes[k] = trees[k].Size();
    }
    return Unpack(b.Words(), sizes);
}

// Decodes through the lookup table the way the frame decoder does, for comparison.
uint32_t LookupDecode(TreeSet* set, uint32_t tree, const std::vector<uint8_t>& stream, uint64_t& bit) {
    auto peek = [&](uint32_t n) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; ++i) {
            uint64_t p = bit + i;
            if (p / 8 < stream.size()) v |= uint32_t((stream[p / 8] >> (p % 8)) & 1) << i;
        }
        return v;
    };
    uint32_t entry = set->Lookup(tree)[peek(kLookupBits[tree])];
    bit += entry & 0xFF;
    const uint32_t* node = set->WordAt(entry >> 8);
    while ((*node & 0xFFFF) == set->FreeValue) {
        uint32_t b = peek(1);
        ++bit;
        node = b ? node + (*node >> 16) * 2 : node + 1;
    }
    return *node >> 16;
}

}  // namespace

TEST(Trees, SingleLeafTreesCostNoBits) {
    ValueTree one = MakeTree(L(0x0203));
    Unpacked u = Unpack({one, one, one, one});
    ASSERT_TRUE(u.ok);
    TreeSet* s = u.set();
    for (uint32_t k = 0; k < 4; ++k) {
        uint32_t root = s->NodesOffset(k);
        for (uint32_t i = 0; i < (1u << kLookupBits[k]); ++i) ASSERT_EQ(s->Lookup(k)[i], root << 8);
    }
    const uint8_t none[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    BitReader r;
    r.Start(none, none + 8);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(DecodeTreeValue(s, kFullColourTree, r), 0x0203u);
    EXPECT_EQ(r.count, 0u);  // nothing was read
    EXPECT_EQ(s->FreeValue, 0u);
}

TEST(Trees, ByteTreeForms) {
    // One leaf: ten bits.
    Bits b;
    testsupport::PutByteTree(b, {0x5A});
    EXPECT_EQ(b.bitCount, 10u);
    std::vector<uint8_t> words = b.Words();
    uint32_t slot[kByteTreeSlotWords];
    BitReader r;
    r.Start(words.data(), words.data() + words.size());
    ASSERT_TRUE(BuildByteTree(r, slot));
    EXPECT_EQ(slot[0], kByteTreeLeaf | 0x5A);
    EXPECT_EQ(DecodeByteTree(r, slot), 0x5Au);
    EXPECT_EQ(r.count, 22u);

    // 256 leaves: 511 words, every leaf decodes through its code.
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = uint8_t(i);
    ByteTree full{all};
    Bits t;
    full.Write(t);
    for (int v : {0, 1, 127, 200, 255}) full.Code(t, uint8_t(v));
    words = t.Words();
    std::fill(std::begin(slot), std::end(slot), 0xDEADBEEF);
    r.Start(words.data(), words.data() + words.size());
    ASSERT_TRUE(BuildByteTree(r, slot));
    EXPECT_EQ(slot[510] & kByteTreeLeaf, kByteTreeLeaf);
    EXPECT_EQ(slot[511], 0xDEADBEEFu);
    for (int v : {0, 1, 127, 200, 255}) EXPECT_EQ(DecodeByteTree(r, slot), uint32_t(v));
}

TEST(Trees, MalformedByteTreesAreRefused) {
    uint32_t slot[kByteTreeSlotWords];
    BitReader r;
    // 257 leaves: a comb of 256 internal nodes.
    Bits big;
    for (int i = 0; i < 256; ++i) big.Bit(1), big.Bit(0), big.Put(uint32_t(i), 8);
    big.Bit(0), big.Put(0, 8), big.Bit(0);
    std::vector<uint8_t> w = big.Words();
    r.Start(w.data(), w.data() + w.size());
    EXPECT_FALSE(BuildByteTree(r, slot));
    // A 1 where the end bit belongs.
    Bits noEnd;
    noEnd.Bit(0), noEnd.Put(7, 8), noEnd.Bit(1);
    w = noEnd.Words();
    r.Start(w.data(), w.data() + w.size());
    EXPECT_FALSE(BuildByteTree(r, slot));
    // A stream that ends inside the tree.
    Bits cut;
    for (int i = 0; i < 40; ++i) cut.Bit(1);
    w = cut.Words();
    r.Start(w.data(), w.data() + w.size());
    EXPECT_FALSE(BuildByteTree(r, slot));
}

TEST(Trees, EscapeLeavesAndSpareCacheWords) {
    // Escapes 7, 7, 9 over leaves 7, 9, 5: leaf 7 is escape 1, leaf 9 escape 3, and escape 2
    // has no leaf, so its cache entry lives in the first spare word.
    ValueTree t = MakeTree(P(L(7), P(L(9), L(5))));
    t.escapes[0] = 7, t.escapes[1] = 7, t.escapes[2] = 9;
    Unpacked u = Unpack({t, Absent(), Absent(), Absent()});
    ASSERT_TRUE(u.ok);
    TreeSet* s = u.set();
    const uint32_t base = s->NodesOffset(0);
    const CacheDescriptor& c = s->Caches[0];
    EXPECT_EQ(c.Entry[0], base + 4 * 1);  // preorder: root, 7, internal, 9, 5
    EXPECT_EQ(c.Entry[1], base + 4 * 5);  // the spare word after the five nodes
    EXPECT_EQ(c.Entry[2], base + 4 * 3);
    EXPECT_EQ(*s->WordAt(base + 4), 0u);  // escape leaves hold 0 in both halves
    EXPECT_EQ(*s->WordAt(base + 16), 0x00050005u);
    EXPECT_EQ(s->FreeValue, 1u);  // values 0 (escapes) and 5 are used
    // Internal nodes: the distance to the second child / 8 above the free value.
    EXPECT_EQ(*s->WordAt(base), (8u / 8) << 16 | 1);
}

TEST(Trees, RecentValueCacheSequence) {
    // Leaves 5, 7 and escape leaves for escapes 1 and 2 (values 100, 101).
    ValueTree t = MakeTree(P(P(L(5), L(7)), P(L(100), L(101))));
    t.escapes[0] = 100, t.escapes[1] = 101, t.escapes[2] = 102;
    Unpacked u = Unpack({t, Absent(), Absent(), Absent()});
    ASSERT_TRUE(u.ok);
    TreeSet* s = u.set();
    ResetTreeCaches(s);
    Bits codes;
    for (int v : {101, 5, 5, 7, 101, 100}) t.Code(codes, v);
    std::vector<uint8_t> w = codes.Words();
    BitReader r;
    r.Start(w.data(), w.data() + w.size());
    auto entries = [&] {
        std::vector<uint32_t> e;
        for (uint32_t off : s->Caches[0].Entry) e.push_back(*s->WordAt(off) & 0xFFFF);
        return e;
    };
    EXPECT_EQ(DecodeTreeValue(s, 0, r), 0u);  // an escape before any value yields 0
    EXPECT_EQ(entries(), (std::vector<uint32_t>{0, 0, 0}));
    DecodeTreeValue(s, 0, r);
    DecodeTreeValue(s, 0, r);
    EXPECT_EQ(DecodeTreeValue(s, 0, r), 7u);
    EXPECT_EQ(entries(), (std::vector<uint32_t>{7, 5, 0}));
    EXPECT_EQ(DecodeTreeValue(s, 0, r), 5u);  // escape 2
    EXPECT_EQ(entries(), (std::vector<uint32_t>{5, 7, 5}));
    EXPECT_EQ(DecodeTreeValue(s, 0, r), 5u);  // escape 1 changes nothing
    EXPECT_EQ(entries(), (std::vector<uint32_t>{5, 7, 5}));
    ResetTreeCaches(s);
    EXPECT_EQ(entries(), (std::vector<uint32_t>{0, 0, 0}));
}

TEST(Trees, FreeValueOverAllFourTrees) {
    ValueTree a = MakeTree(P(L(0), P(L(1), L(2))));
    ValueTree b = MakeTree(P(L(3), L(4)));
    ValueTree c = MakeTree(P(P(L(5), L(6)), P(L(7), L(8))));
    ValueTree d = MakeTree(P(L(9), L(11)));
    Unpacked u = Unpack({a, b, c, d});
    ASSERT_TRUE(u.ok);
    EXPECT_EQ(u.set()->FreeValue, 10u);
    // An escape value with a leaf counts as 0, so the free value may equal it.
    ValueTree e = MakeTree(P(L(0), L(1)));
    e.escapes[0] = 1;
    Unpacked v = Unpack({e, Absent(), Absent(), Absent()});
    ASSERT_TRUE(v.ok);
    EXPECT_EQ(v.set()->FreeValue, 1u);
}

TEST(Trees, LongCodesContinueAfterTheLookup) {
    // A comb of 16 leaves: codes of 1 to 15 bits.
    std::vector<int> values;
    for (int i = 0; i < 16; ++i) values.push_back(0x100 + i * 3);
    ValueTree t = MakeTree(Comb(values));
    ValueTree ty = MakeTree(Comb({3, 7, 11, 15, 19, 23, 27, 31, 35, 39, 43, 47}));
    Unpacked u = Unpack({t, t, t, ty});
    ASSERT_TRUE(u.ok);
    TreeSet* s = u.set();
    // All ones after 12 steps is still inside the tree: an internal node.
    uint32_t entry = s->Lookup(0)[4095];
    EXPECT_EQ(entry & 0xFF, 12u);
    EXPECT_EQ(*s->WordAt(entry >> 8) & 0xFFFF, s->FreeValue);
    // The type tree's table is 10 bits wide.
    EXPECT_EQ(s->Lookup(3)[1023] & 0xFF, 10u);
    Bits codes;
    std::vector<int> order = {values[15], values[0], values[14], values[12], values[3]};
    for (int v : order) t.Code(codes, v);
    std::vector<uint8_t> w = codes.Words();
    uint64_t bit = 0;
    BitReader r;
    r.Start(w.data(), w.data() + w.size());
    for (int v : order) {
        EXPECT_EQ(LookupDecode(s, 2, w, bit), uint32_t(v));
        EXPECT_EQ(DecodeTreeValue(s, 2, r), uint32_t(v));
    }
}

TEST(Trees, MissingByteTreeReusesThePreviousOne) {
    ValueTree a = MakeTree(P(L(0x0102), L(0x0201)));
    ValueTree b = a;
    b.root = P(L(0x0201), L(0x0202));
    b.writeLow = false;  // its low bytes come through a's low-byte tree
    Unpacked u = Unpack({a, b, Absent(), Absent()});
    ASSERT_TRUE(u.ok);
    EXPECT_EQ(*u.set()->WordAt(u.set()->NodesOffset(1) + 8), 0x02020202u);
    // Without an earlier tree to borrow from, the block is refused.
    ValueTree c = a;
    c.writeHigh = false;
    EXPECT_FALSE(Unpack({c, Absent(), Absent(), Absent()}).ok);
}

TEST(Trees, MalformedBlocksAreRefused) {
    ValueTree t = MakeTree(P(L(1), P(L(2), L(3))));
    Bits b;
    t.Write(b);
    for (int i = 0; i < 3; ++i) b.Bit(0);
    const std::vector<uint8_t> good = b.Words();
    const uint32_t goodSizes[4] = {t.Size(), 0, 0, 0};
    ASSERT_TRUE(Unpack(good, goodSizes).ok);

    const uint32_t small[4] = {t.Size() - 4, 0, 0, 0};
    EXPECT_FALSE(Unpack(good, small).ok) << "node storage smaller than the tree";
    const uint32_t odd[4] = {t.Size() + 2, 0, 0, 0};
    EXPECT_FALSE(Unpack(good, odd).ok) << "size not a multiple of 4";
    std::vector<uint8_t> cut(good.begin(), good.begin() + 4);
    EXPECT_FALSE(Unpack(cut, goodSizes).ok) << "block ends inside its trees";
    std::vector<uint8_t> empty;
    EXPECT_FALSE(Unpack(empty, goodSizes).ok) << "empty block";
    // The value tree's end bit replaced by a 1.
    Bits nb;
    t.Write(nb);
    nb.bytes.back() |= uint8_t(1u << ((nb.bitCount - 1) % 8));
    for (int i = 0; i < 3; ++i) nb.Bit(0);
    EXPECT_FALSE(Unpack(nb.Words(), goodSizes).ok) << "missing end bit";
}
