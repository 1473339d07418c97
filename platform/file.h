// Files: the movie library reads its movies through these handles only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

// Answers whether path names an existing thing that can be opened as a file (not a folder).
bool PlatformFileExists(const char* path);
// Calls each with the name of every entry of folder (no "." or ".."), in no particular order;
// answers false when the folder cannot be read.
bool PlatformListFolder(const char* folder, void (*each)(const char* name, void* context),
                        void* context);

// One read or seek of a file handle, as the access log records it.
struct FileAccess {
    QuapFile File;
    bool Seek;          // a seek to Position, else a read
    uint32_t Position;  // the read's file position before it, or the seek's target
    uint32_t Count;     // bytes asked for (0 for a seek)
    uint32_t Got;       // bytes read, or the position the seek answered
};
// Logs every read and seek of every handle into log, for tests; null stops logging.
void PlatformLogFileAccess(std::vector<FileAccess>* log);
// The log in use, or null.
std::vector<FileAccess>* PlatformFileAccessLog();
