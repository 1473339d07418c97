/*
 * Runs the player under controlled conditions and collects what it did in a PlayerRun. Run and
 * Startup both hand their call to AroundRun, which prepares the desktop, key queue, virtual clock,
 * headless sound, observer and message capture, and takes the hooks away afterwards. During the
 * call the observer's callbacks get the PlayerRun back as their context, record presents and call
 * the test's own functions.
 */
#include "tests/player_run_support.h"

#include "display/surface.h"
#include "display/window.h"
#include "platform/clock.h"
#include "platform/desktop/backend.h"
#include "tests/global_state.h"
#include "platform/headless/headless_sound.h"
#include "platform/sound.h"

namespace playertest {

namespace {

void Presented(void* context, Quap* movie, uint32_t number) {
    auto* run = static_cast<PlayerRun*>(context);
    // Recorded before the test's function is called, so that function already finds this present
    // at the end of the list.
    run->Presents.push_back({movie->Width, movie->FrameNum, PlatformClock()});
    if (run->OnPresent) run->OnPresent(movie, number);
}

void Waiting(void* context, Quap* movie) {
    auto* run = static_cast<PlayerRun*>(context);
    if (run->OnWait) run->OnWait(movie);
}

}  // namespace

namespace {

// Sets up the back ends and the observer around one run of the player.
template <class Body>
void AroundRun(PlayerRun* run, Body body) {
    // Declared first and so destroyed last, after all the clean-up below.
    testsupport::GlobalState keep;
    if (run->FreshDesktop) FreshScreen(run->ScreenDepth);
    // Keys left in the queue would otherwise act on this run.
    while (PopKeyCode(PlayerKeyQueue()) >= 0) {
    }
    PlatformSetVirtualClock(true);
    RegisterHeadlessSound();
    PlatformChooseSound("headless");
    HeadlessSoundReset();
    PlayerObserver observer{Presented, Waiting, run};
    SetPlayerObserver(&observer);
    CaptureMessageBoxes(&run->Shown);
    body();
    CaptureMessageBoxes(nullptr);
    // The observer lives in this stack frame, so its pointer must be withdrawn before returning.
    SetPlayerObserver(nullptr);
    PlatformChooseSound(nullptr);
    PlatformSetVirtualClock(false);
    run->Counts = LastPlayerCounts();
    while (PopKeyCode(PlayerKeyQueue()) >= 0) {
    }
}

}  // namespace

void PlayerRun::Run(const std::string& switches, const std::string& names, bool informationBox) {
    AroundRun(this, [&] {
        PlayerSettings settings;
        RunPlayer(&settings, switches.c_str(), names.c_str(), informationBox);
    });
}

int PlayerRun::Startup(const std::vector<std::string>& words) {
    std::vector<const char*> argv = {"QuapPly"};
    for (const std::string& w : words) argv.push_back(w.c_str());
    // Stays -1 unless the start-up returns a status.
    int status = -1;
    AroundRun(this, [&] { status = PlayerStartup(static_cast<int>(argv.size()), argv.data()); });
    return status;
}

void FreshScreen(int depth) {
    CloseDisplay();
    ResetWindowState();
    ResetDisplayState();
    EXPECT_TRUE(desk::DeskReset(1024, 768, depth));
}

std::string Names(const std::vector<const MovieFile*>& files) {
    std::string out;
    for (const MovieFile* f : files) {
        // The quotes keep a path with blanks together as one name.
        if (!out.empty()) out += ' ';
        out += '"' + f->Path() + '"';
    }
    return out;
}

}  // namespace playertest
