// Decodes pictures through the QA engine's reader, as the picture tests do:
// all of them, or SKIP pictures (a slate) and then FRAMES more. Prints the
// count decoded after the skip and how long the reader's start held the
// caller.

#include "KFWrap.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "Usage: qa_decode_bench MEDIA [SKIP FRAMES]\n");
        return 2;
    }
    const long skip = argc == 4 ? std::atol(argv[2]) : 0;
    const long wanted = argc == 4 ? std::atol(argv[3]) : -1;
    KFWrap reader(argv[1]);
    if (!reader.getVideoStream()) {
        std::fprintf(stderr, "qa_decode_bench: no picture to decode in '%s'\n", argv[1]);
        return 1;
    }
    reader.discardAudio(true);
    // startBuffering() holds the caller until the first packet is queued;
    // its length is printed beside the frame count.
    const auto settleStart = std::chrono::steady_clock::now();
    reader.startBuffering();
    const double settle = std::chrono::duration<double>(std::chrono::steady_clock::now() - settleStart).count();
    long frames = 0;
    for (long read = 0; wanted < 0 || frames < wanted; ++read) {
        KFVideoFrameYUV frame = reader.getVideoStream()->getNextYUVFrame();
        if (!frame.valid)
            break;
        av_frame_free(&frame.frame);
        if (read >= skip)
            ++frames;
    }
    reader.stopBuffering();
    std::printf("%ld %.6f\n", frames, settle);
    return 0;
}
