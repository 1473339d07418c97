// Fuzz target: a whole movie file through the playback path, in every decode target layout.
// Decodes a frame's sound chunks the way a tool does, into a small ring that wraps.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzPlayback(data, size);
    return 0;
}
