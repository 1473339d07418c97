// The waveOut driver: two quarter-second blocks per track, moved only by its service.
#pragma once

// Fills the sound driver slots with the waveOut driver unless a driver is already selected;
// answers whether it did.
bool QuapSelectWaveOut();
