// Fuzz target: unpacking a trees block, then decoding values from the unpacked trees.
// Input: four 32-bit node storage sizes, then the trees block.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzTrees(data, size);
    return 0;
}
