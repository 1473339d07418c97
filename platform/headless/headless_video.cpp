#include "platform/headless/headless_video.h"

void RegisterHeadlessVideo() {}
bool HeadlessWritePng(const char*, const desk::DeskImage&) { return false; }
bool HeadlessSaveWindow(desk::HWND, const char*) { return false; }
