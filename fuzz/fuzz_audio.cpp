// Fuzz target: one compressed audio chunk decoded into a ring that wraps.
// Input: ring size, write offset and count (16 bits each), then the chunk's bit stream.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzAudio(data, size);
    return 0;
}
