#include "player/selfplay.h"

#include <cstring>
#include <string>

// Kept even when nothing seems to read it: tools look for it in the program file.
__attribute__((used)) SelfPlayBlock SelfPlay = {
    {'S', 'E', 'L', 'F', 'P', 'L', 'A', 'Y'},
    {0},
    {'Q', 'U', 'A', 'P', 'L', 'E', 'X', '!'},
};

uint32_t StartupListSize(const char* switches, const char* names) {
    uint64_t size = uint64_t{kSelfPlayFieldSize} + std::strlen(switches) + std::strlen(names) + 3;
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

bool ParseStartupSwitches(PlayerSettings* settings, const char* switches, const char* names,
                          char* list, uint32_t listSize) {
    if (listSize) list[0] = 0;

    // The field may have been written by a tool: it ends at its first zero or its last byte.
    // Read it through a volatile pointer, as only the program file knows what it holds.
    const volatile char* field = SelfPlay.Field;
    std::string selfPlay;
    for (uint32_t i = 0; i < kSelfPlayFieldSize && field[i]; ++i) selfPlay.push_back(field[i]);
    if (!selfPlay.empty() && !ParseSwitches(selfPlay.data(), settings)) return false;
    selfPlay.resize(std::strlen(selfPlay.c_str()));

    // The field's remaining text comes first: its switches were parsed already and no slash is
    // left in it, so parsing it again with the command line changes nothing.
    std::string text = selfPlay + " " + switches;
    if (!ParseSwitches(text.data(), settings)) return false;
    text.resize(std::strlen(text.c_str()));
    if (*names) {
        if (!text.empty()) text += ' ';
        text += names;
    }

    if (text.size() >= listSize) return false;
    std::memcpy(list, text.c_str(), text.size() + 1);
    return true;
}
