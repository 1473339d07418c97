#include "encoder/huffman.h"

#include <algorithm>
#include <numeric>

namespace quapenc {

bool HuffmanLengths(const std::vector<uint64_t>& counts, uint32_t maxLength,
                    std::vector<uint8_t>& lengths) {
    size_t n = counts.size();
    lengths.assign(n, 0);
    if (n == 0) return false;
    if (n == 1) return true;
    if (maxLength > kMaxCodeLength || (maxLength < 63 && n > (uint64_t(1) << maxLength))) return false;

    // Symbols by ascending count; ties by index so that the result does not depend on the sort.
    std::vector<uint32_t> sorted(n);
    std::iota(sorted.begin(), sorted.end(), 0u);
    std::sort(sorted.begin(), sorted.end(), [&](uint32_t a, uint32_t b) {
        return counts[a] != counts[b] ? counts[a] < counts[b] : a < b;
    });

    // Two-queue Huffman: leaves in sorted order, internal nodes in creation order (their weights
    // never decrease). Nodes 0..n-1 are leaves, n.. internal; parent[] gives the depths.
    std::vector<uint64_t> weight(2 * n - 1);
    std::vector<uint32_t> parent(2 * n - 1, 0);
    for (size_t i = 0; i < n; ++i) weight[i] = counts[sorted[i]];
    size_t leaf = 0, inner = n, next = n;
    auto take = [&]() -> size_t {
        if (leaf < n && (inner >= next || weight[leaf] <= weight[inner])) return leaf++;
        return inner++;
    };
    for (; next < 2 * n - 1; ++next) {
        size_t a = take(), b = take();
        weight[next] = weight[a] + weight[b];
        parent[a] = parent[b] = uint32_t(next);
    }
    // Depths: the root is the last node; parents always come after their children.
    std::vector<uint32_t> depth(2 * n - 1, 0);
    uint32_t maxDepth = 0;
    for (size_t i = 2 * n - 1; i-- > 0;) {
        if (i != 2 * n - 2) depth[i] = depth[parent[i]] + 1;
        if (i < n) maxDepth = std::max(maxDepth, depth[i]);
    }

    // Count of codes per length; limit them by moving pairs of the deepest leaves up.
    std::vector<uint64_t> perLength(std::max(maxDepth, maxLength) + 2, 0);
    for (size_t i = 0; i < n; ++i) ++perLength[depth[i]];
    for (uint32_t i = maxDepth; i > maxLength; --i) {
        while (perLength[i] > 0) {
            uint32_t j = i - 2;
            while (perLength[j] == 0) --j;
            perLength[i] -= 2;       // two siblings leave depth i;
            perLength[i - 1] += 1;   // one takes their parent's place,
            perLength[j + 1] += 2;   // the other pairs up with a leaf moved down from depth j.
            perLength[j] -= 1;
        }
    }
    // The most frequent symbols get the shortest codes.
    size_t s = n;
    for (uint32_t len = 1; len < perLength.size(); ++len)
        for (uint64_t k = 0; k < perLength[len]; ++k) lengths[sorted[--s]] = uint8_t(len);
    return true;
}

void PrefixCode::Assign(const std::vector<uint8_t>& lengths, const std::vector<uint32_t>& keys) {
    size_t n = lengths.size();
    Length = lengths;
    Code.assign(n, 0);
    Order.resize(n);
    std::iota(Order.begin(), Order.end(), 0u);
    std::sort(Order.begin(), Order.end(), [&](uint32_t a, uint32_t b) {
        return lengths[a] != lengths[b] ? lengths[a] < lengths[b] : keys[a] < keys[b];
    });
    uint64_t code = 0;
    uint32_t len = n ? lengths[Order[0]] : 0;
    for (size_t i = 0; i < n; ++i) {
        uint32_t s = Order[i];
        code <<= (lengths[s] - len);
        len = lengths[s];
        // The path's first bit is the code value's top bit; store it reversed for Put.
        uint32_t rev = 0;
        for (uint32_t b = 0; b < len; ++b) rev |= uint32_t((code >> (len - 1 - b)) & 1) << b;
        Code[s] = rev;
        ++code;
    }
}

bool ByteCode::Build(const uint64_t* counts, uint32_t maxLength) {
    if (maxLength < 8) return false;
    std::vector<uint64_t> c;
    std::vector<uint32_t> keys;
    Values.clear();
    for (uint32_t v = 0; v < 256; ++v)
        if (counts[v]) {
            c.push_back(counts[v]);
            keys.push_back(v);
            Values.push_back(uint8_t(v));
        }
    if (c.empty()) {
        c.push_back(1);
        keys.push_back(0);
        Values.push_back(0);
    }
    std::vector<uint8_t> lengths;
    if (!HuffmanLengths(c, maxLength, lengths)) return false;
    Tree.Assign(lengths, keys);
    std::fill(std::begin(Has), std::end(Has), false);
    Leaves = uint32_t(Values.size());
    for (size_t i = 0; i < Values.size(); ++i) {
        Has[Values[i]] = true;
        Length[Values[i]] = Tree.Length[i];
        Code[Values[i]] = Tree.Code[i];
    }
    return true;
}

void ByteCode::Write(BitWriter& bits) const {
    Tree.WriteTree(bits, [&](uint32_t s) { bits.Byte(Values[s]); });
    bits.Bit(0);
}

}  // namespace quapenc
