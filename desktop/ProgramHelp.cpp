#include "desktop/ProgramHelp.h"

#include <cstdio>
#include <cstring>

std::optional<int> ProgramHelp::answer(int argc, char** argv) const
{
    for (int i = 1; i < argc; ++i) {
        // Words after "--" are file names, whatever they look like.
        if (std::strcmp(argv[i], "--") == 0)
            break;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", name, version);
            return 0;
        }
    }
    return std::nullopt;
}
