// Helpers shared by the quap sub-commands.
#pragma once

#include <cstdint>
#include <string>

#include "movie/quap.h"

// Opens a movie through the library, by name or, with an offset, from a handle positioned at
// that byte of the file. On failure answers null and puts the library's reason in error.
struct ToolMovie {
    Quap* movie = nullptr;
    QuapFile handle = kInvalidFile;  // open when the movie was opened at an offset
    ~ToolMovie();
    bool Open(const std::string& path, uint32_t offset, uint32_t flags, int32_t extra,
              std::string& error);
};

// Parses a non-negative decimal number that fits 32 bits.
bool ParseUint32(const std::string& text, uint32_t& value);
