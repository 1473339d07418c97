// Files of the system, and read-only files in memory. Handle h is entry h - 1 of a small table,
// so no valid handle is 0.
#include "platform/file.h"

#include <cstring>
#include <deque>
#include <mutex>

#include "platform/system.h"

namespace {

// A slot stays in the table after its file is closed, and used tells whether it is taken. position
// counts only for a memory file; a system file keeps its position in the system.
struct OpenFile {
    bool used = false;
    systemcall::File file = systemcall::kNoFile;  // kNoFile for a memory file
    const uint8_t* data = nullptr;                 // memory file contents
    size_t size = 0;
    size_t position = 0;
};

std::mutex tableLock;
std::deque<OpenFile> table;  // a deque keeps entries in place as it grows
std::vector<FileAccess>* accessLog = nullptr;

// Takes the first free slot before growing the table, so handle numbers are reused. With handles
// 1, 2 and 3 open, closing 2 makes the next open answer 2 again.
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

// The pointer outlives the lock taken here, so callers rely on entries never moving when the table
// grows.
OpenFile* Find(QuapFile file) {
    std::lock_guard<std::mutex> lock(tableLock);
    // Zero has to be ruled out first, because file - 1 would wrap to a huge index. kInvalidFile
    // fails the size test.
    if (file == 0 || file > table.size() || !table[file - 1].used) return nullptr;
    return &table[file - 1];
}

bool IsMemory(const OpenFile& f) { return f.file == systemcall::kNoFile; }

uint32_t ReadEntry(QuapFile file, void* destination, uint32_t count) {
    OpenFile* f = Find(file);
    if (!f || !destination) return 0;
    if (!IsMemory(*f)) return systemcall::Read(f->file, destination, count);
    // PlatformSeek accepts a position past the end, and a plain subtraction would then wrap. With
    // size 10, position 8 and count 5, left and n are 2 and the position becomes 10; the next read
    // gets 0.
    size_t left = f->position < f->size ? f->size - f->position : 0;
    size_t n = count < left ? count : left;
    if (n) std::memcpy(destination, f->data + f->position, n);
    f->position += n;
    return static_cast<uint32_t>(n);
}

}  // namespace

QuapFile PlatformOpenRead(const char* name) {
    if (!name) return kInvalidFile;
    systemcall::File file = systemcall::OpenRead(name);
    if (file == systemcall::kNoFile) return kInvalidFile;
    OpenFile entry;
    entry.file = file;
    return AddEntry(entry);
}

QuapFile PlatformOpenMemory(const void* data, size_t size) {
    OpenFile entry;
    entry.data = static_cast<const uint8_t*>(data);
    // Null data makes an empty file whatever size was given, so ReadEntry never copies from null.
    entry.size = data ? size : 0;
    return AddEntry(entry);
}

uint32_t PlatformRead(QuapFile file, void* destination, uint32_t count) {
    if (!accessLog) return ReadEntry(file, destination, count);
    // Taken before the read, which moves the position. For an invalid handle it is 0xFFFFFFFF, and
    // the read is still logged, with 0 bytes got.
    const uint32_t position = PlatformTell(file);
    const uint32_t got = ReadEntry(file, destination, count);
    accessLog->push_back(FileAccess{file, false, position, count, got});
    return got;
}

uint32_t PlatformSeek(QuapFile file, uint32_t position) {
    // Stays the answer when the handle is not open, and such a failed seek is logged as well.
    uint32_t answer = 0xFFFFFFFFu;
    if (OpenFile* f = Find(file)) {
        if (IsMemory(*f)) {
            f->position = position;
            answer = position;
        } else {
            answer = systemcall::Seek(f->file, position);
        }
    }
    if (accessLog) accessLog->push_back(FileAccess{file, true, position, 0, answer});
    return answer;
}

uint32_t PlatformTell(QuapFile file) {
    OpenFile* f = Find(file);
    if (!f) return 0xFFFFFFFFu;
    if (IsMemory(*f)) return static_cast<uint32_t>(f->position);
    return systemcall::Tell(f->file);
}

uint32_t PlatformFileSize(QuapFile file) {
    OpenFile* f = Find(file);
    if (!f) return 0xFFFFFFFFu;
    uint64_t size = f->size;
    if (!IsMemory(*f) && !systemcall::Size(f->file, &size)) return 0xFFFFFFFFu;
    // Stops one short of 0xFFFFFFFF, which is kept for failure: a 5 GiB file answers 0xFFFFFFFE.
    return size > 0xFFFFFFFEu ? 0xFFFFFFFEu : static_cast<uint32_t>(size);
}

void PlatformClose(QuapFile file) {
    std::lock_guard<std::mutex> lock(tableLock);
    if (file == 0 || file > table.size() || !table[file - 1].used) return;
    if (!IsMemory(table[file - 1])) systemcall::Close(table[file - 1].file);
    // Clears used, which frees the slot for AddEntry. The table itself never shrinks.
    table[file - 1] = OpenFile{};
}

uint32_t PlatformOpenFileCount() {
    std::lock_guard<std::mutex> lock(tableLock);
    uint32_t n = 0;
    for (const auto& f : table) n += f.used ? 1 : 0;
    return n;
}

bool PlatformFileExists(const char* path) { return path && systemcall::FileExists(path); }

bool PlatformListFolder(const char* folder, void (*each)(const char* name, void* context),
                        void* context) {
    return folder && each && systemcall::ListFolder(folder, each, context);
}

// Only the pointer is kept, so the vector must live until another log or null is set.
void PlatformLogFileAccess(std::vector<FileAccess>* log) { accessLog = log; }

std::vector<FileAccess>* PlatformFileAccessLog() { return accessLog; }
