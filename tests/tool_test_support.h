// Running the quap command from tests.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct ToolRun {
    int status = -1;  // exit status, or -1 when the command died by a signal
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs quap with the given argument string (already quoted for the shell).
inline ToolRun RunQuap(const std::string& args) {
    ToolRun r;
    std::string errPath = ::testing::TempDir() + "quap_tool_stderr_" + std::to_string(::getpid());
    std::string command = std::string(QUAP_TOOL_PATH) + " " + args + " 2>" + errPath;
    FILE* p = ::popen(command.c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    if (FILE* e = std::fopen(errPath.c_str(), "r")) {
        while ((n = std::fread(buf, 1, sizeof buf, e)) > 0) r.err.append(buf, n);
        std::fclose(e);
    }
    std::remove(errPath.c_str());
    return r;
}

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }
