// The audio chunk decoders: the DPCM decoder for compressed tracks and the raw copy for the
// others. Both write straight into a track's ring buffer, wrapping at its end, and allocate
// nothing.
//
// A compressed chunk's bit stream holds a data-present bit, the stereo and 16-bit bits, one
// byte tree per difference stream (each after a tree-present bit), the starting sample bytes
// and then, from the second sample frame on, one difference code per tree and frame. The
// differences wrap around; nothing is clamped.
#pragma once

#include <cstdint>

struct Quap;

// The tree workspace: one 2048-byte byte-tree slot per difference stream, tree k in slot k.
inline constexpr uint32_t kAudioTreeSlots = 4;
inline constexpr uint32_t kAudioTreeWorkspaceSize = 8192;

// Decodes the bit stream [stream, streamEnd) of a compressed chunk (the chunk's byte 8 up to its
// end) into the ring [ringStart, ringEnd) at write, wrapping at ringEnd; write lies inside the
// ring. count is the number of
// PCM bytes to write (the chunk's unpacked length, or less when the ring has no room for all of
// it); it is cut down to whole sample frames of the stream's format. workspace is the 8192-byte
// tree workspace, 4-byte aligned. Nothing outside [write, write + count), taken round the ring,
// is written, and nothing at or after streamEnd is read: bits past the end read as zero.
//
// Answers true for a sound chunk. Answers false for one that cannot be right: its stream ends
// before the bits it needs, a tree of it is malformed (more than 256 leaves, or the stream ends
// inside it: the decode stops there and writes nothing), or count is not a whole number of
// sample frames. A chunk whose data-present bit is 0 writes nothing.
bool DecompressAudio(const uint8_t* stream, uint32_t count, uint32_t* workspace,
                     uint8_t* ringStart, uint8_t* ringEnd, uint8_t* write,
                     const uint8_t* streamEnd);

// Copies the count PCM bytes that follow an uncompressed chunk's size field into the ring at
// write (inside the ring); the part that does not fit before ringEnd continues at ringStart.
void CopyRawAudio(const uint8_t* chunk, uint32_t count, uint8_t* ringStart, uint8_t* ringEnd,
                  uint8_t* write);

// The library's single tree workspace, shared by all sound tracks of all open movies; null
// while no sound track is open.
extern uint32_t* AudioTreeWorkspace;

// Allocates the workspace unless it exists, counted in movie's memory use. False when the
// allocation fails.
bool AllocAudioTreeWorkspace(Quap* movie);

// Frees the workspace if it exists (once the last sound track has closed).
void FreeAudioTreeWorkspace();
