/*
 * Holds the one table of sub-commands that main's dispatch, its usage text and ToolHelp all walk,
 * so a command left out can be neither run nor explained.
 */
#include "tools/commands.h"

#include <cstdio>
#include <cstring>

int RunInfo(int argc, char** argv);
// Without extern, a const pointer at namespace scope would be local to this file.
extern const char* const kInfoHelp;
int RunEncode(int argc, char** argv);
extern const char* const kEncodeHelp;
int RunDemo(int argc, char** argv);
extern const char* const kDemoHelp;
int RunExport(int argc, char** argv);
extern const char* const kExportHelp;
int RunBench(int argc, char** argv);
extern const char* const kBenchHelp;
int RunSelfPlay(int argc, char** argv);
extern const char* const kSelfPlayHelp;

const std::vector<ToolCommand>& ToolCommands() {
    // Built on the first call; the usage text lists commands in this order.
    static const std::vector<ToolCommand> commands = {
        {"info", kInfoHelp, RunInfo},
        {"encode", kEncodeHelp, RunEncode},
        {"demo", kDemoHelp, RunDemo},
        {"export", kExportHelp, RunExport},
        {"bench", kBenchHelp, RunBench},
        {"selfplay", kSelfPlayHelp, RunSelfPlay},
    };
    return commands;
}

// The result becomes the process's exit status; names must match exactly, case included.
int ToolHelp(const char* name) {
    for (const ToolCommand& c : ToolCommands())
        if (!std::strcmp(c.name, name)) {
            std::fputs(c.help, stdout);
            return 0;
        }
    std::fprintf(stderr, "quap: unknown command '%s'\n", name);
    return 2;
}
