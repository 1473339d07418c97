// Writes seed corpora for the fuzz targets from the writer's test movies: whole movies, their
// trees blocks (with the four node storage sizes in front) and their compressed audio chunks.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "encoder/test_movies.h"
#include "encoder/writer.h"
#include "movie/quap.h"
#include "platform/file.h"

namespace {

// A path that cannot be opened is passed over silently, and the run goes on.
void Save(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

uint32_t Word(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    for (const char* sub : {"playback", "trees", "audio"}) std::filesystem::create_directories(dir + "/" + sub);
    int audioSeeds = 0;
    for (quapenc::TestMovie kind : quapenc::AllTestMovies()) {
        quapenc::Movie movie = quapenc::MakeTestMovie(kind);
        // The raw pass must come second, because it clears Compressed in the same movie that the
        // first pass writes.
        for (bool raw : {false, true}) {
            if (raw)
                for (auto& t : movie.Format.Tracks) t.Compressed = false;
            std::vector<uint8_t> bytes;
            if (!quapenc::WriteMovie(movie, bytes)) continue;
            const std::string name = std::string(quapenc::TestMovieName(kind)) + (raw ? "_raw" : "");
            Save(dir + "/playback/" + name + ".qpx", bytes);
            if (raw) continue;

            // The trees block with its four sizes.
            const uint32_t n = Word(&bytes[12]) + (Word(&bytes[20]) & 1);
            const uint32_t treesSize = Word(&bytes[52]);
            std::vector<uint8_t> trees(bytes.begin() + 56, bytes.begin() + 72);
            // Header and frame tables come first, at 4 size bytes and 1 type byte per stored
            // frame: 10 frames plus a ring frame give n = 11 and at = 159.
            const size_t at = 104 + 5 * size_t(n);
            trees.insert(trees.end(), bytes.begin() + at, bytes.begin() + at + treesSize);
            Save(dir + "/trees/" + name, trees);

            // Compressed audio chunks, behind a ring size, write offset and count.
            QuapFile f = PlatformOpenMemory(bytes.data(), bytes.size());
            // Opened by handle, the file stays open after QuapClose, so it is closed separately
            // below, even when the open fails and q is null.
            Quap* q = QuapOpen(reinterpret_cast<void*>(uintptr_t(f)), kOpenByHandle, -1);
            // The limit spans all movies but is tested only between frames, so a frame entered at
            // 63 can take the count to 70.
            for (uint32_t i = 0; q && i < q->Frames && audioSeeds < 64; ++i) {
                for (uint32_t k = 0; k < kQuapMaxTracks; ++k) {
                    const uint8_t* c = q->AudioChunk[k];
                    if (!c || !(q->TrackDesc[k] & kTrackCompressed)) continue;
                    uint32_t length = Word(c), unpacked = Word(c + 4);
                    // An unpacked size of 1000 gives ring 1037, stored less one as 1036 (0C 04),
                    // and offset 518 (06 02); writing 1000 bytes from there passes the ring's end
                    // and has to wrap.
                    uint32_t ring = unpacked + 37;
                    std::vector<uint8_t> seed = {uint8_t(ring - 1), uint8_t((ring - 1) >> 8), uint8_t(ring / 2),
                                                 uint8_t(ring / 2 >> 8), uint8_t(unpacked), uint8_t(unpacked >> 8)};
                    // The length in the chunk's first word includes both leading words, so the
                    // data ends at c + length.
                    seed.insert(seed.end(), c + 8, c + length);
                    Save(dir + "/audio/" + name + "_" + std::to_string(audioSeeds++), seed);
                }
                // Advancing replaces the chunk pointers, so the seeds are copied out before it.
                QuapAdvance(q);
            }
            QuapClose(q);
            PlatformClose(f);
        }
    }
    return 0;
}
