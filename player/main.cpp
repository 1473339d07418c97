// QuapPly: plays the movies named on its command line, or the movie appended to its own file.
#include "platform/desktop/backend.h"
#include "platform/headless/headless_sound.h"
#include "player/run_player.h"
#ifdef _WIN32
#include "platform/win32/sound/win32_sound.h"
#else
#include "platform/headless/headless_video.h"
#ifdef QUAP_HAVE_SDL
#include "platform/sdl/sdl_sound.h"
#include "platform/sdl/sdl_video.h"
#endif
#endif

int main(int argc, char** argv) {
    // Every back end this program links; QUAPLEX_AUDIO and QUAPLEX_VIDEO choose among them. On
    // Windows the windows are the system's own (the native desktop), and the sound goes to the
    // system's devices unless QUAPLEX_AUDIO asks for the headless output.
    RegisterHeadlessSound();
#ifdef _WIN32
    RegisterWin32Sound();
#else
    RegisterHeadlessVideo();
#ifdef QUAP_HAVE_SDL
    RegisterSdlSound();
    RegisterSdlVideo();
#endif
#endif
    desk::DeskStartup();
    return PlayerStartup(argc, argv);
}
