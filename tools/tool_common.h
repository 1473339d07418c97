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

namespace CLI {
class App;
}

// Parses a sub-command's options (argv[0] is the command's name). Answers -1 to go on, else the
// exit status: 0 after printing the help, 2 after a usage error on stderr.
int ParseToolOptions(CLI::App& app, int argc, char** argv, const char* name, const char* help);

// Why a file cannot be read ("no such file", "is a folder", "permission denied", "the file is
// empty"), or an empty text when it is a readable file with something in it.
std::string FileProblem(const std::string& path);

// Parses a non-negative decimal number that fits 32 bits.
bool ParseUint32(const std::string& text, uint32_t& value);
