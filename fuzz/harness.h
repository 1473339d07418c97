// What each fuzz target does with one input. None of them may crash, hang, leak or touch memory
// outside its buffers, whatever the input.
#pragma once

#include <cstddef>
#include <cstdint>

// A whole movie file: open, every frame decoded in four target layouts with its changed
// rectangles and sound chunks, looping, summary and close. Answers whether the movie opened.
bool FuzzPlayback(const uint8_t* data, size_t size);
// Four node storage sizes and a trees block: unpacking, then values decoded from the trees.
// Answers whether the trees unpacked.
bool FuzzTrees(const uint8_t* data, size_t size);
// Ring size, write offset and count, then a compressed audio stream (also taken as a raw chunk).
// Answers whether the stream decompressed as a sound chunk.
bool FuzzAudio(const uint8_t* data, size_t size);
