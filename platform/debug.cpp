#include "platform/debug.h"

#include "platform/system.h"

namespace {
std::string* captureSink = nullptr;
}

void PlatformDebugString(const char* text) {
    if (!text) return;
    if (captureSink) {
        captureSink->append(text);
        return;
    }
    systemcall::DebugString(text);
}

void PlatformCaptureDebug(std::string* sink) { captureSink = sink; }

std::string* PlatformDebugCapture() { return captureSink; }
