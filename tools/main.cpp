// The quap command: movie tools.
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tools/commands.h"

#ifndef QUAP_VERSION
#define QUAP_VERSION "unknown"
#endif

namespace {

// The usage text lists every command by the first line of its help.
std::string Usage() {
    std::string text = "usage: quap <command> [options]\n\ncommands:\n";
    for (const ToolCommand& c : ToolCommands()) {
        std::string first = c.help;
        first = first.substr(0, first.find('\n'));
        if (first.rfind("usage: quap ", 0) == 0) first = first.substr(12);
        text += "  " + first + "\n";
    }
    text += "  help COMMAND\n\n'quap help COMMAND' explains a command.\n";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // Pictures come and go by the megabyte on many threads: keep freed blocks for the next
    // picture instead of handing them back to the system, whose page faults serialise threads.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    if (argc == 2 && !std::strcmp(argv[1], "--version")) {
        std::printf("quap %s\n", QUAP_VERSION);
        return 0;
    }
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        std::fputs(Usage().c_str(), argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    std::string command = argv[1];
    if (command == "help") {
        if (argc < 3) {
            std::fputs(Usage().c_str(), stdout);
            return 0;
        }
        return ToolHelp(argv[2]);
    }
    for (const ToolCommand& c : ToolCommands())
        if (command == c.name) return c.run(argc - 1, argv + 1);
    std::fprintf(stderr, "quap: unknown command '%s' (try 'quap --help')\n", command.c_str());
    return 2;
}
