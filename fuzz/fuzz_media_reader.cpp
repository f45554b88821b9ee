// Feeds arbitrary bytes to the media reader as an in-memory file and reads
// everything a test could ask of it: every picture, as YUV and converted to
// BGR, and every audio block of every stream, split into its channels.
#include "KFWrap.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Bounds on the work one input may cause, so that a few seconds cover even
// an input that declares hours of large pictures.
constexpr int MaxPictures = 50;
constexpr int64_t MaxPixels = 64 * 1024 * 1024;
constexpr int MaxBlocksPerStream = 200;

// Reads every byte of a buffer, so that the sanitizer sees a buffer shorter
// than its record says.
unsigned touch(const uint8_t* data, size_t size)
{
    unsigned sum = 0;
    for (size_t k = 0; k < size; ++k)
        sum += data[k];
    return sum;
}

unsigned touchPicture(const AVFrame* frame)
{
    if (frame->height <= 0)
        return 0;
    ptrdiff_t linesizes[4];
    for (int plane = 0; plane < 4; ++plane)
        linesizes[plane] = frame->linesize[plane];
    size_t sizes[4];
    if (av_image_fill_plane_sizes(sizes, static_cast<AVPixelFormat>(frame->format), frame->height, linesizes) < 0)
        return 0;
    unsigned sum = 0;
    for (int plane = 0; plane < 4 && frame->data[plane]; ++plane) {
        if (frame->linesize[plane] > 0)
            sum += touch(frame->data[plane], sizes[plane]);
    }
    return sum;
}

// Takes the next picture; false once the stream has run dry.
bool readPicture(KFVideoStream& video, int64_t& pixels, volatile unsigned& sink)
{
    KFVideoFrameYUV yuv = video.getNextYUVFrame();
    if (!yuv.valid)
        return false;
    pixels += static_cast<int64_t>(yuv.width) * yuv.height;
    sink = sink + touchPicture(yuv.frame);
    KFVideoFrameRGB rgb = video.getRGBFromYUV(&yuv);
    if (rgb.valid && rgb.width > 0 && rgb.height > 0)
        sink = sink + touch(rgb.data, static_cast<size_t>(rgb.width) * static_cast<size_t>(rgb.height) * 3);
    std::free(rgb.data);
    av_frame_free(&yuv.frame);
    return true;
}

// Takes the next block and splits it into its channels, one past the last
// included; false once the stream has run dry.
bool readBlock(KFAudioStream& audio, volatile unsigned& sink)
{
    KFAudioSample block = audio.getNextSample();
    if (block.count == 0)
        return false;
    if (block.data && block.bytesPerSample > 0)
        sink = sink + touch(block.data, static_cast<size_t>(block.count) * static_cast<size_t>(block.bytesPerSample));
    const int channels = block.channels > 0 ? block.channels : audio.getNumberOfChannels();
    for (int channel = 0; channel <= channels && channel < 64; ++channel) {
        KFAudioSample values = audio.getSampleChannel(block, static_cast<uint16_t>(channel));
        if (values.count > 0 && values.data)
            sink = sink
                + touch(values.data, static_cast<size_t>(values.count) * static_cast<size_t>(values.bytesPerSample));
        KFWrap::freeSample(values);
    }
    KFWrap::freeSample(block);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QAMediaBytes bytes{data, size};
    KFWrap reader("fuzz input", &bytes);
    if (!reader.pFormatCtx)
        return 0;
    KFVideoStream* video = reader.getVideoStream();
    if (video) {
        // The stream's own records, which the tests read before any picture.
        volatile float fps = video->getFPS();
        volatile double duration = video->getDurationSeconds();
        volatile int64_t frames = video->getFrameCount();
        (void)fps;
        (void)duration;
        (void)frames;
        (void)video->getPixelFormat();
    }
    reader.startBuffering();

    // The buffering thread fills every stream's queue at once: the streams
    // are read in turn, as the tests' readers would, so that no full queue
    // holds back the others.
    volatile unsigned sink = 0;
    const int audioStreams = reader.getNumberOfAudioStreams();
    std::vector<int> blocks(static_cast<size_t>(audioStreams), 0);
    std::vector<bool> audioDone(static_cast<size_t>(audioStreams), false);
    int pictures = 0;
    int64_t pixels = 0;
    bool videoDone = !video;
    for (bool progress = true; progress;) {
        progress = false;
        if (!videoDone) {
            videoDone = !readPicture(*video, pixels, sink) || ++pictures >= MaxPictures || pixels >= MaxPixels;
            progress = true;
        }
        for (int k = 0; k < audioStreams; ++k) {
            if (audioDone[k])
                continue;
            KFAudioStream* audio = reader.getAudioStream(static_cast<uint16_t>(k));
            audioDone[k] = !audio || !readBlock(*audio, sink) || ++blocks[k] >= MaxBlocksPerStream;
            progress = true;
        }
    }
    reader.stopBuffering();
    return 0;
}
