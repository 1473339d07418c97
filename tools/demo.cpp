// quap demo: writes the built-in demo movie.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "encoder/demo_movie.h"
#include "tools/output_file.h"

// The extern declaration gives the constant external linkage, which the command table needs to
// refer to it.
extern const char* const kDemoHelp;
const char* const kDemoHelp =
    "usage: quap demo [-o MOVIE]\n"
    "\n"
    "Writes the built-in demo movie (default demo.qpx): five seconds of animation at 320 x 240,\n"
    "24 frames per second, that loops seamlessly through its ring frame. Moving shapes over a\n"
    "sky whose colours cycle (palette animation), above a still panel, with two sound tracks:\n"
    "a tune (track 0, 22050 Hz 16-bit mono) and a second voice (track 1, 11025 Hz 8-bit stereo).\n"
    "It needs no input files.\n"
    "\n"
    "  -o, --output MOVIE   the file to write (default demo.qpx)\n"
    "\n"
    "Exit status 0 when the movie was written, 1 when it could not be.\n";

int RunDemo(int argc, char** argv) {
    CLI::App app{"quap demo"};
    std::string path = "demo.qpx";
    app.add_option("-o,--output", path);
    // The handler for CallForHelp has to come first: CLI11 derives it from ParseError, so in the
    // other order --help would be reported as a bad option with status 2.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(kDemoHelp, stdout);
        return 0;
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "quap demo: %s (try 'quap help demo')\n", e.what());
        return 2;
    }
    std::vector<uint8_t> movie;
    quapenc::WriteReport report;
    // The whole movie is built in memory before the output file is touched, so a failure here
    // leaves an existing file at that path as it was.
    if (!quapenc::WriteDemoMovie(movie, &report)) {
        std::fprintf(stderr, "quap demo: %s\n", report.Error.c_str());
        return 1;
    }
    std::string error;
    if (!WriteFileAtomically(path, movie, error)) {
        std::fprintf(stderr, "quap demo: %s\n", error.c_str());
        return 1;
    }
    // The size comes from the bytes just written, the other figures from the encoder's constants
    // for this movie.
    std::printf("%s: demo movie, %u x %u, %u frames and a ring frame, %zu bytes\n", path.c_str(),
                quapenc::kDemoWidth, quapenc::kDemoHeight, quapenc::kDemoFrames, movie.size());
    return 0;
}
