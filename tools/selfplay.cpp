// quap selfplay: a copy of the player with a movie appended to its program file and named, with
// switches, in the copy's SELFPLAY field, so that the copy plays the movie when started alone.
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "player/selfplay_field.h"
#include "player/settings.h"
#include "tools/commands.h"
#include "tools/output_file.h"
#include "tools/tool_common.h"

// Builds the copy wholly in memory and writes it only after every check has passed, so a refused
// request leaves the output path untouched. The program is read first and its field located, then
// the movie is read and opened once as a trial. The movie's offset follows from the program's
// size, and the field's text from that offset and the switches. The text is tried on the player's
// own switch parser before it goes into the field. Padding and movie are appended last.
extern const char* const kSelfPlayHelp;
// A const pointer at namespace scope is local to its source file by default; the extern
// declaration above makes it linkable from others.
const char* const kSelfPlayHelp =
    "usage: quap selfplay PLAYER MOVIE -o OUT [--switches TEXT]\n"
    "\n"
    "Makes OUT, a self-playing copy of the player program PLAYER (QuapPly or QuapPly.exe):\n"
    "the program file, zero bytes up to the next multiple of 4096, then MOVIE, a QPX2 movie\n"
    "the movie library opens. The copy's SELFPLAY field gets \":OFFSET TEXT\", the movie's\n"
    "offset in the copy and the switches, so that the copy started without arguments plays the\n"
    "movie with those switches; switches on its command line go on top of them. OUT keeps\n"
    "PLAYER's permissions (an executable stays executable).\n"
    "\n"
    "  -o, --output OUT   the copy to write (never PLAYER or MOVIE themselves)\n"
    "  --switches TEXT    the player's slash switches for the movie, e.g. \"/P/I1/L2\"\n"
    "                     (at most 207 characters with the offset; 'QuapPly --help' lists them)\n"
    "\n"
    "Exit status 1 when PLAYER has no empty SELFPLAY field (or more than one), MOVIE does not\n"
    "open, the switches are not all switches the player takes, or OUT cannot be written.\n";

namespace {

// Replaces the contents of bytes with the file's. An empty file is refused by FileProblem, so
// success means at least one byte.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    if (const std::string problem = FileProblem(path); !problem.empty()) {
        error = path + ": " + problem;
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = path + ": cannot be read";
        return false;
    }
    return true;
}

// Device and inode together identify a file, so another spelling of the path, a hard link or a
// symbolic link still compares equal.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

int RunSelfPlay(int argc, char** argv) {
    CLI::App app{"quap selfplay"};
    std::string playerPath, moviePath, outPath, switches;
    app.add_option("PLAYER", playerPath)->required();
    app.add_option("MOVIE", moviePath)->required();
    app.add_option("-o,--output", outPath)->required();
    app.add_option("--switches", switches);
    // A status of 0 (help was printed) or 2 (usage error) ends the command here; only -1 goes on.
    if (int status = ParseToolOptions(app, argc, argv, "selfplay", kSelfPlayHelp); status >= 0)
        return status;
    // Blanks at either end mean nothing to the player.
    const size_t first = switches.find_first_not_of(" \t\r\n");
    // Text of blanks alone becomes empty. For two blanks, "/P" and one blank, first is 2 and the
    // last non-blank is 3, so 3 - 2 + 1 = 2 characters stay.
    switches = first == std::string::npos ? "" : switches.substr(first, switches.find_last_not_of(" \t\r\n") - first + 1);
    auto fail = [](const std::string& message) {
        std::fprintf(stderr, "quap selfplay: %s\n", message.c_str());
        return 1;
    };

    std::vector<uint8_t> program, movie;
    std::string error;
    if (!ReadWholeFile(playerPath, program, error)) return fail(error);

    // The player's field, before anything else is read: a wrong PLAYER is the likelier mistake.
    const std::vector<size_t> fields = FindSelfPlayFields(program.data(), program.size());
    if (fields.empty())
        return fail(playerPath + ": no SELFPLAY field (not a QuapPly program)");
    if (fields.size() > 1)
        return fail(playerPath + ": " + std::to_string(fields.size()) +
                    " SELFPLAY fields; which one the program reads cannot be told");
    // A first byte other than zero marks a field in use. Index 0 is valid because exactly one
    // field is left at this point.
    if (program[fields[0]] != 0)
        return fail(playerPath + ": the SELFPLAY field is filled already (a self-playing copy); "
                                 "start from a plain player");

    if (!ReadWholeFile(moviePath, movie, error)) return fail(error);
    {
        // This object serves only as a trial that the library takes the movie; its scope ends
        // before the copy is put together.
        ToolMovie check;
        if (!check.Open(moviePath, 0, 0, -1, error)) return fail(moviePath + ": " + error);
    }

    struct stat playerStat {}, movieStat {}, outStat {};
    ::stat(playerPath.c_str(), &playerStat);
    ::stat(moviePath.c_str(), &movieStat);
    // An output that does not exist yet makes stat fail and cannot be either input. An existing
    // one is compared, since the final rename would replace it.
    if (::stat(outPath.c_str(), &outStat) == 0) {
        if (SameFile(outStat, playerStat)) return fail(outPath + ": is PLAYER itself; choose another name");
        if (SameFile(outStat, movieStat)) return fail(outPath + ": is MOVIE itself; choose another name");
    }

    // The library's file positions are 32-bit, and so is the offset the player reads.
    const uint64_t offset = (uint64_t(program.size()) + 4095) / 4096 * 4096;
    // The offset is the program's size rounded up to 4096: 10000 bytes give 14095 / 4096 = 3
    // blocks, so 12288, while 8192 stays 8192. The sum is taken in 64 bits so that it cannot wrap
    // before the comparison.
    if (offset + movie.size() > 0xFFFFFFFFull)
        return fail(outPath + ": the copy would be larger than 4 GiB, beyond what the player reads");

    // The player parses the whole field and plays what remains of it: that must be the movie's
    // name alone.
    std::string text = ":" + std::to_string(offset);
    // Without switches the field is the offset alone, with no trailing blank; with "/P/I1" it is
    // ":12288 /P/I1".
    if (!switches.empty()) text += " " + switches;
    std::string names;
    if (!SwitchesAccepted(text.c_str(), &names)) {
        // The parser runs again on the user's switches alone, so that the message quotes their
        // text without the offset put in front.
        SwitchesAccepted(switches.c_str(), &names);
        return fail("--switches '" + switches + "': '" + names +
                    "' is not a switch the player takes ('QuapPly --help' lists them)");
    }
    // For offset 12288 the remaining name must be exactly ":12288". Any other word in the switches
    // that is taken as a name makes the two differ.
    if (names != ":" + std::to_string(offset)) {
        SwitchesAccepted(switches.c_str(), &names);
        return fail("--switches '" + switches + "': '" + names +
                    "' is not a switch; movie names do not belong in the field");
    }
    // A text as long as the field is refused already; the longest accepted one is a character
    // shorter.
    if (text.size() >= kSelfPlayFieldSize)
        return fail("--switches: the field would hold " + std::to_string(text.size()) +
                    " characters (\":OFFSET SWITCHES\"), more than its " +
                    std::to_string(kSelfPlayFieldSize - 1));

    // The program's bytes are moved, not duplicated; program must not be used after this.
    std::vector<uint8_t> copy = std::move(program);
    // The field is filled while the vector holds only the program, so no bytes of the movie can be
    // mistaken for a field.
    if (FillSelfPlayField(copy, text) != SelfPlayFill::Filled)
        return fail(playerPath + ": the SELFPLAY field cannot be filled");
    // Adds at most 4095 zero bytes, which makes the movie begin exactly at the offset written in
    // the field.
    copy.resize(offset, 0);
    copy.insert(copy.end(), movie.begin(), movie.end());
    // Only the nine permission bits are passed on, without the file type or set-user-ID bits. The
    // umask is then taken off them, so a player with 0755 under mask 077 gives a copy with 0700.
    if (!WriteFileAtomically(outPath, copy, error, uint32_t(playerStat.st_mode & 0777))) return fail(error);
    std::printf("%s: %s with %s at offset %llu, field \"%s\"\n", outPath.c_str(), playerPath.c_str(),
                moviePath.c_str(), static_cast<unsigned long long>(offset), text.c_str());
    return 0;
}
