// Hashes FILE with the core's chunked MD5 in 1 MiB chunks, as the uploader and
// the agent do, and prints one line:
//   DIGEST SECONDS MIB_PER_SECOND PEAK_RSS_KIB BASELINE_RSS_KIB
// The baseline is the peak resident size before the hash began (mostly the
// mapped libraries), so the difference is what hashing cost.
//   core_md5_bench FILE

#include "core/DLMD5HashUtilities.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <sys/resource.h>

namespace {

long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "Usage: core_md5_bench FILE\n");
        return 2;
    }
    const QString path = QFile::decodeName(argv[1]);
    const qint64 size = QFileInfo(path).size();

    const long baseline = peakResidentKiB();
    DLMD5HashUtilities hasher;
    const auto start = std::chrono::steady_clock::now();
    const QString digest = hasher.calculateMD5ForFile(path, 1048576);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (digest.isNull()) {
        std::fprintf(stderr, "core_md5_bench: no digest for '%s'\n", argv[1]);
        return 1;
    }
    std::printf("%s %.6f %.1f %ld %ld\n", qPrintable(digest), seconds, double(size) / 1048576.0 / seconds,
                peakResidentKiB(), baseline);
    return 0;
}
