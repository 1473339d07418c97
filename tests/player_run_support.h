// Running the player in tests: movies written to temporary files, a virtual clock, an observer
// that records every present and scripts keys, and the message boxes captured.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display/keys.h"
#include "display/message_box.h"
#include "encoder/test_movies.h"
#include "encoder/writer.h"
#include "movie/quap.h"
#include "player/run_player.h"
#include "player/settings.h"
#include "tests/test_support.h"

namespace playertest {

// A test movie written to a temporary file.
struct MovieFile {
    std::unique_ptr<testsupport::TempFile> File;
    explicit MovieFile(quapenc::TestMovie kind, const std::string& name = "movie.qpx") {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(quapenc::WriteMovie(quapenc::MakeTestMovie(kind), bytes));
        File = std::make_unique<testsupport::TempFile>(bytes, name);
    }
    const std::string& Path() const { return File->path; }
};

// One present as the observer saw it.
struct Present {
    uint32_t Width;     // tells the movies of a test apart
    uint32_t FrameNum;
    uint32_t Clock;
};

struct PlayerRun {
    std::vector<Present> Presents;
    std::vector<ShownMessage> Shown;
    PlayerCounts Counts{};
    uint32_t SoundSkips[7] = {};  // a test may keep the tracks' silence insertions here
    // Every run starts on a fresh desktop of 1024 x 768 pixels at this depth, with no windows,
    // unless the test made its own (false).
    int ScreenDepth = 32;
    bool FreshDesktop = true;
    // Called after every present with its number; may queue keys or change focus.
    std::function<void(Quap*, uint32_t)> OnPresent;
    // Called on every round of the wait.
    std::function<void(Quap*)> OnWait;

    // Runs the player with this switch text and these names on fresh settings.
    void Run(const std::string& switches, const std::string& names, bool informationBox = true);
    // Runs the program's start-up with these argument words (after the program name).
    int Startup(const std::vector<std::string>& words);
};

// Forgets every window and display state and makes a fresh 1024 x 768 desktop of this depth.
void FreshScreen(int depth);

// Queues a key code as the main window's procedure does.
inline void PressKey(uint32_t code) { PushKeyCode(PlayerKeyQueue(), static_cast<uint8_t>(code)); }

// Quoted, blank-separated names of the files.
std::string Names(const std::vector<const MovieFile*>& files);

}  // namespace playertest
