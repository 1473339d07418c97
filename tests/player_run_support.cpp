#include "tests/player_run_support.h"

#include "platform/clock.h"
#include "platform/headless/headless_sound.h"
#include "platform/sound.h"

namespace playertest {

namespace {

void Presented(void* context, Quap* movie, uint32_t number) {
    auto* run = static_cast<PlayerRun*>(context);
    run->Presents.push_back({movie->Width, movie->FrameNum, PlatformClock()});
    if (run->OnPresent) run->OnPresent(movie, number);
}

void Waiting(void* context, Quap* movie) {
    auto* run = static_cast<PlayerRun*>(context);
    if (run->OnWait) run->OnWait(movie);
}

}  // namespace

void PlayerRun::Run(const std::string& switches, const std::string& names, bool informationBox) {
    while (PopKeyCode(PlayerKeyQueue()) >= 0) {
    }
    PlatformSetVirtualClock(true);
    RegisterHeadlessSound();
    PlatformChooseSound("headless");
    HeadlessSoundReset();
    PlayerObserver observer{Presented, Waiting, this};
    SetPlayerObserver(&observer);
    CaptureMessageBoxes(&Shown);
    PlayerSettings settings;
    RunPlayer(&settings, switches.c_str(), names.c_str(), informationBox);
    CaptureMessageBoxes(nullptr);
    SetPlayerObserver(nullptr);
    PlatformChooseSound(nullptr);
    PlatformSetVirtualClock(false);
    Counts = LastPlayerCounts();
    while (PopKeyCode(PlayerKeyQueue()) >= 0) {
    }
}

std::string Names(const std::vector<const MovieFile*>& files) {
    std::string out;
    for (const MovieFile* f : files) {
        if (!out.empty()) out += ' ';
        out += '"' + f->Path() + '"';
    }
    return out;
}

}  // namespace playertest
