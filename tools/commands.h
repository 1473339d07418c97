// The quap command's sub-commands.
#pragma once

#include <vector>

struct ToolCommand {
    const char* name;
    const char* help;  // full help text of the command
    int (*run)(int argc, char** argv);  // argv[0] is the command's name
};

const std::vector<ToolCommand>& ToolCommands();
int ToolHelp(const char* name);
