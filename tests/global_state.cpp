/*
 * Collects undo closures on construction and runs them in reverse on destruction. Plain variables
 * are captured by reference beside a copy of their value, hooks are read through a getter and
 * written back through a setter, and environment variables are captured by name. Only values
 * present at construction come back, so a GlobalState must exist before the test changes anything.
 */
#include "tests/global_state.h"

#include <cstdlib>
#include <optional>
#include <utility>

#include "audio/decompress.h"
#include "audio/driver.h"
#include "audio/sound/directsound/directsound.h"
#include "blit/cpu.h"
#include "display/message_box.h"
#include "movie/internal.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/file.h"
#include "player/settings.h"

namespace testsupport {

GlobalState::GlobalState() {
    // The movie library's statics.
    Keep(DebugSwitch);
    Keep(DefaultReadSpeed);
    Keep(RateOverride);
    Keep(OpenTrackCount);
    Keep(MMXState);
    Keep(BlitterMMXMode);
    Keep(BlitterPaths);
    Keep(SoundDriverSlots);  // the driver a process selects once
    Keep(QuapSoundWindow, QuapSetSoundWindow);
    // A workspace made during the test is freed; one that existed before is left alone.
    restore_.push_back([saved = AudioTreeWorkspace] {
        if (AudioTreeWorkspace != saved) FreeAudioTreeWorkspace();
    });

    // The platform layer's hooks.
    Keep(
        [] {
            // Keep stores one value per getter, so both halves of the clock source travel as a
            // pair.
            std::pair<ClockSource, void*> source;
            PlatformGetClockSource(&source.first, &source.second);
            return source;
        },
        [](std::pair<ClockSource, void*> source) {
            PlatformSetClockSource(source.first, source.second);
        });
    Keep(PlatformClockIsVirtual, PlatformSetVirtualClock);
    Keep(PlatformDebugCapture, PlatformCaptureDebug);
    Keep(MessageBoxCapture, CaptureMessageBoxes);
    Keep(PlatformFileAccessLog, PlatformLogFileAccess);

    // The player's.
    Keep(DirectSoundSelector, SetDirectSoundSelector);

    for (const char* name : {"QUAPLEX_AUDIO", "QUAPLEX_VIDEO", "QUAPLEX_SCREEN", "QUAPLEX_RECORD",
                             "QUAPLEX_CLOCK", "QUAPLEX_PROFILE"})
        KeepEnvironment(name);
}

GlobalState::~GlobalState() {
    for (auto it = restore_.rbegin(); it != restore_.rend(); ++it) (*it)();
}

// Captures the pointer, not the text, so name must outlive this object, as the literals above do.
void GlobalState::KeepEnvironment(const char* name) {
    std::optional<std::string> saved;
    // Copied because later environment changes can invalidate getenv's pointer; an empty optional
    // means the variable was absent and gets removed again.
    if (const char* value = std::getenv(name)) saved = value;
    restore_.push_back([name, saved] {
        SetEnvironment(name, saved ? saved->c_str() : nullptr);
    });
}

void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value ? value : "");  // an empty value removes the variable
#else
    if (value) setenv(name, value, 1);
    else unsetenv(name);
#endif
}

}  // namespace testsupport
