// The DirectSound driver: each track plays through a looping buffer of half a second, kept
// topped up from its ring by a service that a periodic timer calls every 75 ms.
#pragma once

// Selects the DirectSound driver, with the caller's looping output object (a PlatformLoopOutput,
// never released by the driver) or null to let the driver create one. Answers whether sound will go through it:
// false when the looping buffer output is missing or the waveOut driver is already selected.
bool QuapSelectDirectSound(void* directSound);

// The window the output serves (its cooperative level); set again on an existing object.
void QuapSetSoundWindow(void* window);
// The window last given (null: none, the driver searches for one).
void* QuapSoundWindow();
