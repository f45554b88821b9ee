// Runs the loudness test on a file with the given settings file and prints
// its figure, so that a script can time it as a whole process.

#include "QATester.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "Usage: qa_loudness_bench MEDIA SETTINGS\n");
        return 2;
    }
    QATester tester(argv[1], nullptr, argv[2], "");
    const QA_LoudnessResult result = tester.checkITUR1770Loudness();
    std::printf("%.2f LKFS %s\n", result.loudness, result.withinLimits ? "within" : "outside");
    return 0;
}
