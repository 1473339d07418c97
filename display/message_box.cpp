/*
 * Builds one message from up to three texts in a fixed buffer and sends it to one of two places.
 * With a capture sink set, the message is stored there and nothing is shown. Otherwise it goes to
 * MessageBoxA, preceded by a copy on stderr when the desktop has no backend.
 */
#include "display/message_box.h"

#include <cstdio>
#include <cstring>

#include "display/window.h"
#include "platform/desktop/backend.h"
#include "platform/desktop/winapi.h"

namespace {

// Borrowed, not owned: the vector must outlive the capture, which ends with
// CaptureMessageBoxes(nullptr).
std::vector<ShownMessage>* g_capture = nullptr;

// Appends text to the message, keeping room for the terminator.
void Append(char* message, size_t* length, const char* text) {
    if (!text) return;
    // Cannot wrap below zero, because length never passes kMessageBoxSize - 1. Once 2047
    // characters are in, room is 0 and later texts add nothing.
    size_t room = kMessageBoxSize - 1 - *length;
    size_t n = std::strlen(text);
    if (n > room) n = room;
    std::memcpy(message + *length, text, n);
    *length += n;
    message[*length] = 0;
}

// Writes text with its "\r\n" line breaks as plain newlines.
void WriteLines(FILE* out, const char* text) {
    for (const char* p = text; *p; ++p) {
        // Drops a carriage return only in front of a newline; a lone one is written. Reading p[1]
        // is fine, as p[0] is not the terminator.
        if (p[0] == '\r' && p[1] == '\n') continue;
        std::fputc(*p, out);
    }
}

}  // namespace

void ShowMessageBox(const char* title, const char* text1, const char* text2, const char* text3,
                    uint32_t icon) {
    char message[kMessageBoxSize];
    size_t length = 0;
    // Keeps the buffer a valid empty string when all three texts are null.
    message[0] = 0;
    if (text1 && text1[0] == ' ') ++text1;
    Append(message, &length, text1);
    Append(message, &length, text2);
    Append(message, &length, text3);
    const char* caption = title ? title : WindowTitle();

    if (g_capture) {
        // Title and text are copied into strings, since message is a local buffer.
        g_capture->push_back(ShownMessage{caption, std::string(message, length), icon});
        return;
    }
    if (!desk::DeskCurrentBackend()) {
        // No screen behind the desktop: the message also goes to the error stream.
        std::fprintf(stderr, "%s%s\n", icon == kMessageBoxError ? "Error - " : "", caption);
        WriteLines(stderr, message);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    desk::MessageBoxA(MessageBoxOwner(), message, caption,
                      icon == kMessageBoxError ? desk::MB_ICONHAND : 0);
}

void CaptureMessageBoxes(std::vector<ShownMessage>* sink) { g_capture = sink; }

std::vector<ShownMessage>* MessageBoxCapture() { return g_capture; }
