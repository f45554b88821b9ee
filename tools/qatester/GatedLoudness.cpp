/*
 * Decodes a file's audio, turns the samples into interleaved left/right floats and lets libebur128
 * compute one integrated loudness from them. The stream setup decides whether the pair comes from
 * one stream or from two that must be aligned first. Both paths add their frames to the same
 * state, which is asked for the result only after the reading has ended.
 */
#include "GatedLoudness.h"

#include "KFWrap.h"
#include "QATester.h"

#include <ebur128.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace {

// One value of a block as a fraction of full scale.
float fullScale(const KFAudioSample& block, int index)
{
    // Format 0 is unsigned with its midpoint at 128, so 0 becomes -1.0 and 128 becomes 0.0. The
    // signed formats divide by the size of their lowest value, so -32768 becomes -1.0. Any other
    // format reads as silence.
    switch (block.sampleFormat) {
    case 0:
        return (static_cast<float>(block.data[index]) - 128.0f) / 128.0f;
    case 1: {
        int16_t value;
        // The data is addressed in bytes, and copying avoids an unaligned read.
        std::memcpy(&value, block.data + index * 2, 2);
        return static_cast<float>(value) / 32768.0f;
    }
    case 2: {
        int32_t value;
        std::memcpy(&value, block.data + index * 4, 4);
        return static_cast<float>(static_cast<double>(value) / 2147483648.0);
    }
    default:
        return 0.0f;
    }
}

struct StateDeleter {
    // ebur128_destroy wants the address of the pointer and nulls it; the by-value parameter
    // supplies one.
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};

} // namespace

std::optional<double> gatedLoudness(const std::string& file)
{
    KFWrap reader(file);
    reader.discardVideo(true);
    const QA_StreamSetup setup = QATester::getAudioStreamSetup(&reader);
    KFAudioStream* first = reader.getAudioStream(0);
    // The rate is checked before its cast to unsigned long, which would turn a negative one into a
    // huge value.
    if (setup == QA_UNSUPPORTED || !first || first->getSampleRate() <= 0)
        return std::nullopt;
    const bool stereo = isStereoStreamSetup(setup);
    KFAudioStream* second = stereo ? nullptr : reader.getAudioStream(1);
    if (stereo ? first->getNumberOfChannels() < 2 : !second)
        return std::nullopt;

    // EBUR128_MODE_I is what lets ebur128_loudness_global succeed at the end.
    std::unique_ptr<ebur128_state, StateDeleter> state(
        ebur128_init(2, static_cast<unsigned long>(first->getSampleRate()), EBUR128_MODE_I));
    if (!state)
        return std::nullopt;
    reader.startBuffering();
    std::vector<float> frames;
    if (stereo) {
        const int channels = first->getNumberOfChannels();
        for (;;) {
            KFAudioSample block = first->getNextSample();
            if (block.count == 0)
                break;
            // The block's count covers all channels: 12 values in 6 channels make 2 frames, and
            // the second frame reads values 6 and 7. Channels after the first two are skipped.
            const int count = block.count / channels;
            frames.resize(static_cast<size_t>(count) * 2);
            for (int k = 0; k < count; ++k) {
                frames[2 * k] = fullScale(block, k * channels);
                frames[2 * k + 1] = fullScale(block, k * channels + 1);
            }
            KFWrap::freeSample(block);
            ebur128_add_frames_float(state.get(), frames.data(), static_cast<size_t>(count));
        }
    } else {
        // The two mono streams may deliver blocks of different sizes: their
        // values wait until the other stream has caught up.
        std::deque<float> left, right;
        bool ended = false;
        while (!ended) {
            for (auto [stream, queue] : {std::pair{first, &left}, std::pair{second, &right}}) {
                KFAudioSample block = stream->getNextSample();
                if (block.count == 0) {
                    // The break leaves only the inner loop, so pairs already complete are still
                    // measured below. Values without a partner are then dropped.
                    ended = true;
                    break;
                }
                for (int k = 0; k < block.count; ++k)
                    queue->push_back(fullScale(block, k));
                KFWrap::freeSample(block);
            }
            // With 1024 left and 1000 right values waiting, 1000 pairs are measured and 24 left
            // values stay for the next round.
            const size_t count = std::min(left.size(), right.size());
            frames.resize(count * 2);
            for (size_t k = 0; k < count; ++k) {
                frames[2 * k] = left[k];
                frames[2 * k + 1] = right[k];
            }
            left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(count));
            right.erase(right.begin(), right.begin() + static_cast<std::ptrdiff_t>(count));
            ebur128_add_frames_float(state.get(), frames.data(), count);
        }
    }
    reader.stopBuffering();
    double loudness = 0.0;
    if (ebur128_loudness_global(state.get(), &loudness) != EBUR128_SUCCESS)
        return std::nullopt;
    return loudness;
}
