/*
 * Writes debug text to stderr or, while a sink is set, appends it to that caller-owned string
 * instead.
 */
#include "platform/debug.h"

#include <cstdio>

namespace {
std::string* captureSink = nullptr;
}

void PlatformDebugString(const char* text) {
    if (!text) return;
    if (captureSink) {
        captureSink->append(text);
        return;
    }
    std::fputs(text, stderr);
}

void PlatformCaptureDebug(std::string* sink) { captureSink = sink; }

std::string* PlatformDebugCapture() { return captureSink; }
