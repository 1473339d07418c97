// The Windows sound back end: the wave output on waveOut, the looping buffer output on
// DirectSound (DSOUND.DLL, loaded at run time; without it the looping output answers missing).
// With QUAPLEX_RECORD=DIR, DIR/sound_K.wav receives what the devices played for sound track K.
#pragma once

// Registers the back end as "win32".
void RegisterWin32Sound();
