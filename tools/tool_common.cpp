/*
 * Gives the sub-commands one way to open a movie, read their options and word their failures.
 * ToolMovie::Open captures the library's debug text during the open, takes its last line as the
 * reason and, for the general message, adds what FileProblem finds out about the path. The
 * destructor releases whatever Open obtained, also after a failure.
 */
#include "tools/tool_common.h"

#include <CLI/CLI.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/debug.h"

// The movie goes first, as it may have been opened on this handle.
ToolMovie::~ToolMovie() {
    QuapClose(movie);
    if (handle != kInvalidFile) PlatformClose(handle);
}

bool ToolMovie::Open(const std::string& path, uint32_t offset, uint32_t flags, int32_t extra,
                     std::string& error) {
    // The library tells why an open failed only in its debug text: capture it for the message.
    std::string debug;
    QuapReadDebugSwitch();
    const uint32_t userSwitch = DebugSwitch;
    DebugSwitch = 0x1001;
    PlatformCaptureDebug(&debug);
    if (offset != 0) {
        handle = PlatformOpenRead(path.c_str());
        if (handle != kInvalidFile && PlatformSeek(handle, offset) == offset)
            movie = QuapOpen(reinterpret_cast<void*>(uintptr_t(handle)), flags | kOpenByHandle, extra);
        else if (handle == kInvalidFile)
            debug = "Couldn't open the Quaplex file\r\n";
        else
            debug = "Couldn't seek to the offset\r\n";
    } else {
        // Without the flag the pointer is meant as a name, so a caller's stray flag is cleared.
        movie = QuapOpen(path.c_str(), flags & ~kOpenByHandle, extra);
    }
    // The capture points at a local string, so it must end before this function returns; the
    // switch is restored on success and failure alike.
    PlatformCaptureDebug(nullptr);
    DebugSwitch = userSwitch;
    // A user who asked for debug text still gets it.
    if ((userSwitch & 0xFF) == 1) PlatformDebugString(debug.c_str());
    if (movie) return true;
    // The reason is the last line of the debug text.
    while (!debug.empty() && (debug.back() == '\n' || debug.back() == '\r')) debug.pop_back();
    size_t cut = debug.rfind('\n');
    error = cut == std::string::npos ? debug : debug.substr(cut + 1);
    // This has the very wording compared below, so a silent failure also gets the file's own
    // problem added.
    if (error.empty()) error = "Couldn't open the Quaplex file";
    if (!error.empty() && error.back() == '\r') error.pop_back();
    // The library does not say why a file would not open: the file itself tells.
    if (error == "Couldn't open the Quaplex file")
        if (const std::string problem = FileProblem(path); !problem.empty()) error += " (" + problem + ")";
    return false;
}

// Asks stat first, because opening a folder for reading can succeed on Linux. Size 0 counts as
// empty for regular files only, since pipes and devices report it too.
std::string FileProblem(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? "no such file" : std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "is a folder, not a file";
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return errno == EACCES ? "cannot be read (permission denied)" : std::strerror(errno);
    std::fclose(f);
    if (S_ISREG(st.st_mode) && st.st_size == 0) return "the file is empty";
    return "";
}

// The digit test comes first because strtoull would accept leading blanks and signs. 4294967295
// passes and 4294967296 is refused, leaving value untouched.
bool ParseUint32(const std::string& text, uint32_t& value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (errno || v > 0xFFFFFFFFull) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

// CallForHelp derives from ParseError, so it must be caught first, or a request for help would end
// as a usage error.
int ParseToolOptions(CLI::App& app, int argc, char** argv, const char* name, const char* help) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(help, stdout);
        return 0;
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "quap %s: %s (try 'quap help %s')\n", name, e.what(), name);
        return 2;
    }
    return -1;
}
