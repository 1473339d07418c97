/*
 * Records what the player shows as a folder of numbered PNG pictures plus a tab-separated table of
 * timing values. StartRecording opens the table in the folder named by QUAPLEX_RECORD,
 * RecordPresent adds one table line and tries to add one picture per call, and StopRecording
 * closes the table. All of them share g_rec, and without a successful start RecordPresent does
 * nothing. MasterPlayedBytes supplies the sound position for the table but works without a
 * recording too.
 */
#include "player/recording.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "audio/driver.h"
#include "audio/track.h"
#include "display/surface.h"
#include "display/window.h"
#include "movie/quap.h"
#include "platform/clock.h"
#include "platform/desktop/backend.h"

namespace {

struct Recording {
    // Set only once Table is open, so RecordPresent can write to Table without checking it.
    bool Active = false;
    std::string Folder;
    FILE* Table = nullptr;
    // Kept between pictures so that frames of the same size reuse the memory.
    std::vector<uint8_t> Rgb;
    // Limits the write error message to one per recording; later pictures are still tried.
    bool PictureFailed = false;
};
Recording g_rec;

// What the screen shows of the player: the full-screen mode's picture for a full-screen
// surface, else the main window's client area; as red, green, blue bytes.
bool CaptureShownPicture(std::vector<uint8_t>& rgb, uint32_t* width, uint32_t* height) {
    desk::DeskImage image;
    const DisplaySurface* surface = g_display.Surface;
    const bool shown = surface && surface->FullScreen
                           ? desk::DeskReadFullScreen(&image)
                           : PlayerMainWindow() && desk::DeskReadClient(PlayerMainWindow(), &image);
    if (!shown || image.width <= 0 || image.height <= 0) return false;
    *width = static_cast<uint32_t>(image.width);
    *height = static_cast<uint32_t>(image.height);
    rgb.resize(image.pixels.size() * 3);
    uint8_t* out = rgb.data();
    // Each pixel holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0xFF8040 becomes
    // the bytes FF, 80, 40.
    for (uint32_t p : image.pixels) {
        *out++ = static_cast<uint8_t>(p >> 16);
        *out++ = static_cast<uint8_t>(p >> 8);
        *out++ = static_cast<uint8_t>(p);
    }
    return true;
}

// Expects rows from the top without padding, width * height * 3 bytes in all: 640 by 480 needs
// 921600.
bool WriteRgbPng(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info;
    // libpng reports an error by jumping back here with a nonzero value. Writing is then skipped,
    // and the cleanup below still runs.
    if (ok && setjmp(png_jmpbuf(png))) ok = false;
    if (ok) {
        png_init_io(png, f);
        // The pictures are many and flat: the fastest compression keeps recording cheap.
        png_set_compression_level(png, 1);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (uint32_t y = 0; y < height; ++y)
            png_write_row(png, const_cast<png_bytep>(rgb + static_cast<size_t>(y) * width * 3));
        png_write_end(png, info);
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // fclose comes first so that the file is closed even after a failure, and an error in flushing
    // the last bytes also counts as one.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

void StartRecording() {
    // Closes the table of a recording still running and clears its state, so a second start begins
    // afresh.
    StopRecording();
    const char* dir = std::getenv("QUAPLEX_RECORD");
    if (!dir || !*dir) return;
    std::error_code ec;
    // The error code keeps this from throwing; a folder that cannot be used shows up when the
    // table fails to open.
    std::filesystem::create_directories(dir, ec);
    std::string table = std::string(dir) + "/frames.tsv";
    g_rec.Table = std::fopen(table.c_str(), "w");
    if (!g_rec.Table) {
        std::fprintf(stderr, "QuapPly: cannot record into %s\n", dir);
        return;
    }
    std::fputs("present\tframe\tclock_ms\tplayed_bytes\n", g_rec.Table);
    g_rec.Folder = dir;
    g_rec.Active = true;
    g_rec.PictureFailed = false;
}

void RecordPresent(Quap* movie, uint32_t presentNumber) {
    if (!g_rec.Active || !movie) return;
    const uint32_t clock = PlatformClock();
    const int64_t played = MasterPlayedBytes(movie);
    // Written before the picture is taken, so a present whose picture fails still has its line.
    // The last column is -1 when no played position is available.
    std::fprintf(g_rec.Table, "%u\t%u\t%u\t%lld\n", presentNumber, movie->FrameNum, clock,
                 static_cast<long long>(played));
    // Each line reaches the file at once: a run that is stopped from outside keeps its table.
    std::fflush(g_rec.Table);

    uint32_t width = 0, height = 0;
    if (!CaptureShownPicture(g_rec.Rgb, &width, &height) || width == 0 || height == 0) return;
    char name[32];
    // Present 7 gives "/frame_00007.png". The padding keeps names in order up to 99999, and a
    // ten-digit number still fits in the 32 bytes.
    std::snprintf(name, sizeof name, "/frame_%05u.png", presentNumber);
    if (!WriteRgbPng(g_rec.Folder + name, g_rec.Rgb.data(), width, height) && !g_rec.PictureFailed) {
        g_rec.PictureFailed = true;
        std::fprintf(stderr, "QuapPly: cannot write %s%s\n", g_rec.Folder.c_str(), name);
    }
}

void StopRecording() {
    if (g_rec.Table) std::fclose(g_rec.Table);
    // Assigning a fresh Recording clears Active and the closed Table pointer, so calling this
    // again does nothing more.
    g_rec = Recording{};
}

bool IsRecording() { return g_rec.Active; }

int64_t MasterPlayedBytes(Quap* movie) {
    // The answer is -1, distinct from 0 bytes played, when there is no movie, the master index is
    // negative or the driver slot is empty.
    if (!movie || movie->MasterTrack < 0 || !SoundDriverSlots.PlayedBytes) return -1;
    SoundTrack* master = movie->Tracks[movie->MasterTrack];
    return master ? SoundDriverSlots.PlayedBytes(master) : -1;
}
