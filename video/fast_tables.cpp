// Building the two-level lookup tables of a TreeSet.
//
// Every first-level entry that names an internal node after the table's full width roots a
// subtree of the longer codes. Under the code's own probabilities (a code of n bits has weight
// 2^-n) every such subtree weighs the same, so the subtable widths are shared out greedily: a
// subtable grows from k to k + 1 bits, doubling its entries, where that saves the most walked
// bits per entry added, until the tree's budget of entries is spent. Growing from k bits saves
// one walked bit for every code longer than k, so the saving is the weight of those codes.
//
// The subtable walk stops where the decoder's own walk would fail (a child outside the tree):
// the entry then names that node, and the decoder's walk goes on from it and fails the same way.

#include "video/fast_tables.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <queue>
#include <utility>
#include <vector>

#include "video/trees.h"

namespace {

// The two-colour codes' words: their pairs of words, then their 16-bit entries.
constexpr uint32_t kTwoColourRegion = kTwoColourWords + (1u << kTwoColourBits) / 2;

// Subtree depths 1 to 14 are counted one by one; nodes at depth 15 stand for all deeper codes.
constexpr uint32_t kDeeper = kMaxSubtableBits + 1;

// Entries a tree's subtables may take, per word of its node storage.
constexpr uint32_t kBudgetPerNodeWord = 1;
constexpr uint32_t kMinBudget = 1024;

// A sanity limit far above any budget: 16 MiB.
constexpr uint32_t kMaxBlockWords = 1u << 22;

struct Walk {
    const uint8_t* base;
    uint32_t end;  // one past the tree's node storage, from the TreeSet's start
    uint32_t freeValue;

    uint32_t Word(uint32_t at) const {
        uint32_t word;
        std::memcpy(&word, base + at, 4);
        return word;
    }
    // The child that bit selects, or 0 where the decoder's walk would fail: a second child at
    // distance 0 or a child word that does not lie wholly inside the tree.
    uint32_t Child(uint32_t at, uint32_t bit) const {
        const uint64_t step = bit ? uint64_t(Word(at) >> 16) * 8 : 4;
        if (step == 0 || at + step + 4 > end) return 0;
        return uint32_t(at + step);
    }
    // A node where a subtable walk ends: a leaf, or an internal node with a child it cannot take.
    bool Stops(uint32_t at) const {
        return (Word(at) & 0xFFFF) != freeValue || Child(at, 0) == 0 || Child(at, 1) == 0;
    }
};

struct Subtree {
    uint32_t index = 0;  // first-level index
    uint32_t node = 0;   // its internal node's offset
    uint32_t limit = 0;  // the widest subtable worth having: the deepest end within 14 bits
    uint32_t width = 0;
    uint32_t ends[kDeeper + 1] = {};  // walk ends per depth; [kDeeper]: nodes at depth 16
};

// Counts where the walks from node end, per depth.
void Measure(const Walk& walk, Subtree& s) {
    struct Pending {
        uint32_t at, depth;
    };
    Pending stack[2 * kDeeper + 2];
    uint32_t top = 0;
    stack[top++] = {s.node, 0};
    while (top != 0) {
        const Pending p = stack[--top];
        if (p.depth == kDeeper) {
            ++s.ends[kDeeper];
        } else if (walk.Stops(p.at)) {
            ++s.ends[p.depth];
        } else {
            stack[top++] = {walk.Child(p.at, 1), p.depth + 1};
            stack[top++] = {walk.Child(p.at, 0), p.depth + 1};
        }
    }
    s.limit = 0;
    for (uint32_t d = 1; d <= kDeeper; ++d)
        if (s.ends[d]) s.limit = d < kDeeper ? d : kMaxSubtableBits;
}

// Weight of the codes longer than k bits, in units of 2^-16.
uint64_t Longer(const Subtree& s, uint32_t k) {
    uint64_t weight = 0;
    for (uint32_t d = k + 1; d <= kDeeper; ++d) weight += uint64_t(s.ends[d]) << (kDeeper - d);
    return weight;
}

// Saving per added entry of growing s from k bits, on a common scale.
uint64_t Gain(const Subtree& s, uint32_t k) { return Longer(s, k) << (kMaxSubtableBits - k); }

struct Plan {
    std::vector<Subtree> trees[4];
    // Per tree, the distinct first-level entries that keep their own entry (codes of up to the
    // first level's width, and longer codes without a subtable), in ascending order.
    std::vector<uint32_t> singles[4];
    uint32_t slots[4] = {};  // second-level entries per tree
    uint32_t held = 0;       // the trees whose caches the decoder holds
    uint32_t twoColourAt = 0;  // the first word of the two-colour codes, 0 for none
    uint32_t words = 0;
};

bool WantTwoColourCodes(const TreeSet* trees, uint32_t held);

uint32_t HeldTrees(const TreeSet* trees);

// The trees whose entries come in pairs with their copied words: those present, but for the
// type tree, that the decoder does not hold.
uint32_t PairedTrees(const TreeSet* set, uint32_t held) {
    TreeSet* trees = const_cast<TreeSet*>(set);
    uint32_t paired = 0;
    for (uint32_t t = 0; t < kTypeTree; ++t)
        if (trees->Present(t) && !(held >> t & 1)) paired |= 1u << t;
    return paired;
}

bool MakePlan(const TreeSet* set, uint32_t budgetShift, Plan& plan) {
    TreeSet* trees = const_cast<TreeSet*>(set);
    uint64_t words = kFastSubtables;
    bool any = false;
    for (uint32_t t = 0; t < 4; ++t) {
        if (!trees->Present(t)) continue;
        const uint32_t width = kLookupBits[t];
        const uint32_t begin = trees->NodesOffset(t), end = begin + trees->Sizes[t];
        const Walk walk{trees->Bytes(), end, trees->FreeValue};
        const uint32_t* lookup = trees->Lookup(t);
        std::vector<Subtree>& list = plan.trees[t];
        std::vector<uint32_t>& singles = plan.singles[t];
        for (uint32_t i = 0; i < (1u << width); ++i) {
            const uint32_t node = lookup[i] >> 8;
            Subtree s;
            if ((lookup[i] & 0xFF) == width && node >= begin && node + 4 <= end && node % 4 == 0 &&
                !walk.Stops(node)) {
                s.index = i;
                s.node = node;
                Measure(walk, s);
            }
            if (s.limit == 0) {
                singles.push_back(lookup[i]);
                continue;
            }
            s.width = 1;
            list.push_back(s);
        }
        std::sort(singles.begin(), singles.end());
        singles.erase(std::unique(singles.begin(), singles.end()), singles.end());
        words += singles.size();
        plan.slots[t] = uint32_t(singles.size());
        if (list.empty()) continue;
        any = true;

        // Share out the tree's budget: always the step that saves the most per entry.
        uint64_t budget = std::max<uint64_t>(
            kMinBudget, (uint64_t(kBudgetPerNodeWord) * (trees->Sizes[t] / 4)) >> budgetShift);
        uint64_t spent = 2 * list.size();
        std::priority_queue<std::pair<uint64_t, uint32_t>> steps;
        for (uint32_t n = 0; n < list.size(); ++n)
            if (list[n].limit > 1) steps.push({Gain(list[n], 1), ~n});
        while (!steps.empty()) {
            const uint32_t n = ~steps.top().second;
            steps.pop();
            Subtree& s = list[n];
            const uint64_t cost = uint64_t(1) << s.width;
            if (spent + cost > budget) continue;
            spent += cost;
            ++s.width;
            if (s.width < s.limit) steps.push({Gain(s, s.width), ~n});
        }
        words += spent;
        plan.slots[t] += uint32_t(spent);
    }
    // The entries, then a copied word for each of the held trees' ones, which come first, and
    // one beside each of the paired trees' ones, which start at an even word.
    plan.held = HeldTrees(set);
    const uint32_t paired = PairedTrees(set, plan.held);
    uint64_t heldSlots = 0;
    for (uint32_t t = 0; t < 4; ++t) {
        if (plan.held >> t & 1) heldSlots += plan.slots[t];
        if (paired >> t & 1) words += plan.slots[t];
    }
    words += heldSlots + (paired ? (kFastSubtables + heldSlots) & 1 : 0);
    if (any && WantTwoColourCodes(set, plan.held)) {
        words += words & 1;
        plan.twoColourAt = uint32_t(std::min<uint64_t>(words, kMaxBlockWords));
        words += kTwoColourRegion;
    }
    if (!any || words > kMaxBlockWords) return false;
    plan.words = uint32_t(words);
    return true;
}

// A plan within the size limit: the budgets halve until it is.
bool MakePlan(const TreeSet* trees, Plan& plan) {
    for (uint32_t shift = 0; shift < 8; ++shift) {
        plan = Plan{};
        if (MakePlan(trees, shift, plan)) return true;
        bool any = false;
        for (const auto& list : plan.trees) any |= !list.empty();
        if (!any) return false;
    }
    return false;
}

// Fills the subtable of s at sub: entry x names the node that the bits of x (bit 0 first) lead to
// within s.width bits, or where the walk ends before, with the code's length so far.
void FillSubtable(const Walk& walk, const Subtree& s, uint32_t firstBits, uint32_t* sub) {
    struct Pending {
        uint32_t at, depth, prefix;
    };
    Pending stack[2 * kDeeper + 2];
    uint32_t top = 0;
    stack[top++] = {s.node, 0, 0};
    const uint32_t size = 1u << s.width;
    while (top != 0) {
        const Pending p = stack[--top];
        if (p.depth == s.width || (p.depth != 0 && walk.Stops(p.at))) {
            const uint32_t entry = p.at << 8 | (firstBits + p.depth);
            for (uint32_t x = p.prefix; x < size; x += 1u << p.depth) sub[x] = entry;
        } else {
            stack[top++] = {walk.Child(p.at, 1), p.depth + 1, p.prefix | 1u << p.depth};
            stack[top++] = {walk.Child(p.at, 0), p.depth + 1, p.prefix};
        }
    }
}

// The node word that a second-level entry names, 0 for one outside the trees.
uint32_t NamedWord(const TreeSet* trees, uint32_t entry) {
    const uint32_t node = entry >> 8;
    uint32_t word = 0;
    if (node + 4 <= trees->NodesOffset(3) + trees->Sizes[3])
        std::memcpy(&word, reinterpret_cast<const uint8_t*>(trees) + node, 4);
    return word;
}

// Which of its tree's escape leaves (1 to 3) a node is, 0 for none.
uint32_t EscapeLeaf(const CacheDescriptor& cache, uint32_t node) {
    for (uint32_t e = 0; e < 3; ++e)
        if (node == cache.Entry[e]) return e + 1;
    return 0;
}

// Marks the entries [begin, end) of tree t: those that name an internal node (or lie outside the
// trees), and, but for the type tree, those that name one of the tree's escape leaves.
void Mark(TreeSet* trees, uint32_t t, uint32_t* block, uint32_t begin, uint32_t end) {
    const uint32_t storageEnd = trees->NodesOffset(3) + trees->Sizes[3];
    const CacheDescriptor& cache = trees->Caches[t];
    for (uint32_t k = begin; k < end; ++k) {
        const uint32_t node = block[k] >> 8;
        const uint32_t word = NamedWord(trees, block[k]);
        if (node + 4 > storageEnd || (word & 0xFFFF) == trees->FreeValue) {
            block[k] |= kFastInternal;
            continue;
        }
        if (t != kTypeTree) block[k] |= EscapeLeaf(cache, node) << kFastEscapeShift;
    }
}

// True when at most 1/32 of the tree's first-level entries (of its code space, then) lead to an
// escape leaf.
bool RareEscapes(const TreeSet* set, uint32_t t) {
    TreeSet* trees = const_cast<TreeSet*>(set);
    const uint32_t* lookup = trees->Lookup(t);
    const CacheDescriptor& cache = trees->Caches[t];
    const uint32_t size = 1u << kLookupBits[t];
    uint32_t escapes = 0;
    for (uint32_t i = 0; i < size; ++i) {
        escapes += EscapeLeaf(cache, lookup[i] >> 8) != 0;
    }
    return escapes * 32 <= size;
}

// The type bytes of the type tree's first level: plain leaves within 10 bits give their value's
// low byte and length, everything else the slow mark.
void FillTypeBytes(TreeSet* trees, uint32_t* block) {
    uint16_t* bytes = reinterpret_cast<uint16_t*>(block + kFastTypeBytes);
    const uint32_t storageEnd = trees->NodesOffset(3) + trees->Sizes[3];
    const CacheDescriptor& cache = trees->Caches[kTypeTree];
    const uint32_t* lookup = trees->Lookup(kTypeTree);
    for (uint32_t i = 0; i < (1u << kLookupBits[kTypeTree]); ++i) {
        bytes[i] = kTypeByteSlow;
        if (!trees->Present(kTypeTree)) continue;
        const uint32_t node = lookup[i] >> 8, used = lookup[i] & 0xFF;
        if (node + 4 > storageEnd || used > kLookupBits[kTypeTree]) continue;
        const uint32_t word = NamedWord(trees, lookup[i]);
        if ((word & 0xFFFF) == trees->FreeValue || EscapeLeaf(cache, node)) continue;
        bytes[i] = uint16_t((word & 0xFF) | used << kTypeByteLengthShift);
    }
}

// The trees whose decoder keeps their caches in registers (header word 7): those with rare
// escape codes, the two trees of two-colour blocks only together.
uint32_t HeldTrees(const TreeSet* trees) {
    uint32_t held = 0;
    for (uint32_t t = 0; t < kTypeTree; ++t)
        if (trees->Present(t) && RareEscapes(trees, t)) held |= 1u << t;
    const uint32_t two = 1u << kMonoMapTree | 1u << kMonoColourTree;
    if ((held & two) != two) held &= ~two;
    return held;
}

// The copied words of the first count second-level entries: a leaf's word, or the free value
// where the decoder has to go on from the entry (an internal node or an escape leaf).
void CopyWords(const TreeSet* trees, uint32_t* block, uint32_t distance, uint32_t count) {
    for (uint32_t k = kFastSubtables; k < kFastSubtables + count; ++k)
        block[k + distance] = block[k] & (kFastInternal | kFastEscape) ? trees->FreeValue
                                                                       : NamedWord(trees, block[k]);
}

// The two-colour codes. A first-level entry of the TreeSet ends a code within the table's bits
// at a node inside the trees that is a leaf (or an escape leaf).
bool EndsAtLeaf(const TreeSet* trees, uint32_t entry, uint32_t bits) {
    const uint32_t node = entry >> 8;
    return (entry & 0xFF) <= bits && node + 4 <= trees->NodesOffset(3) + trees->Sizes[3] &&
           (NamedWord(trees, entry) & 0xFFFF) != trees->FreeValue;
}

// For index i of the 12 bits after a block's start, where the colour-pair code (its own
// first-level entry pair) lies within them: the mask code's entry, and whether it lies within the
// bits left. The mask code's bits start after the pair code's, so its entry is the one of the
// index's remaining bits with zeros above: a first-level entry of a code of n bits depends on the
// first n bits of its index only (the tables are filled by walking the tree), so any bits above
// give the same.
bool MaskWithin(TreeSet* trees, uint32_t i, uint32_t pair, uint32_t& mask) {
    mask = trees->Lookup(kMonoMapTree)[i >> (pair & 0xFF)];
    return EndsAtLeaf(trees, mask, kTwoColourBits - (pair & 0xFF));
}

// Built for the two-colour trees that the decoder does not hold when at least half of the code
// space takes both codes of a block within the 12 bits.
bool WantTwoColourCodes(const TreeSet* set, uint32_t held) {
    TreeSet* trees = const_cast<TreeSet*>(set);
    if (!trees->Present(kMonoColourTree) || !trees->Present(kMonoMapTree) || held >> kMonoColourTree & 1)
        return false;
    uint32_t within = 0, mask;
    for (uint32_t i = 0; i < (1u << kTwoColourBits); ++i) {
        const uint32_t pair = trees->Lookup(kMonoColourTree)[i];
        within += EndsAtLeaf(trees, pair, kTwoColourBits) && MaskWithin(trees, i, pair, mask);
    }
    return 2 * within >= (1u << kTwoColourBits);
}

// Fills the two-colour codes at region; with wordsOnly (after a colour remap) only their words.
void FillTwoColourCodes(const TreeSet* set, uint32_t* region, bool wordsOnly) {
    TreeSet* trees = const_cast<TreeSet*>(set);
    uint16_t* entries = reinterpret_cast<uint16_t*>(region + kTwoColourWords);
    for (uint32_t i = 0; i < (1u << kTwoColourBits); ++i) {
        const uint32_t pair = trees->Lookup(kMonoColourTree)[i];
        uint32_t mask = 0;
        const bool pairWithin = EndsAtLeaf(trees, pair, kTwoColourBits);
        const bool within = pairWithin && MaskWithin(trees, i, pair, mask);
        region[2 * i] = pairWithin ? NamedWord(trees, pair) : 0;
        region[2 * i + 1] = within ? NamedWord(trees, mask) : 0;
        if (wordsOnly) continue;
        uint32_t entry = kTwoColourPairApart | kTwoColourMaskApart;
        if (within) {
            entry = ((pair & 0xFF) + (mask & 0xFF)) |
                    EscapeLeaf(trees->Caches[kMonoColourTree], pair >> 8) << kTwoColourPairEscapeShift |
                    EscapeLeaf(trees->Caches[kMonoMapTree], mask >> 8) << kTwoColourMaskEscapeShift;
        } else if (pairWithin) {
            entry = (pair & 0xFF) | EscapeLeaf(trees->Caches[kMonoColourTree], pair >> 8) << kTwoColourPairEscapeShift |
                    kTwoColourMaskApart;
        }
        entries[i] = uint16_t(entry);
    }
}

void WriteHeader(TreeSet* trees, uint32_t* block, uint32_t words, uint32_t held, uint32_t distance,
                 uint32_t copies) {
    std::memset(block, 0, 4 * kFastHeaderWords);
    block[0] = kFastTablesTag;
    block[1] = words;
    for (uint32_t t = 0; t < 4; ++t) block[2 + t] = trees->Sizes[t];
    block[6] = trees->FreeValue;
    block[kFastRareEscapes] = held;
    block[kFastCopyDistance] = distance;
    block[kFastCopies] = copies;
}

}  // namespace

uint32_t FastTablesSize(const TreeSet* trees) {
    if (!trees) return 0;
    try {
        Plan plan;
        return MakePlan(trees, plan) ? plan.words * 4 : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

bool BuildFastTables(const TreeSet* set, uint32_t* block, uint32_t size) {
    if (!set || !block) return false;
    TreeSet* trees = const_cast<TreeSet*>(set);
    try {
        Plan plan;
        if (!MakePlan(trees, plan) || size != plan.words * 4) return false;
        const uint32_t held = plan.held, paired = PairedTrees(trees, held);
        // Where each tree's entries go: the held trees' first (so that their copies are the
        // first ones), then, from an even word, the paired trees' two words per entry, then the
        // others'.
        uint32_t order[4], n = 0;
        for (uint32_t t = 0; t < 4; ++t)
            if (held >> t & 1) order[n++] = t;
        for (uint32_t t = 0; t < 4; ++t)
            if (paired >> t & 1) order[n++] = t;
        for (uint32_t t = 0; t < 4; ++t)
            if (!((held | paired) >> t & 1)) order[n++] = t;
        uint32_t base[4] = {}, next = kFastSubtables, copies = 0, pairsAt = kFastSubtables, pairs = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t t = order[k];
            if (paired >> t & 1) {
                if (pairs == 0) {
                    if (next % 2) block[next++] = 0;
                    pairsAt = next;
                }
                pairs += plan.slots[t];
            }
            base[t] = next;
            next += plan.slots[t] * ((paired >> t & 1) + 1);
            if (held >> t & 1) copies += plan.slots[t];
        }
        const uint32_t distance = next - kFastSubtables;
        std::vector<uint32_t> entries;
        for (uint32_t t = 0; t < 4; ++t) {
            uint32_t* first = block + kFastFirstLevel + 4096 * t;
            uint8_t* lengths = reinterpret_cast<uint8_t*>(block + kFastLengths) + 4096 * t;
            const uint32_t width = kLookupBits[t];
            std::memset(first, 0, 4u << width);
            std::memset(lengths, 0, 1u << width);
            if (!trees->Present(t)) continue;
            // The tree's entries, numbered from 0: the entries that stay as they are first (one
            // copy of each, which k = 0 points at), then the subtables; first-level entries give
            // those numbers until the entries are placed.
            entries.assign(plan.slots[t], 0);
            const uint32_t* own = trees->Lookup(t);
            const std::vector<uint32_t>& singles = plan.singles[t];
            std::copy(singles.begin(), singles.end(), entries.begin());
            for (uint32_t i = 0; i < (1u << width); ++i) {
                const auto at = std::lower_bound(singles.begin(), singles.end(), own[i]);
                if (at == singles.end() || *at != own[i]) continue;  // a subtable's
                first[i] = uint32_t(at - singles.begin()) << kSubtableStartShift;
                lengths[i] = uint8_t(own[i] & 0xFF);
            }
            uint32_t filled = uint32_t(singles.size());
            const uint32_t end = trees->NodesOffset(t) + trees->Sizes[t];
            const Walk walk{trees->Bytes(), end, trees->FreeValue};
            for (const Subtree& s : plan.trees[t]) {
                if (filled + (1u << s.width) > entries.size()) return false;
                uint32_t* sub = entries.data() + filled;
                FillSubtable(walk, s, width, sub);
                const uint32_t length = width + s.width;
                bool one = true;
                for (uint32_t x = 0; x < (1u << s.width); ++x) one &= (sub[x] & 0xFF) == length;
                first[s.index] = filled << kSubtableStartShift | s.width;
                lengths[s.index] = one ? uint8_t(length) : 0;
                filled += 1u << s.width;
            }
            if (filled != entries.size()) return false;
            Mark(trees, t, entries.data(), 0, filled);
            // Codes that go on past the tables come with length 0, and so, for the trees that the
            // decoder holds, do codes that lead to an escape leaf; those trees take the copied
            // words first.
            const uint32_t marks = held >> t & 1 ? kFastInternal | kFastEscape : kFastInternal;
            for (uint32_t i = 0; i < (1u << width) && t != kTypeTree; ++i) {
                const uint32_t start = first[i] >> kSubtableStartShift;
                for (uint32_t x = 0; x < (1u << (first[i] & kSubtableWidthMask)); ++x)
                    if (entries[start + x] & marks) lengths[i] = 0;
            }
            // Placed: a paired tree's first-level entries count in pairs of words.
            const uint32_t placed = paired >> t & 1 ? base[t] / 2 : base[t] + (held >> t & 1) * distance;
            for (uint32_t i = 0; i < (1u << width); ++i) first[i] += placed << kSubtableStartShift;
            for (uint32_t j = 0; j < filled; ++j) {
                if (paired >> t & 1) {
                    block[base[t] + 2 * j] = entries[j];
                    block[base[t] + 2 * j + 1] = NamedWord(trees, entries[j]);
                } else {
                    block[base[t] + j] = entries[j];
                }
            }
        }
        const uint32_t tablesEnd = next + copies;
        if (plan.twoColourAt ? plan.twoColourAt != tablesEnd + (tablesEnd & 1) ||
                                   plan.words != plan.twoColourAt + kTwoColourRegion
                             : plan.words != tablesEnd)
            return false;
        CopyWords(trees, block, distance, copies);
        FillTypeBytes(trees, block);
        if (plan.twoColourAt) {
            if (tablesEnd & 1) block[tablesEnd] = 0;
            FillTwoColourCodes(trees, block + plan.twoColourAt, false);
        }
        WriteHeader(trees, block, plan.words, held, distance, copies);
        block[kFastPairsAt] = pairsAt;
        block[kFastPairs] = pairs;
        block[kFastTwoColourCodes] = plan.twoColourAt;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool FastTablesMatch(const TreeSet* trees, const uint32_t* block, uint32_t size) {
    if (!trees || !block || size < kFastSubtables * 4 || size % 4) return false;
    const uint64_t tablesEnd = kFastSubtables + uint64_t(block[kFastCopyDistance]) + block[kFastCopies];
    const uint32_t twoColourAt = block[kFastTwoColourCodes];
    if (block[0] != kFastTablesTag || block[1] != size / 4 || block[6] != trees->FreeValue ||
        (twoColourAt ? twoColourAt != tablesEnd + (tablesEnd & 1) || twoColourAt + kTwoColourRegion != size / 4
                     : tablesEnd != size / 4) ||
        block[kFastCopies] > block[kFastCopyDistance])
        return false;
    for (uint32_t t = 0; t < 4; ++t)
        if (block[2 + t] != trees->Sizes[t]) return false;
    const uint64_t pairsEnd = block[kFastPairsAt] + 2 * uint64_t(block[kFastPairs]);
    return block[kFastPairsAt] % 2 == 0 && block[kFastPairsAt] >= kFastSubtables &&
           pairsEnd <= kFastSubtables + uint64_t(block[kFastCopyDistance]);
}

bool RefreshFastTables(const TreeSet* trees, uint32_t* block, uint32_t size) {
    if (!FastTablesMatch(trees, block, size)) return false;
    CopyWords(trees, block, block[kFastCopyDistance], block[kFastCopies]);
    for (uint32_t k = block[kFastPairsAt]; k < block[kFastPairsAt] + 2 * block[kFastPairs]; k += 2)
        block[k + 1] = NamedWord(trees, block[k]);
    if (block[kFastTwoColourCodes]) FillTwoColourCodes(trees, block + block[kFastTwoColourCodes], true);
    return true;
}
