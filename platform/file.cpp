// Files on POSIX, and read-only files in memory. Handle h is entry h - 1 of a small table, so
// no valid handle is 0.
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>

#include <cstring>
#include <deque>
#include <mutex>

namespace {

// An entry is a descriptor or a memory block, told apart by fd alone; size and position are kept
// only for memory files, since the kernel tracks both for a descriptor.
struct OpenFile {
    bool used = false;
    int fd = -1;                      // -1 for a memory file
    const uint8_t* data = nullptr;    // memory file contents
    size_t size = 0;
    size_t position = 0;
};

// Held while an entry is claimed, looked up or freed, but not during the read or seek after a
// lookup, so a handle must not be closed while another thread uses it.
std::mutex tableLock;
std::deque<OpenFile> table;  // a deque keeps entries in place as it grows
std::vector<FileAccess>* accessLog = nullptr;

// Takes the lowest free entry before growing the table, so numbers come back: with 1, 2 and 3
// open, closing 2 makes the next open answer 2.
QuapFile AddEntry(const OpenFile& entry) {
    std::lock_guard<std::mutex> lock(tableLock);
    for (size_t i = 0; i < table.size(); ++i) {
        if (!table[i].used) {
            table[i] = entry;
            table[i].used = true;
            return static_cast<QuapFile>(i + 1);
        }
    }
    table.push_back(entry);
    table.back().used = true;
    return static_cast<QuapFile>(table.size());
}

// Null covers 0, closed handles and numbers past the table, kInvalidFile among them. The pointer
// stays good after the lock is dropped because entries do not move.
OpenFile* Find(QuapFile file) {
    std::lock_guard<std::mutex> lock(tableLock);
    if (file == 0 || file > table.size() || !table[file - 1].used) return nullptr;
    return &table[file - 1];
}

}  // namespace

QuapFile PlatformOpenRead(const char* name) {
    if (!name) return kInvalidFile;
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kInvalidFile;
    struct stat st;
    // Opening a folder with O_RDONLY succeeds, so the file type has to be checked separately.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return kInvalidFile;
    }
#ifdef POSIX_FADV_SEQUENTIAL
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    OpenFile entry;
    entry.fd = fd;
    return AddEntry(entry);
}

QuapFile PlatformOpenMemory(const void* data, size_t size) {
    OpenFile entry;
    entry.data = static_cast<const uint8_t*>(data);
    entry.size = data ? size : 0;
    return AddEntry(entry);
}

namespace {

uint32_t ReadFile(QuapFile file, void* destination, uint32_t count) {
    OpenFile* f = Find(file);
    if (!f || !destination) return 0;
    if (f->fd < 0) {
        // A seek may leave position past the end, where the plain subtraction would wrap: size 10
        // and position 12 must give 0 left.
        size_t left = f->position < f->size ? f->size - f->position : 0;
        size_t n = count < left ? count : left;
        if (n) std::memcpy(destination, f->data + f->position, n);
        f->position += n;
        return static_cast<uint32_t>(n);
    }
    uint32_t total = 0;
    auto* out = static_cast<uint8_t*>(destination);
    // One read may return less than asked, so this goes on until count, the end or an error; bytes
    // got before an error still count.
    while (total < count) {
        ssize_t got = ::read(f->fd, out + total, count - total);
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (got == 0) break;
        total += static_cast<uint32_t>(got);
    }
    return total;
}

}  // namespace

uint32_t PlatformRead(QuapFile file, void* destination, uint32_t count) {
    if (!accessLog) return ReadFile(file, destination, count);
    // Taken first because the read moves the position.
    const uint32_t position = PlatformTell(file);
    const uint32_t got = ReadFile(file, destination, count);
    accessLog->push_back(FileAccess{file, false, position, count, got});
    return got;
}

uint32_t PlatformSeek(QuapFile file, uint32_t position) {
    uint32_t answer = 0xFFFFFFFFu;
    if (OpenFile* f = Find(file)) {
        if (f->fd < 0) {
            // Positions past the end are accepted; reads there return 0 bytes.
            f->position = position;
            answer = position;
        } else {
            off_t got = ::lseek(f->fd, static_cast<off_t>(position), SEEK_SET);
            answer = got < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(got);
        }
    }
    if (accessLog) accessLog->push_back(FileAccess{file, true, position, 0, answer});
    return answer;
}

uint32_t PlatformTell(QuapFile file) {
    OpenFile* f = Find(file);
    if (!f) return 0xFFFFFFFFu;
    if (f->fd < 0) return static_cast<uint32_t>(f->position);
    off_t got = ::lseek(f->fd, 0, SEEK_CUR);
    return got < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(got);
}

uint32_t PlatformFileSize(QuapFile file) {
    OpenFile* f = Find(file);
    if (!f) return 0xFFFFFFFFu;
    uint64_t size = f->size;
    if (f->fd >= 0) {
        struct stat st;
        if (fstat(f->fd, &st) != 0) return 0xFFFFFFFFu;
        size = static_cast<uint64_t>(st.st_size);
    }
    // 0xFFFFFFFF is kept for failure, so a 5 GB file answers 0xFFFFFFFE.
    return size > 0xFFFFFFFEu ? 0xFFFFFFFEu : static_cast<uint32_t>(size);
}

void PlatformClose(QuapFile file) {
    std::lock_guard<std::mutex> lock(tableLock);
    // Repeats the test in Find instead of calling it, because Find locks the same non-recursive
    // mutex.
    if (file == 0 || file > table.size() || !table[file - 1].used) return;
    if (table[file - 1].fd >= 0) ::close(table[file - 1].fd);
    // Clearing used frees the entry for AddEntry; a memory file's block is left to its owner.
    table[file - 1] = OpenFile{};
}

uint32_t PlatformOpenFileCount() {
    std::lock_guard<std::mutex> lock(tableLock);
    uint32_t n = 0;
    for (const auto& f : table) n += f.used ? 1 : 0;
    return n;
}

bool PlatformFileExists(const char* path) {
    struct stat st;
    return path && ::stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool PlatformListFolder(const char* folder, void (*each)(const char* name, void* context),
                        void* context) {
    DIR* dir = folder ? ::opendir(folder) : nullptr;
    if (!dir) return false;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        // The name is only good until the next readdir, so the callback must copy what it keeps.
        each(entry->d_name, context);
    }
    ::closedir(dir);
    return true;
}

// The log stays the caller's and must live until another log or null is set.
void PlatformLogFileAccess(std::vector<FileAccess>* log) { accessLog = log; }

std::vector<FileAccess>* PlatformFileAccessLog() { return accessLog; }
