// Changed rectangles: the block decoder's change map turned into a few rectangles per frame.
#pragma once

#include <cstdint>

struct Quap;
struct DecodeTarget;

// Rectangle modes of QuapChangedRect.
enum : uint32_t {
    kRectsMerged = 0,   // spans merged while the area stays within 5/4 of theirs
    kRectsBounding = 1, // one bounding rectangle of all spans
    kRectsQueued = 2,   // build nothing; hand out what is queued
};

// Hands out the next changed rectangle of the last decoded frame: answers 1 and stores it in the
// movie's ChangedRect (x, y, width, height in buffer pixels and lines), or 0 when there is none
// (more). Callers call it until it answers 0. The first call after a decode also closes the
// decode time and opens the blit time.
uint32_t QuapChangedRect(Quap* movie, uint32_t mode);

// Produces the next span of the target's change map: x, y, width, height (height 4) in pixels
// and decoded lines relative to the picture. Answers false when there are no more this frame.
bool NextChangedSpan(DecodeTarget* target, uint32_t span[4]);
