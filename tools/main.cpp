// The quap command: movie tools.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/commands.h"

namespace {

const char* const kUsage =
    "usage: quap <command> [options]\n"
    "\n"
    "commands:\n"
    "  info MOVIE [--offset N] [--json]   show a movie's header, frame statistics and buffering\n"
    "  help COMMAND                       explain a command\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    std::string command = argv[1];
    if (command == "help") {
        if (argc < 3) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        return ToolHelp(argv[2]);
    }
    for (const ToolCommand& c : ToolCommands())
        if (command == c.name) return c.run(argc - 1, argv + 1);
    std::fprintf(stderr, "quap: unknown command '%s' (try 'quap --help')\n", command.c_str());
    return 2;
}
