// Files on POSIX: descriptors opened read-only, with the sequential-read hint.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/system.h"

namespace systemcall {

File OpenRead(const char* name) {
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kNoFile;
    struct stat st;
    // Opening a folder read-only succeeds on POSIX, so anything but a regular file is turned away
    // here.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return kNoFile;
    }
#ifdef POSIX_FADV_SEQUENTIAL
    // Offset 0 and length 0 cover the whole file. It is only a hint, so its result is ignored.
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    return fd;
}

uint32_t Read(File file, void* destination, uint32_t count) {
    const int fd = static_cast<int>(file);
    uint32_t total = 0;
    auto* out = static_cast<uint8_t*>(destination);
    // read may deliver less than asked for, so it is repeated until count is reached or the file
    // ends. A call interrupted by a signal is retried; another error ends the loop, and the bytes
    // got so far are still answered.
    while (total < count) {
        ssize_t got = ::read(fd, out + total, count - total);
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (got == 0) break;
        total += static_cast<uint32_t>(got);
    }
    return total;
}

uint32_t Seek(File file, uint32_t position) {
    // lseek accepts a position past the end; the next read there gets 0 bytes.
    off_t got = ::lseek(static_cast<int>(file), static_cast<off_t>(position), SEEK_SET);
    return got < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(got);
}

uint32_t Tell(File file) {
    // Moving by 0 from the current place reports the position without changing it.
    off_t got = ::lseek(static_cast<int>(file), 0, SEEK_CUR);
    return got < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(got);
}

bool Size(File file, uint64_t* size) {
    struct stat st;
    if (fstat(static_cast<int>(file), &st) != 0) return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

void Close(File file) { ::close(static_cast<int>(file)); }

bool FileExists(const char* path) {
    struct stat st;
    // stat follows symbolic links, so a link is judged by its target and a dangling one answers
    // false.
    return ::stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool ListFolder(const char* folder, void (*each)(const char* name, void* context), void* context) {
    DIR* dir = ::opendir(folder);
    if (!dir) return false;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        // The name belongs to the directory stream, so the callback must copy it to keep it.
        each(entry->d_name, context);
    }
    ::closedir(dir);
    return true;
}

}  // namespace systemcall
