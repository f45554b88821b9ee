// Counts the pictures a process decodes, for the QA benchmarks: preloaded
// (LD_PRELOAD) into a run of ffmpeg or qatester, it wraps FFmpeg's
// avcodec_receive_frame and, when the process ends, appends the number of
// video frames that came out to the file named by BENCH_PICTURE_COUNT_FILE.

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<long long> pictures{0};

using ReceiveFrame = int (*)(AVCodecContext*, AVFrame*);

ReceiveFrame original()
{
    static const auto next = reinterpret_cast<ReceiveFrame>(dlsym(RTLD_NEXT, "avcodec_receive_frame"));
    return next;
}

struct Report {
    ~Report()
    {
        if (const char* path = std::getenv("BENCH_PICTURE_COUNT_FILE")) {
            if (std::FILE* file = std::fopen(path, "a")) {
                std::fprintf(file, "%lld\n", pictures.load());
                std::fclose(file);
            }
        }
    }
} report;

} // namespace

extern "C" __attribute__((visibility("default"))) int avcodec_receive_frame(AVCodecContext* context, AVFrame* frame)
{
    const int result = original()(context, frame);
    if (result == 0 && context && context->codec_type == AVMEDIA_TYPE_VIDEO)
        pictures.fetch_add(1, std::memory_order_relaxed);
    return result;
}
