// The SDL2 sound back end: real sound. A wave output is one SDL audio device in queue mode (a
// block is done once the device has taken its bytes); a looping buffer is one device whose
// callback reads the buffer at the play cursor and moves the cursor on. When SDL cannot open a
// device (no sound server, no card) the output's open fails, and movies play without sound.
#pragma once

// Registers the back end as "sdl".
void RegisterSdlSound();
