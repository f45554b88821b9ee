/*
 * Converts raw samples of 8, 16 or 32 bits into floats for the sound tests, one value at a time or
 * as a strided run. Each conversion switches on the block's format and yields 0 for an unknown
 * one. Indexes are not checked, so callers must stay inside the block.
 */
#include "AudioValues.h"

#include <cstdlib>

// Byte 127 stays 127, 128 becomes -127 and 255 becomes 0, so results lie in -127 to 127.
int getIntValue(uint8_t byte)
{
    return byte < 128 ? byte : byte - 255;
}

float getAudioValue(const KFAudioSample& block, int index)
{
    switch (block.sampleFormat) {
    case Signed16:
        return static_cast<float>(sampleAt<int16_t>(block, index)) * 3.0517578125e-05f;
    case Signed32:
        return static_cast<float>(sampleAt<int32_t>(block, index)) * 4.656612873077393e-10f;
    case Unsigned8:
        return static_cast<float>(getIntValue(block.data[index])) * 0.0078125f;
    default:
        return 0.0f;
    }
}

namespace {

// One format's conversion over a run of values, without a switch a value.
template <typename T, typename Convert>
void convertValues(const KFAudioSample& block, int first, int stride, int count, float* out, int outStride,
                   Convert convert)
{
    // With first 1, stride 2 and count 3 this reads values 1, 3 and 5. A count of 0 writes
    // nothing.
    for (int k = 0; k < count; ++k)
        out[static_cast<size_t>(k) * outStride] = convert(sampleAt<T>(block, first + k * stride));
}

} // namespace

void getFullScaleValues(const KFAudioSample& block, int first, int stride, int count, float* out, int outStride)
{
    switch (block.sampleFormat) {
    case Signed16:
        convertValues<int16_t>(block, first, stride, count, out, outStride,
                               [](int16_t value) { return static_cast<float>(value) / 32768.0f; });
        break;
    case Signed32:
        convertValues<int32_t>(block, first, stride, count, out, outStride, [](int32_t value) {
            return static_cast<float>(static_cast<double>(value) / 2147483648.0);
        });
        break;
    // Centred on 128, unlike getIntValue: byte 0 gives -1, 128 gives 0 and 255 gives 0.9921875.
    case Unsigned8:
        convertValues<uint8_t>(block, first, stride, count, out, outStride,
                               [](uint8_t value) { return (static_cast<float>(value) - 128.0f) / 128.0f; });
        break;
    default:
        for (int k = 0; k < count; ++k)
            out[static_cast<size_t>(k) * outStride] = 0.0f;
    }
}

float getRealAudioValue(const KFAudioSample& block, int index)
{
    switch (block.sampleFormat) {
    case Signed16:
        // Widening to int first lets -32768 become 32768, which an int16_t cannot hold.
        return static_cast<float>(std::abs(static_cast<int>(sampleAt<int16_t>(block, index))));
    case Signed32:
        // |INT32_MIN| does not fit an int; its magnitude does fit a float.
        return static_cast<float>(std::llabs(static_cast<long long>(sampleAt<int32_t>(block, index))));
    case Unsigned8:
        return static_cast<float>(std::abs(getIntValue(block.data[index])));
    default:
        return 0.0f;
    }
}

float getDynamicRange(int sampleFormat)
{
    switch (sampleFormat) {
    // Counted as 7 bits: 6.0206 x 7 + 1.7609 is about 43.905.
    case Unsigned8:
        return 43.905201f;
    case Signed16:
        return 98.090599f;
    case Signed32:
        return 194.420197f;
    default:
        return 0.0f;
    }
}
