// Two-level lookup tables for the block decoder, built once per movie from its TreeSet.
//
// The TreeSet's own lookup tables resolve codes of up to 12 bits (10 for the type tree); longer
// codes walk the node array one bit per level. These tables add, for every first-level entry that
// names an internal node, a subtable indexed by the next bits of the stream that names the node
// reached, so that nearly every code takes two lookups. Subtable widths are sized per movie from
// the shape of each subtree; the few codes longer than both levels go on bit by bit from the node
// that the subtable names.
//
// Entries name node offsets. With them lie copies of the words of the nodes they name, so that
// the decoder, which keeps the trees' caches in registers, takes a leaf's value without the node:
// for trees with rare escape codes from a table of copies after the entries, half their size;
// for the others from the word beside each entry (pairs of words). Escape leaves still deliver
// their cache entries, and a colour remap, which rewrites leaf words, refreshes the copies
// (RefreshFastTables).
//
// Block layout (32-bit words):
//   0       tag
//   1       size of the block in words
//   2 to 5  the TreeSet's node storage sizes
//   6       the TreeSet's free value
//   7       trees whose escape codes are rare, a bit per tree (see below)
//   8       D, the number of second-level entries and the distance in words from one of them to
//           its copied word
//   9       C, the number of copied words: those of the held trees' entries, which come first
//   10      the first word of the pairs (even): the entries of trees 1 to 3 that are not held,
//           each followed by its copied word
//   11      the number of pairs
//   12 to 14 zero
//   15      the first word (even) of the two-colour codes (see below), 0 where there are none
//   16      first-level tables of trees 1 to 4: 4096 entries each for trees 1 to 3, 1024 for
//           the type tree, at words 16 + 4096 * (tree index)
//   13328   first-level length tables, one byte per entry, at byte 53312 + 4096 * (tree index)
//   16656   type bytes: the type tree's 1024 first-level entries again, 16 bits each (see below)
//   17168   second-level entries (D words: the held trees', the pairs, the type tree's), then the
//           copied words of the first C of them
//   then    where header word 15 says, the two-colour codes: 4096 pairs of words, then 4096
//           16-bit entries
// A first-level entry points at second-level entries: the first of them in bits 8 to 31 (a word
// index into the block; a pair index, half the word index, for paired trees), the subtable's width k (0 to 14) in bits 0 to 7, so that a shift by the
// whole entry (which takes its low byte) or BMI2's bzhi takes the width as it stands. The k bits after the
// first level's index the subtable; k = 0 points at a single entry: the TreeSet's own entry for a
// code of up to 12 bits (10 for the type tree), or for a longer code whose walk goes on from
// there. A second-level entry is a node entry as in the TreeSet (node offset << 8 | bits used),
// its bits counting both levels (bits 0 to 4); bit 7 (kFastInternal) is set when the node is an
// internal one, so that the decoder tells a finished code by the entry alone. In the trees other
// than the type tree, bits 5 and 6 (kFastEscape) hold k when the node is escape leaf k.
//
// Header word 7 has bit t set when tree t's escape leaves take at most 1/32 of its first level's
// entries (escape codes are rare; trees 1 and 2, which two-colour blocks take together, only when
// both have rare escape codes): the decoder then keeps the tree's cache in registers only. Such a
// tree's first-level entries point at the copied words instead, D words past the entries. The
// word of a leaf is copied as it is; an internal node's word, and in place of an escape leaf's
// one, the free value with zero above it: the decoder then takes the entry (D words back) and
// goes on from there, through a branch that mostly goes one way. In a pair, the word beside the
// entry is the named node's word as it stands (for an escape leaf, a cache word of no meaning
// there): the decoder takes it or, without a branch, the cache entry that the escape bits name.
//
// A type byte tells the frame loop a run's block type and length one load sooner than the node
// word: bits 0 to 7 hold the low byte of the type word (block type and run index, which a colour
// remap never changes), bits 8 to 11 the code's length, for a code of up to 10 bits that ends at
// a plain leaf; any other entry (a longer code, an escape leaf) is kTypeByteSlow, and the code
// takes the tree's tables as the other trees' codes do.
//
// The length table gives the code's length as far as the two levels take it when every entry that
// the first-level entry leads to has that length and none names an internal node, else 0 (then
// each entry's own low byte and kFastInternal tell). For the trees that the decoder holds, it is
// also 0 where one of those entries is an escape leaf, so that the decoder takes the copied word
// as it stands for the others.
// With the length from that small table, the decoder consumes a code's bits without waiting for
// its other two loads, which only the node and its value need.
//
// Two-colour codes: a two-colour block's colour-pair code and then its mask code, taken together
// where both lie within the next 12 bits, through one lookup indexed by those bits. Entry i (16
// bits) gives their total length (bits 0 to 3) and, as kFastEscape does, which escape leaf each
// code ends at (the colour pair's in bits 4 and 5, the mask's in bits 6 and 7); where only the
// colour-pair code lies within the 12 bits, kTwoColourMaskApart with that code's length and
// escape bits (the mask code then takes its tree's tables); where neither does, both apart bits.
// Word pair i holds the words of the two nodes (0 for a code apart), as in the pairs beside the
// entries (a colour remap refreshes them). They are built for movies whose two-colour trees the
// decoder does not hold, where both codes of a block lie within 12 bits for at least half of the
// code space.
#pragma once

#include <cstdint>

struct TreeSet;

inline constexpr uint32_t kFastTablesTag = 0x41544651u;  // "QFTA"
inline constexpr uint32_t kFastHeaderWords = 16;
inline constexpr uint32_t kFastFirstLevel = kFastHeaderWords;
inline constexpr uint32_t kFastLengths = kFastFirstLevel + 3 * 4096 + 1024;
inline constexpr uint32_t kFastTypeBytes = kFastLengths + (3 * 4096 + 1024) / 4;
inline constexpr uint32_t kFastSubtables = kFastTypeBytes + 1024 / 2;
inline constexpr uint16_t kTypeByteSlow = 0x8000;
inline constexpr uint32_t kTypeByteLengthShift = 8;
inline constexpr uint32_t kSubtableWidthMask = 0xFF;
inline constexpr uint32_t kSubtableStartShift = 8;
// Both levels take at most 26 bits, so that the 64-bit reader takes two codes per top-up.
inline constexpr uint32_t kMaxSubtableBits = 14;
inline constexpr uint32_t kFastInternal = 0x80;
inline constexpr uint32_t kFastEscapeShift = 5;
inline constexpr uint32_t kFastEscape = 3u << kFastEscapeShift;
inline constexpr uint32_t kFastRareEscapes = 7;
inline constexpr uint32_t kFastCopyDistance = 8;
inline constexpr uint32_t kFastCopies = 9;
inline constexpr uint32_t kFastPairsAt = 10;
inline constexpr uint32_t kFastPairs = 11;
inline constexpr uint32_t kFastLength = 0x1F;
inline constexpr uint32_t kFastTwoColourCodes = 15;
inline constexpr uint32_t kTwoColourBits = 12;
inline constexpr uint32_t kTwoColourWords = 2 << kTwoColourBits;
inline constexpr uint32_t kTwoColourLength = 0x0F;
inline constexpr uint32_t kTwoColourPairEscapeShift = 4;
inline constexpr uint32_t kTwoColourMaskEscapeShift = 6;
inline constexpr uint32_t kTwoColourMaskApart = 0x100;
inline constexpr uint32_t kTwoColourPairApart = 0x200;

// Size in bytes of the fast tables for trees; 0 when the trees have no code longer than their
// first-level table, or the tables would not fit their entry format.
uint32_t FastTablesSize(const TreeSet* trees);

// Fills block (size bytes, as FastTablesSize answered for the same trees). Answers false, leaving
// the block unusable, when size does not match.
bool BuildFastTables(const TreeSet* trees, uint32_t* block, uint32_t size);

// True when block (size bytes) holds fast tables built for trees as they are laid out now.
bool FastTablesMatch(const TreeSet* trees, const uint32_t* block, uint32_t size);

// Copies the node words into block again after the trees' leaf values changed (a colour remap).
// Answers false, changing nothing, when the block does not match the trees.
bool RefreshFastTables(const TreeSet* trees, uint32_t* block, uint32_t size);
