// Runs the chroma test on a file with the given settings file and prints
// its verdict, so that a script can time it as a whole process.

#include "QATester.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "Usage: qa_chroma_bench MEDIA SETTINGS\n");
        return 2;
    }
    QATester tester(argv[1], nullptr, argv[2], "");
    const QA_ChromaLevel level = tester.checkChroma();
    std::printf("%s R %d..%d G %d..%d B %d..%d Y %d..%d\n", level.withinLimits ? "within" : "outside", level.minR,
                level.maxR, level.minG, level.maxG, level.minB, level.maxB, level.minY, level.maxY);
    return 0;
}
