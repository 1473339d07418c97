// Writing an output file so that no partial file is ever left behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes bytes to a temporary file in path's folder and renames it to path. On failure (or
// when the process is interrupted by SIGINT, SIGTERM or SIGHUP meanwhile) the temporary file is
// removed and path is left as it was. The file gets the permission bits of mode less the umask.
// Answers false with a one-line reason.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error,
                         uint32_t mode = 0666);
