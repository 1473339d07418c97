/*
 * Logs each present of the player to a table and saves the shown picture as a PNG, with all state
 * in one file-wide record. RunPlayer starts it before the first movie and stops it after the
 * display closes; in between, NotePresent calls RecordPresent for each frame. Without an active
 * recording that call returns at once, so callers need no check.
 */
#include "player/recording.h"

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
#include "platform/png_file.h"

namespace {

struct Recording {
    bool Active = false;
    std::string Folder;
    FILE* Table = nullptr;
    desk::DeskImage Picture;
    // Set at the first PNG that cannot be written: stderr gets one line per recording, while later
    // presents still try.
    bool PictureFailed = false;
};
Recording g_rec;

// What the screen shows of the player: the full-screen mode's picture for a full-screen
// surface, else the main window's client area.
bool CaptureShownPicture(desk::DeskImage* image) {
    const DisplaySurface* surface = g_display.Surface;
    const bool shown = surface && surface->FullScreen
                           ? desk::DeskReadFullScreen(image)
                           : PlayerMainWindow() && desk::DeskReadClient(PlayerMainWindow(), image);
    // The cast widens the product before multiplying; a 640x480 picture needs at least 307200
    // elements.
    return shown && image->width > 0 && image->height > 0 &&
           image->pixels.size() >= static_cast<size_t>(image->width) * image->height;
}

}  // namespace

void StartRecording() {
    StopRecording();
    const char* dir = std::getenv("QUAPLEX_RECORD");
    if (!dir || !*dir) return;
    std::error_code ec;
    // The error_code overload reports failure without throwing; a folder that could not be made
    // shows up as the failed fopen below.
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
    // Clock and sound position are read before the capture and PNG write, so this row excludes
    // their time.
    const uint32_t clock = PlatformClock();
    const int64_t played = MasterPlayedBytes(movie);
    std::fprintf(g_rec.Table, "%u\t%u\t%u\t%lld\n", presentNumber, movie->FrameNum, clock,
                 static_cast<long long>(played));
    // Each line reaches the file at once: a run that is stopped from outside keeps its table.
    std::fflush(g_rec.Table);

    if (!CaptureShownPicture(&g_rec.Picture)) return;
    char name[32];
    // Present 7 gives /frame_00007.png; even a ten-digit number fits the 32 bytes.
    std::snprintf(name, sizeof name, "/frame_%05u.png", presentNumber);
    const std::string path = g_rec.Folder + name;
    if (!WritePngFile(path.c_str(), g_rec.Picture.pixels.data(), static_cast<uint32_t>(g_rec.Picture.width),
                      static_cast<uint32_t>(g_rec.Picture.height)) &&
        !g_rec.PictureFailed) {
        g_rec.PictureFailed = true;
        std::fprintf(stderr, "QuapPly: cannot write %s%s\n", g_rec.Folder.c_str(), name);
    }
}

void StopRecording() {
    // The reset below nulls Table, so a repeated stop closes nothing twice.
    if (g_rec.Table) std::fclose(g_rec.Table);
    g_rec = Recording{};
}

bool IsRecording() { return g_rec.Active; }

int64_t MasterPlayedBytes(Quap* movie) {
    if (!movie || movie->MasterTrack < 0 || !SoundDriverSlots.PlayedBytes) return -1;
    SoundTrack* master = movie->Tracks[movie->MasterTrack];
    return master ? SoundDriverSlots.PlayedBytes(master) : -1;
}
