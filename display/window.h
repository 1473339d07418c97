// The player's main window, its messages, the key queue readers, focus and the display
// operations the player calls for each movie.
#pragma once

#include <cstdint>

#include "platform/desktop/winapi.h"

struct DisplaySurface;

enum : uint32_t {
    // DisplayFlags: the display option word the command line builds.
    kDisplayTypeMask = 0x1F,       // 22 type 1, 23 type 2 (0x100) or 3, 24 type 4, 25 type 5
    kDisplayNoDirectDraw = 0x20,
    kDisplaySmoothing = 0x40,
    kDisplayInterlaced = 0x80,
    kDisplayDoubleBuffer = 0x100,
    kDisplayNoCaption = 0x200,
    kDisplayKeepPicture = 0x1000,  // a reused full-screen surface is not cleared between movies
    kDisplayNoDialogFrame = 0x4000,
    kDisplayThinBorder = 0x8000,
};

// The request word for CreateSurface that DisplayFlags give.
uint32_t DisplayRequest(uint32_t displayFlags);
// The main window's extended style and style for DisplayFlags.
uint32_t MainWindowExStyle(uint32_t displayFlags);
uint32_t MainWindowStyle(uint32_t displayFlags);

// Opens the display for a movie of width x height at window position x, y (-1 centres): creates
// the main window on first use, reuses or replaces the surface. Answers false on failure.
bool OpenDisplay(uint32_t width, uint32_t height, int32_t x, int32_t y, uint32_t displayFlags);
// Destroys the main window and the surface, keeping the surface's description and screen colour
// count for the summary.
void CloseDisplay();
// Moves the main window so that its client area is width x height at x, y (-1 centres).
void PlaceWindow(int32_t x, int32_t y, int32_t width, int32_t height);

// The description and screen colour count of the last surface that CloseDisplay destroyed
// (empty and 0 before).
const char* ClosedDisplayDescription();
uint32_t ClosedDisplayColours();

// 1 when the display has the input focus: a full-screen surface while its window is active,
// else the main window holding the focus; 0 without a surface.
uint32_t HasDisplayFocus(const DisplaySurface* surface);
// The current surface of the display (null before OpenDisplay and after CloseDisplay).
DisplaySurface* CurrentDisplaySurface();

// Dispatches every waiting message; forgets the main window when the quit message arrives.
void PumpMessages();
// Pumps until a key code is queued and answers the oldest.
uint32_t WaitForKey();
// Pumps, then answers 1 when a key code is queued.
uint32_t KeyPending();

// The title of the main window and the default message-box caption ("QuapPlay" until set).
void SetWindowTitle(const char* text);
const char* WindowTitle();
// The stretch size (/W, /H; 0 for none) that later OpenDisplay calls use.
void SetStretchSize(int32_t width, int32_t height);
// The front-end window given with /# (null for none): the main window's parent and the owner of
// message boxes while there is no main window.
void SetParentWindow(desk::HWND window);
// The main window (null before the first OpenDisplay and once it is destroyed).
desk::HWND PlayerMainWindow();
// The owner of message boxes: the main window, else the front-end window.
desk::HWND MessageBoxOwner();

// Forgets the window state (main window, class, icon, title, stretch size, parent, key queue,
// cursor probe answer) without destroying anything, for tests that start on a fresh desktop.
void ResetWindowState();

// The window procedures: the main window's, the two that serve a full-screen surface (the owner
// procedure on the main window, the other on the full-screen window), and the cursor probe's.
desk::LRESULT DESK_CALLBACK PlayerWindowProc(desk::HWND window, desk::UINT message,
                                             desk::WPARAM wParam, desk::LPARAM lParam);
desk::LRESULT DESK_CALLBACK FullScreenOwnerProc(desk::HWND window, desk::UINT message,
                                                desk::WPARAM wParam, desk::LPARAM lParam);
desk::LRESULT DESK_CALLBACK FullScreenWindowProc(desk::HWND window, desk::UINT message,
                                                 desk::WPARAM wParam, desk::LPARAM lParam);
desk::LRESULT DESK_CALLBACK ProbeWindowProc(desk::HWND window, desk::UINT message,
                                            desk::WPARAM wParam, desk::LPARAM lParam);
// Paints the main window: the whole frame (on black first for the interlaced blitter).
void PaintPlayerWindow(desk::HWND window);
// 1 when the cursor is drawn by software into display memory, so that it must be hidden while
// frames are written straight into the primary surface; 0 for a hardware cursor or no mouse.
// The answer is kept for the same cursor, screen address and depth.
uint32_t ProbeCursorType(desk::IDirectDrawSurface* primary, desk::HCURSOR cursor);
