// Files: the movie library reads its movies through these handles only.
#pragma once

#include <cstddef>
#include <cstdint>

// A file handle: a small nonzero number, so a handle fits the first word of a movie record.
typedef uint32_t QuapFile;
inline constexpr QuapFile kInvalidFile = 0xFFFFFFFFu;

// Opens an existing file for reading (shared reads, sequential-read hint).
QuapFile PlatformOpenRead(const char* name);
// Wraps a block of memory as a read-only file; the memory must outlive the handle.
QuapFile PlatformOpenMemory(const void* data, size_t size);
// Reads up to count bytes at the current position; answers the bytes read (0 on error or end).
uint32_t PlatformRead(QuapFile file, void* destination, uint32_t count);
// Sets the absolute position; answers the new position, or 0xFFFFFFFF on failure.
uint32_t PlatformSeek(QuapFile file, uint32_t position);
// Answers the current position, or 0xFFFFFFFF for an invalid handle.
uint32_t PlatformTell(QuapFile file);
// Answers the file's size in bytes (clamped to 32 bits), or 0xFFFFFFFF for an invalid handle.
uint32_t PlatformFileSize(QuapFile file);
void PlatformClose(QuapFile file);
// Number of handles currently open (for leak checks in tests).
uint32_t PlatformOpenFileCount();
