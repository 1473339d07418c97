// Unpacking the movie's trees block into a TreeSet, and the plain value decoder.
#include "video/trees.h"

#include <cstring>
#include <vector>

#include "video/bitreader.h"

namespace {

// Stack markers of the tree builders; real entries are word indices.
constexpr int32_t kEndMarker = -1;
constexpr int32_t kRootMarker = -2;

// The largest node storage any value tree can need: 65536 leaves, 65535 internal nodes, and
// the three spare words.
constexpr uint32_t kMaxTreeSize = 4 * (2 * 65536 - 1) + 12;

constexpr uint32_t kMaxSecondChildDistance = 65535 * 8;

struct ValueTreeBuild {
    uint32_t words = 0;        // node words built (without spares)
    bool ok = false;
};

// Builds a value tree into nodes (capacity words, the three spares included). While building,
// an internal word holds its distance in bytes, a plain leaf its value and an escape leaf 0;
// isLeaf tells them apart. escapeWord[k] receives the word index of cache entry k's storage.
ValueTreeBuild BuildValueTree(BitReader& reader, const uint32_t* lowTree, const uint32_t* highTree,
                              const uint16_t escapes[3], uint32_t* nodes, uint32_t capacity,
                              std::vector<uint8_t>& isLeaf, uint32_t escapeWord[3]) {
    ValueTreeBuild result;
    if (capacity < 4) return result;
    const uint32_t maxNodes = capacity - 3;
    bool escapeHasLeaf[3] = {false, false, false};
    isLeaf.assign(maxNodes, 0);

    std::vector<int32_t> stack;
    stack.reserve(64);
    stack.push_back(kEndMarker);
    stack.push_back(kRootMarker);
    uint32_t n = 0;
    for (;;) {
        uint32_t bit = reader.ReadBit();
        if (reader.overrun) return result;
        if (stack.back() == kEndMarker) {
            // The root's subtree is complete: this must be the terminating 0 bit.
            if (bit != 0) return result;
            break;
        }
        if (n >= maxNodes) return result;
        if (bit) {
            nodes[n] = 0;
            stack.push_back(static_cast<int32_t>(n));
            ++n;
            continue;
        }
        if (!lowTree || !highTree) return result;
        uint32_t value = DecodeByteTree(reader, lowTree);
        value |= DecodeByteTree(reader, highTree) << 8;
        if (reader.overrun) return result;
        int escape = -1;
        for (int k = 0; k < 3; ++k)
            if (value == escapes[k]) {
                // The first matching escape takes the leaf; a second leaf of the same value
                // cannot share its cache word and stays a plain leaf.
                if (!escapeHasLeaf[k]) escape = k;
                break;
            }
        if (escape >= 0) {
            escapeHasLeaf[escape] = true;
            escapeWord[escape] = n;
            nodes[n] = 0;
        } else {
            nodes[n] = value;
        }
        isLeaf[n] = 1;
        ++n;
        int32_t top = stack.back();
        stack.pop_back();
        if (top >= 0) {
            uint32_t distance = (n - static_cast<uint32_t>(top)) * 4;
            if (distance > kMaxSecondChildDistance) return result;
            nodes[top] = distance;
        }
    }
    // Escape values without a leaf keep their cache entry in a spare word of their own.
    uint32_t spare = n;
    for (int k = 0; k < 3; ++k)
        if (!escapeHasLeaf[k]) {
            escapeWord[k] = spare;
            nodes[spare++] = 0;
        }
    result.words = n;
    result.ok = true;
    return result;
}

// Fills a lookup table by walking from the root along the bits of every index.
void FillLookup(uint32_t* lookup, uint32_t bits, uint32_t rootOffset, const uint32_t* nodes,
                const std::vector<uint8_t>& isLeaf) {
    for (uint32_t i = 0; i < (1u << bits); ++i) {
        uint32_t node = 0;
        uint32_t steps = 0;
        while (steps < bits && !isLeaf[node]) {
            node = ((i >> steps) & 1) ? node + (nodes[node] >> 2) : node + 1;
            ++steps;
        }
        lookup[i] = ((rootOffset + node * 4) << 8) | steps;
    }
}

}  // namespace

uint32_t QuapTreeSetBase() { return kTreeSetBase; }

uint32_t TreeSet::NodesOffset(uint32_t tree) const {
    uint32_t offset = kTreeSetBase;
    for (uint32_t k = 0; k < tree; ++k) offset += Sizes[k];
    return offset;
}

bool BuildByteTree(BitReader& reader, uint32_t* slot) {
    // Pending internal nodes are at most the words of the slot.
    int32_t stack[kByteTreeSlotWords + 2];
    uint32_t depth = 0;
    stack[depth++] = kEndMarker;
    stack[depth++] = kRootMarker;
    uint32_t n = 0;
    uint32_t leaves = 0;
    for (;;) {
        uint32_t bit = reader.ReadBit();
        if (reader.overrun) return false;
        if (stack[depth - 1] == kEndMarker) return bit == 0;
        if (bit) {
            if (n >= 2 * 256 - 1) return false;
            slot[n] = 0;
            stack[depth++] = static_cast<int32_t>(n);
            ++n;
            continue;
        }
        if (++leaves > 256 || n >= 2 * 256 - 1) return false;
        slot[n++] = kByteTreeLeaf | reader.Read8();
        if (reader.overrun) return false;
        int32_t top = stack[--depth];
        if (top >= 0) slot[top] = (n - static_cast<uint32_t>(top)) * 4;
    }
}

bool QuapUnpackTrees(uint8_t* scratch, uint32_t blockSize, TreeSet* trees, uint32_t size1,
                     uint32_t size2, uint32_t size3, uint32_t size4) {
    const uint32_t sizes[4] = {size1, size2, size3, size4};
    for (uint32_t size : sizes)
        if (size % 4 != 0 || size > kMaxTreeSize) return false;

    std::memset(trees, 0, kTreeSetBase);
    for (int k = 0; k < 4; ++k) trees->Sizes[k] = sizes[k];

    uint32_t* lowSlot = reinterpret_cast<uint32_t*>(scratch);
    uint32_t* highSlot = reinterpret_cast<uint32_t*>(scratch + 2048);
    bool haveLow = false, haveHigh = false;

    BitReader reader;
    const uint32_t padded = (blockSize + 3) & ~3u;
    std::memset(scratch + 4096 + blockSize, 0, padded - blockSize);
    reader.Start(scratch + 4096, scratch + 4096 + padded);

    std::vector<uint8_t> isLeaf[4];
    uint32_t builtWords[4] = {0, 0, 0, 0};
    bool present[4] = {false, false, false, false};

    for (uint32_t k = 0; k < 4; ++k) {
        uint32_t nodesOffset = trees->NodesOffset(k);
        uint32_t* nodes = trees->WordAt(nodesOffset);
        CacheDescriptor& cache = trees->Caches[k];
        uint32_t tp = reader.ReadBit();
        if (reader.overrun) return false;
        if (!tp) {
            // An absent tree has no codes; its cache words point at a reserved word of the
            // fixed part, so resetting them never writes outside the block.
            for (uint32_t& e : cache.Entry) e = static_cast<uint32_t>(offsetof(TreeSet, Reserved1));
            continue;
        }
        if (reader.ReadBit()) {
            if (!BuildByteTree(reader, lowSlot)) return false;
            haveLow = true;
        }
        if (reader.ReadBit()) {
            if (!BuildByteTree(reader, highSlot)) return false;
            haveHigh = true;
        }
        uint16_t escapes[3];
        for (uint16_t& e : escapes) {
            uint32_t lo = reader.Read8();
            e = static_cast<uint16_t>(lo | reader.Read8() << 8);
        }
        if (reader.overrun) return false;
        uint32_t escapeWord[3];
        ValueTreeBuild built = BuildValueTree(reader, haveLow ? lowSlot : nullptr,
                                              haveHigh ? highSlot : nullptr, escapes, nodes,
                                              sizes[k] / 4, isLeaf[k], escapeWord);
        if (!built.ok) return false;
        builtWords[k] = built.words;
        present[k] = true;
        FillLookup(trees->Lookup(k), kLookupBits[k], nodesOffset, nodes, isLeaf[k]);
        cache.ResetWord = 0;
        for (int e = 0; e < 3; ++e) cache.Entry[e] = nodesOffset + escapeWord[e] * 4;
    }

    // The free value: the lowest value no leaf holds, escape leaves counting as 0.
    uint8_t* used = scratch;
    std::memset(used, 0, 8192);
    for (uint32_t k = 0; k < 4; ++k) {
        if (!present[k]) continue;
        const uint32_t* nodes = trees->WordAt(trees->NodesOffset(k));
        for (uint32_t w = 0; w < builtWords[k]; ++w)
            if (isLeaf[k][w]) used[(nodes[w] & 0xFFFF) >> 3] |= 1 << (nodes[w] & 7);
    }
    uint32_t freeValue = 0;
    while (freeValue < 65536 && (used[freeValue >> 3] >> (freeValue & 7) & 1)) ++freeValue;
    if (freeValue == 65536) return false;
    trees->FreeValue = static_cast<uint16_t>(freeValue);

    // Final word forms: leaves carry their value in both halves; internal nodes carry their
    // distance / 8 above the free value.
    for (uint32_t k = 0; k < 4; ++k) {
        if (!present[k]) continue;
        uint32_t* nodes = trees->WordAt(trees->NodesOffset(k));
        for (uint32_t w = 0; w < builtWords[k]; ++w) {
            if (isLeaf[k][w])
                nodes[w] = (nodes[w] & 0xFFFF) * 0x10001u;
            else
                nodes[w] = ((nodes[w] >> 3) << 16) | freeValue;
        }
    }
    return true;
}

void ResetTreeCaches(TreeSet* trees) {
    for (uint32_t k = 0; k < 4; ++k) {
        const CacheDescriptor& cache = trees->Caches[k];
        for (uint32_t e : cache.Entry) *trees->WordAt(e) = cache.ResetWord;
    }
}

uint32_t DecodeTreeValue(TreeSet* trees, uint32_t tree, BitReader& reader) {
    const uint32_t freeValue = trees->FreeValue;
    const uint32_t* node = trees->WordAt(trees->NodesOffset(tree));
    while ((*node & 0xFFFF) == freeValue) node = reader.ReadBit() ? node + (*node >> 16) * 2 : node + 1;
    uint32_t word = *node;
    CacheDescriptor& cache = trees->Caches[tree];
    uint32_t* e1 = trees->WordAt(cache.Entry[0]);
    if (word != *e1) {
        uint32_t* e2 = trees->WordAt(cache.Entry[1]);
        *trees->WordAt(cache.Entry[2]) = *e2;
        *e2 = *e1;
        *e1 = word;
    }
    return word >> 16;
}
