#include <cstdio>

extern const char* const kInfoHelp;
const char* const kInfoHelp =
    "usage: quap info MOVIE [--offset N] [--json]\n";

int RunInfo(int, char**) {
    std::fputs("quap info: not built yet\n", stderr);
    return 1;
}
