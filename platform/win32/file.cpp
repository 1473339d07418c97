// Files on Windows: CreateFileA for shared sequential reading, ReadFile, SetFilePointer.
#include <windows.h>

#include <string>

#include "platform/system.h"

namespace systemcall {

namespace {

HANDLE Handle(File file) { return reinterpret_cast<HANDLE>(file); }

}  // namespace

File OpenRead(const char* name) {
    HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return kNoFile;
    // Only files on disk are movies: not devices such as NUL or CON, nor pipes.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return kNoFile;
    }
    return reinterpret_cast<File>(h);
}

uint32_t Read(File file, void* destination, uint32_t count) {
    uint32_t total = 0;
    auto* out = static_cast<uint8_t*>(destination);
    while (total < count) {
        DWORD got = 0;
        if (!ReadFile(Handle(file), out + total, count - total, &got, nullptr) || got == 0) break;
        total += got;
    }
    return total;
}

uint32_t Seek(File file, uint32_t position) {
    // The high part (0) makes the whole 32-bit position a distance from the start; without it
    // positions from 2 GB up would be taken as negative.
    LONG high = 0;
    DWORD low = SetFilePointer(Handle(file), static_cast<LONG>(position), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return 0xFFFFFFFFu;
    return high == 0 ? static_cast<uint32_t>(low) : 0xFFFFFFFFu;
}

uint32_t Tell(File file) {
    // Beyond 32 bits this fails, answering 0xFFFFFFFF.
    return static_cast<uint32_t>(SetFilePointer(Handle(file), 0, nullptr, FILE_CURRENT));
}

bool Size(File file, uint64_t* size) {
    LARGE_INTEGER got;
    if (!GetFileSizeEx(Handle(file), &got) || got.QuadPart < 0) return false;
    *size = static_cast<uint64_t>(got.QuadPart);
    return true;
}

void Close(File file) { CloseHandle(Handle(file)); }

bool FileExists(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ListFolder(const char* folder, void (*each)(const char* name, void* context), void* context) {
    std::string pattern = folder;
    if (!pattern.empty() && pattern.back() != '/' && pattern.back() != '\\' && pattern.back() != ':')
        pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        // A folder without entries (a drive's root has no "." either) is no failure.
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesA(folder);
        return error == ERROR_FILE_NOT_FOUND && attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    do {
        const char* name = found.cFileName;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        each(name, context);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return true;
}

}  // namespace systemcall
