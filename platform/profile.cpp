// The profile: a named INI file ($QUAPLEX_PROFILE), else the system's own profile (WIN.INI on
// Windows, an INI file standing in for it elsewhere).
#include "platform/profile.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>
#include <strings.h>

#include "platform/system.h"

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

// The profile file named by the environment, or null.
const char* NamedProfile() {
    const char* p = std::getenv("QUAPLEX_PROFILE");
    return p && *p ? p : nullptr;
}

int32_t IniInt(const char* path, const char* section, const char* key, int32_t fallback) {
    std::ifstream in(path);
    if (!in) return fallback;
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        std::string t = Trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (t.front() == '[') {
            size_t close = t.find(']');
            inSection = close != std::string::npos &&
                        strcasecmp(Trim(t.substr(1, close - 1)).c_str(), section) == 0;
            continue;
        }
        if (!inSection) continue;
        size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        if (strcasecmp(Trim(t.substr(0, eq)).c_str(), key) == 0) return ParseInt(Trim(t.substr(eq + 1)));
    }
    return fallback;
}

}  // namespace

const char* PlatformProfilePath() {
    static thread_local std::string path;
    const char* named = NamedProfile();
    const char* file = named ? named : systemcall::ProfileFile();
    path = file ? file : "WIN.INI";
    return path.c_str();
}

int32_t PlatformProfileInt(const char* section, const char* key, int32_t fallback) {
    if (!section || !key) return fallback;
    if (const char* named = NamedProfile()) return IniInt(named, section, key, fallback);
    if (const char* file = systemcall::ProfileFile()) return IniInt(file, section, key, fallback);
    return systemcall::ProfileInt(section, key, fallback);
}
