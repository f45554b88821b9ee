#pragma once

#include <optional>

// The answer of a window program to --help (-h) or --version, given before
// its log, its window system or its single instance are opened, so that it
// works without a display and starts nothing: the text on standard output
// and the status 0 to end with. Nothing when neither was asked for.
struct ProgramHelp {
    const char* usage; // "Usage: NAME ...\n" and what the program does
    const char* version; // the program's version, printed after its name
    const char* name;

    std::optional<int> answer(int argc, char** argv) const;
};
