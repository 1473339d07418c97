// Changed rectangles: the block decoder's change map turned into a few rectangles per frame.
#pragma once

#include <cstdint>

#include "movie/quap.h"

struct DecodeTarget;

// QuapChangedRect (movie/quap.h): callers call it until it answers 0; the first call after a
// decode also closes the decode time and opens the blit time.

// Produces the next span of the target's change map: x, y, width, height (height 4) in pixels
// and decoded lines relative to the picture. Answers false when there are no more this frame.
bool NextChangedSpan(DecodeTarget* target, uint32_t span[4]);
