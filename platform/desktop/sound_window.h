// The window the looping sound output serves when the program has named none: the desktop
// offers its search to the sound services when it starts.
#pragma once

#include <cstdint>

namespace desk {

// Walks the top-level windows front to back: among the windows of this process, the last one
// that belongs to this program's instance and is not a child window; failing that, the first
// window of the process; failing that, the active window. 0 when there is none.
uintptr_t FindSoundWindow();

// Makes FindSoundWindow the sound services' window finder.
void InstallSoundWindowFinder();

}  // namespace desk
