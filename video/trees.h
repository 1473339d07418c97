// The movie's four value trees, unpacked: flat node arrays, first-level lookup tables, the
// recent-value caches and the free value that tells internal nodes from leaves.
#pragma once

#include <cstddef>
#include <cstdint>

// Trees in the order they are stored: the index is the tree number minus 1.
enum : uint32_t {
    kMonoMapTree = 0,
    kMonoColourTree = 1,
    kFullColourTree = 2,
    kTypeTree = 3,
};

inline constexpr uint32_t kLookupBits[4] = {12, 12, 12, 10};

// Where a tree's recent-value cache lives: the word its entries are reset to at every frame,
// and the byte offsets (from the start of the TreeSet) of the words of entries 1, 2 and 3.
struct CacheDescriptor {
    uint32_t ResetWord;
    uint32_t Entry[3];
};

// A node word of a value tree: the lower half holds the free value for an internal node (the
// upper half is then the distance to the second child divided by 8), else the movie's own leaf
// value; the upper half of a leaf is the value delivered (remapped or not). An escape leaf's
// word is the storage of its cache entry.
struct TreeSet {
    uint32_t Sizes[4];
    uint32_t MonoMapLookup[4096];
    uint32_t MonoColourLookup[4096];
    uint32_t FullColourLookup[4096];
    uint32_t TypeLookup[1024];
    uint16_t FreeValue;
    uint16_t Reserved0;
    CacheDescriptor Caches[4];
    uint32_t Reserved1[5];
    // Node storage of trees 1 to 4 follows, each right after the one before.

    uint32_t* Lookup(uint32_t tree) {
        switch (tree) {
            case kMonoMapTree: return MonoMapLookup;
            case kMonoColourTree: return MonoColourLookup;
            case kFullColourTree: return FullColourLookup;
            default: return TypeLookup;
        }
    }
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this); }
    uint32_t* WordAt(uint32_t offset) { return reinterpret_cast<uint32_t*>(Bytes() + offset); }
    // Offset of tree's node storage from the start of the TreeSet.
    uint32_t NodesOffset(uint32_t tree) const;
    // True when the tree was present in the trees block (it has nodes and a lookup table).
    bool Present(uint32_t tree) const { return Sizes[tree] != 0 && Lookup(tree)[0] != 0; }
    const uint32_t* Lookup(uint32_t tree) const { return const_cast<TreeSet*>(this)->Lookup(tree); }
};

inline constexpr uint32_t kTreeSetBase = 53352;
static_assert(sizeof(TreeSet) == kTreeSetBase, "TreeSet fixed part must be 53352 bytes");
static_assert(offsetof(TreeSet, FreeValue) == 16 + 4 * 4096 * 3 + 4 * 1024);

// Size of a TreeSet without its node storage.
uint32_t QuapTreeSetBase();

// Unpacks a trees block into trees. scratch holds the block at its byte 4096 (the first 4096
// bytes are work space) and must be at least max(8192, 4096 + block size rounded up to 4) bytes;
// blockSize is the trees block's length. Answers false for a block that cannot be right: a
// byte tree of more than 256 leaves, a value tree that needs more node storage than its size,
// a missing end bit, a block that ends before its trees, or four trees that leave no free value.
bool QuapUnpackTrees(uint8_t* scratch, uint32_t blockSize, TreeSet* trees, uint32_t size1,
                     uint32_t size2, uint32_t size3, uint32_t size4);

// Writes each present tree's reset word into its three cache entries.
void ResetTreeCaches(TreeSet* trees);

// Decodes one value from tree (0..3) reading bits through a BitReader, updating the tree's cache.
// This is the plain path used by tests and tools; the block decoder has its own fast reader.
struct BitReader;
uint32_t DecodeTreeValue(TreeSet* trees, uint32_t tree, BitReader& reader);
