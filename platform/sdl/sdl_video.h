// The SDL2 screen back end: the desktop model's windows on real windows of the user's desktop
// (X11 or Wayland), with their pixels, keys, focus, close requests and message boxes.
#pragma once

// Registers the back end under the name "sdl". It is the default when SDL can open a video
// display; otherwise the headless back end runs and says so once on stderr.
void RegisterSdlVideo();
