#include "player/file_list.h"

#include <cstring>
#include <string>

#include "platform/file.h"

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Copies at most size - 1 characters and terminates; answers whether everything fitted.
bool CopyBounded(char* out, uint32_t size, const char* text, size_t length) {
    if (size == 0) return false;
    bool fits = length < size;
    if (!fits) length = size - 1;
    std::memmove(out, text, length);
    out[length] = 0;
    return fits;
}

void TrimInPlace(char* text) {
    size_t n = std::strlen(text);
    while (n && IsBlank(text[n - 1])) --n;
    text[n] = 0;
    size_t start = 0;
    while (start < n && IsBlank(text[start])) ++start;
    if (start) std::memmove(text, text + start, n - start + 1);
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

bool IsExistingFile(const char* path) { return PlatformFileExists(path); }

bool NamesMovieFile(const char* word) {
    if (IsExistingFile(word)) return true;
    if (word[0] == ':' || HasExtension(word)) return false;
    std::string file(std::strlen(word) + 8, '\0');
    if (!MovieFileName(word, file.data(), static_cast<uint32_t>(file.size()))) return false;
    return IsExistingFile(file.c_str());
}

bool HoldsBlank(const char* word) {
    for (; *word; ++word)
        if (IsBlank(*word)) return true;
    return false;
}

// How a name word is written into the list so that NextFileName gives the same file back.
struct NameSpelling {
    bool ok = true;         // false: the list cannot carry the word
    bool dotSlash = false;  // "./" in front, for a word that starts with a quote or a blank
    bool quoted = false;    // in double quotes, for a word that holds a blank or starts with a comma
};

NameSpelling SpellName(const char* word) {
    NameSpelling s;
    const size_t n = std::strlen(word);
    // A quote or a blank in front would start a quoted name or be trimmed away; "./" in front
    // names the same file.
    s.dotSlash = word[0] == '"' || IsBlank(word[0]);
    s.quoted = HoldsBlank(word) || word[0] == ',';
    // A quoted name ends at the next quote, and names are trimmed: a word holding both a quote
    // and a blank, or ending in a blank, cannot be carried.
    if (IsBlank(word[n - 1]) || (s.quoted && std::strchr(word, '"'))) s.ok = false;
    return s;
}

// Appends a word to a blank-separated text, spelled as asked.
bool AppendWord(char* text, uint32_t size, uint32_t* length, const char* word,
                NameSpelling spelling = {}) {
    size_t n = std::strlen(word);
    size_t need = *length + (*length ? 1 : 0) + n + (spelling.quoted ? 2 : 0) +
                  (spelling.dotSlash ? 2 : 0) + 1;
    if (need > size) return false;
    char* p = text + *length;
    if (*length) *p++ = ' ';
    if (spelling.quoted) *p++ = '"';
    if (spelling.dotSlash) *p++ = '.', *p++ = '/';
    std::memcpy(p, word, n);
    p += n;
    if (spelling.quoted) *p++ = '"';
    *p = 0;
    *length = static_cast<uint32_t>(p - text);
    return true;
}

struct FolderMatch {
    const char* base;
    size_t baseLength;
    const char* extension;
    std::string best;
};

}  // namespace

void NextFileName(char* name, uint32_t nameSize, char* list) {
    if (nameSize) name[0] = 0;
    char* p = list;
    while (*p && IsBlank(*p)) ++p;
    if (!*p) {
        list[0] = 0;
        return;
    }
    const char* start;
    size_t length;
    char* rest;
    if (*p == '"') {
        char* close = std::strchr(p + 1, '"');
        if (close) {
            start = p + 1;
            length = static_cast<size_t>(close - start);
            rest = close + 1;
        } else {
            // No closing quote: the rest of the list, opening quote included.
            start = p;
            length = std::strlen(p);
            rest = p + length;
        }
    } else {
        start = p;
        while (*p && !IsBlank(*p)) ++p;
        length = static_cast<size_t>(p - start);
        while (*p && IsBlank(*p)) ++p;
        if (*p == ',') ++p;
        rest = p;
    }
    CopyBounded(name, nameSize, start, length);
    if (nameSize) TrimInPlace(name);
    std::memmove(list, rest, std::strlen(rest) + 1);
    TrimInPlace(list);
}

bool HasExtension(const char* name) {
    for (size_t i = std::strlen(name); i > 0; --i) {
        char c = name[i - 1];
        if (c == '.') return true;
        if (c == ':' || c == '\\' || c == '/') return false;
    }
    return false;
}

bool MovieFileName(const char* name, char* file, uint32_t fileSize) {
    size_t length = std::strlen(name);
    if (name[0] == ':' || HasExtension(name)) {
        if (CopyBounded(file, fileSize, name, length)) return true;
        if (fileSize) file[0] = 0;
        return false;
    }

    static const char kExtension[] = ".Qpx";
    std::string result = std::string(name, length) + kExtension;

    // The file system here tells cases apart; look for the movie spelled with another case of
    // the extension in its folder.
    const char* slash = std::strrchr(name, '/');
    std::string folder = slash ? std::string(name, static_cast<size_t>(slash - name) + 1) : ".";
    const char* base = slash ? slash + 1 : name;
    size_t baseLength = std::strlen(base);
    if (!IsExistingFile(result.c_str())) {
        FolderMatch match{base, baseLength, kExtension, {}};
        PlatformListFolder(
            folder.c_str(),
            [](const char* entryName, void* context) {
                auto& m = *static_cast<FolderMatch*>(context);
                const std::string entry = entryName;
                if (entry.size() != m.baseLength + 4 || entry.compare(0, m.baseLength, m.base) != 0)
                    return;
                if (!SameIgnoringCase(entry.c_str() + m.baseLength, m.extension, 4)) return;
                if (m.best.empty() || entry < m.best) m.best = entry;  // the same choice every run
            },
            &match);
        if (!match.best.empty()) result = std::string(name, length - baseLength) + match.best;
    }

    if (CopyBounded(file, fileSize, result.c_str(), result.size())) return true;
    if (fileSize) file[0] = 0;
    return false;
}

uint32_t CommandLineBufferSize(int argc, const char* const* argv) {
    uint64_t size = 1;
    for (int i = 1; i < argc; ++i)
        if (argv[i]) size += std::strlen(argv[i]) + 5;  // a blank, "./" and two quotes
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

CommandLineKind BuildCommandLine(int argc, const char* const* argv, char* switches,
                                 uint32_t switchesSize, char* names, uint32_t namesSize) {
    if (switchesSize == 0 || namesSize == 0) return kCommandLineTooLong;
    switches[0] = 0;
    names[0] = 0;
    uint32_t switchesLength = 0, namesLength = 0;
    bool namesOnly = false;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (!word || !*word) continue;
        if (!namesOnly) {
            if (std::strcmp(word, "--") == 0) {
                namesOnly = true;
                continue;
            }
            if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0)
                return kCommandLineHelp;
            if (std::strcmp(word, "--version") == 0) return kCommandLineVersion;
        }
        bool ok;
        if (namesOnly || !std::strchr(word, '/') || NamesMovieFile(word)) {
            const NameSpelling spelling = SpellName(word);
            if (!spelling.ok) {
                CopyBounded(names, namesSize, word, std::strlen(word));
                switches[0] = 0;
                return kCommandLineBadName;
            }
            ok = AppendWord(names, namesSize, &namesLength, word, spelling);
        } else {
            ok = AppendWord(switches, switchesSize, &switchesLength, word);
        }
        if (!ok) return kCommandLineTooLong;
    }
    return kCommandLinePlay;
}
