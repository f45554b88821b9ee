#include "AudioValues.h"

#include <cstdlib>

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

float getFullScaleValue(const KFAudioSample& block, int index)
{
    switch (block.sampleFormat) {
    case Signed16:
        return static_cast<float>(sampleAt<int16_t>(block, index)) / 32768.0f;
    case Signed32:
        return static_cast<float>(static_cast<double>(sampleAt<int32_t>(block, index)) / 2147483648.0);
    case Unsigned8:
        return (static_cast<float>(block.data[index]) - 128.0f) / 128.0f;
    default:
        return 0.0f;
    }
}

float getRealAudioValue(const KFAudioSample& block, int index)
{
    switch (block.sampleFormat) {
    case Signed16:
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
