/*
 * Writes the bytes played on each stream into a WAV file of its own. PlatformRecordingFor opens
 * the file with a header on first use, PlatformRecord appends and counts, and WriteSizes patches
 * the count into the header. The slots live in a fixed array, so a pointer handed out stays valid
 * after its file is closed; PlatformRecord then drops the bytes. One lock covers the slots and the
 * folder: the public functions take it, and the helpers expect it held.
 */
#include "platform/sound_recording.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

// A WAV file whose sizes are brought up to date when an output closes and when the recordings
// are flushed or finished.
struct PlatformSoundRecording {
    FILE* file = nullptr;
    uint64_t bytes = 0;
};

namespace {

std::mutex lock;  // guards the recordings and the folder
constexpr uint32_t kStreams = 8;
PlatformSoundRecording recordings[kStreams];
std::string recordDir;
bool recordDirRead = false;

void Put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
void Put32(uint8_t* p, uint32_t v) { Put16(p, v), Put16(p + 2, v >> 16); }

void WriteSizes(PlatformSoundRecording& r) {
    if (!r.file) return;
    uint8_t size[4];
    // The cap keeps data + 36 within 32 bits: 0xFFFFFFD3 + 36 is 0xFFFFFFF7. With 100 bytes
    // recorded, offset 4 gets 136 and offset 40 gets 100.
    const uint32_t data = r.bytes > 0xFFFFFFD3u ? 0xFFFFFFD3u : uint32_t(r.bytes);
    Put32(size, data + 36);
    std::fseek(r.file, 4, SEEK_SET);
    std::fwrite(size, 1, 4, r.file);
    Put32(size, data);
    std::fseek(r.file, 40, SEEK_SET);
    std::fwrite(size, 1, 4, r.file);
    // Back to the end, or the next fwrite would overwrite samples from offset 44 on.
    std::fseek(r.file, 0, SEEK_END);
    std::fflush(r.file);
}

void FinishRecordings() {
    for (PlatformSoundRecording& r : recordings) {
        WriteSizes(r);
        if (r.file) std::fclose(r.file);
        r = PlatformSoundRecording{};
    }
}

// Reads QUAPLEX_RECORD once; the recordings are finished when the process ends.
const std::string& RecordDir() {
    if (!recordDirRead) {
        recordDirRead = true;
        if (const char* d = std::getenv("QUAPLEX_RECORD")) recordDir = d;
        std::atexit([] {
            std::lock_guard<std::mutex> guard(lock);
            FinishRecordings();
        });
    }
    return recordDir;
}

}  // namespace

PlatformSoundRecording* PlatformRecordingFor(uint32_t stream, const PlatformPcmFormat& f) {
    std::lock_guard<std::mutex> guard(lock);
    if (RecordDir().empty() || stream >= kStreams) return nullptr;
    PlatformSoundRecording& r = recordings[stream];
    if (!r.file) {
        const std::string path = recordDir + "/sound_" + std::to_string(stream) + ".wav";
        // This mode empties an existing file of the same name.
        r.file = std::fopen(path.c_str(), "wb+");
        if (!r.file) return nullptr;
        uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
        Put32(h + 16, 16);
        Put16(h + 20, f.FormatTag);
        Put16(h + 22, f.Channels);
        Put32(h + 24, f.SamplesPerSec);
        Put32(h + 28, f.AvgBytesPerSec);
        Put16(h + 32, f.BlockAlign);
        Put16(h + 34, f.BitsPerSample);
        std::memcpy(h + 36, "data", 4);
        std::fwrite(h, 1, sizeof h, r.file);
        // Puts the sizes 36 and 0 in place and flushes, so the header is complete before samples
        // arrive.
        WriteSizes(r);
    }
    return &r;
}

void PlatformRecord(PlatformSoundRecording* r, const uint8_t* bytes, uint32_t n) {
    if (!r || n == 0) return;
    std::lock_guard<std::mutex> guard(lock);
    if (!r->file) return;
    std::fwrite(bytes, 1, n, r->file);
    r->bytes += n;
}

void PlatformRecordingFlush(PlatformSoundRecording* r) {
    std::lock_guard<std::mutex> guard(lock);
    if (r) {
        WriteSizes(*r);
        return;
    }
    for (PlatformSoundRecording& each : recordings) WriteSizes(each);
}

void PlatformRecordTo(const std::string& dir) {
    std::lock_guard<std::mutex> guard(lock);
    // Reads the environment and registers the exit handler now; otherwise the first later
    // RecordDir call could replace dir with QUAPLEX_RECORD.
    RecordDir();
    FinishRecordings();
    recordDir = dir;
}
