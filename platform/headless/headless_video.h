// The headless screen back end: the desktop model with no real window behind it. Message boxes
// go to stderr; pictures can be read back from the model and written as PNG files.
#pragma once

#include "platform/desktop/backend.h"

void RegisterHeadlessVideo();

// Writes 0x00RRGGBB pixels as an 8-bit RGB PNG file; false on failure.
bool HeadlessWritePng(const char* path, const desk::DeskImage& image);
// Writes what a window's client area shows (or, for a null window, the full-screen picture).
bool HeadlessSaveWindow(desk::HWND hwnd, const char* path);
