#include "audio/sound/directsound/directsound.h"

// No DirectSound counterpart is built yet: sound falls back to the waveOut driver.
bool QuapSelectDirectSound(void*) { return false; }
