// QuapPly: plays the movies named on its command line, or the movie appended to its own file.
#include "platform/desktop/backend.h"
#include "platform/headless/headless_sound.h"
#include "platform/headless/headless_video.h"
#include "player/run_player.h"
#ifdef QUAP_HAVE_SDL
#include "platform/sdl/sdl_sound.h"
#include "platform/sdl/sdl_video.h"
#endif

int main(int argc, char** argv) {
    // Every back end this program links; QUAPLEX_AUDIO and QUAPLEX_VIDEO choose among them.
    RegisterHeadlessSound();
    RegisterHeadlessVideo();
#ifdef QUAP_HAVE_SDL
    RegisterSdlSound();
    RegisterSdlVideo();
#endif
    desk::DeskStartup();
    return PlayerStartup(argc, argv);
}
