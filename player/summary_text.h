// The playback summary: the report of how the last movie played.
#pragma once

#include <cstdint>

#include "movie/quap.h"

enum : uint32_t { kSummaryTextSize = 2048 };

// Writes the report for a summary taken with QuapGetSummary, the movie's PeakRate and
// PeakRateFrame, the screen colour count and the display description (null for none) into text,
// zero-terminated and cut short to fit textSize bytes. Answers the report's length; 0, with an
// empty text, when no frame was played.
uint32_t BuildSummaryText(const QuapSummary* summary, uint32_t peakRate, uint32_t peakRateFrame,
                          uint32_t screenColours, const char* description, char* text,
                          uint32_t textSize);
