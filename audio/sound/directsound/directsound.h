// The DirectSound driver's selection.
#pragma once

// Selects the DirectSound driver; answers whether sound will go through it.
bool QuapSelectDirectSound(void* directSoundObject);
