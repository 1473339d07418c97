// 32-byte aligned blocks, and the per-movie memory count.
#include <cstdlib>

#include "movie/quap.h"

void* AlignedAlloc(uint32_t size) {
    if (size == 0 || size == 0xFFFFFFFFu) return nullptr;
    auto* raw = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size) + 32));
    if (!raw) return nullptr;
    // Advance by 1 to 32 bytes to the next multiple of 32, and keep the advance just before.
    uint32_t advance = 32 - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(raw) & 31);
    uint8_t* block = raw + advance;
    block[-1] = static_cast<uint8_t>(advance);
    return block;
}

void AlignedFree(void* block) {
    if (!block) return;
    auto* p = static_cast<uint8_t*>(block);
    std::free(p - p[-1]);
}

void* CountedAlloc(Quap* movie, uint32_t size) {
    movie->MemoryInUse += size;
    if (movie->MemoryInUse > movie->PeakMemory) movie->PeakMemory = movie->MemoryInUse;
    return AlignedAlloc(size);
}

void CountedFree(Quap* movie, void* block, uint32_t size) {
    if (!block) return;
    AlignedFree(block);
    movie->MemoryInUse -= size;
}
