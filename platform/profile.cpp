// The profile is an INI file standing in for the user's WIN.INI.
#include "platform/profile.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>
#include <strings.h>

namespace {

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Reads a leading integer the way the profile service does: optional sign, decimal digits;
// anything else answers 0.
int32_t ParseInt(const std::string& text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    uint32_t value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        value = value * 10 + static_cast<uint32_t>(text[i++] - '0');
    // The arithmetic is unsigned so that long digit runs wrap: "-12abc" gives -12 and "4294967295"
    // gives -1.
    return static_cast<int32_t>(negative ? 0u - value : value);
}

}  // namespace

const char* PlatformProfilePath() {
    // Thread-local storage keeps the returned pointer valid after the return, but the next call on
    // the same thread rewrites the text.
    static thread_local std::string path;
    // A variable that is set but empty counts as unset, so the next choice is tried.
    if (const char* p = std::getenv("QUAPLEX_PROFILE"); p && *p) {
        path = p;
    } else if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
        path = std::string(x) + "/quaplex/win.ini";
    } else {
        const char* home = std::getenv("HOME");
        path = std::string(home ? home : "") + "/.config/quaplex/win.ini";
    }
    return path.c_str();
}

int32_t PlatformProfileInt(const char* section, const char* key, int32_t fallback) {
    // The file is read afresh on each call, so edits take effect at the next query.
    std::ifstream in(PlatformProfilePath());
    if (!in) return fallback;
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        std::string t = Trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (t.front() == '[') {
            size_t close = t.find(']');
            // In "[ Movie ]" the bracket closes at 8, and the 7 characters from 1 trim to "Movie".
            // A header without "]" ends the current section.
            inSection = close != std::string::npos &&
                        strcasecmp(Trim(t.substr(1, close - 1)).c_str(), section) == 0;
            continue;
        }
        if (!inSection) continue;
        size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        // The first match wins. A key whose value is not a number answers 0, not the fallback; "12
        // ; note" answers 12.
        if (strcasecmp(Trim(t.substr(0, eq)).c_str(), key) == 0) return ParseInt(Trim(t.substr(eq + 1)));
    }
    return fallback;
}
