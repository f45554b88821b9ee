/*
 * Checks the functions that turn raw audio samples of several formats into numbers. Each table
 * wraps single values in one-value blocks and compares the fraction of full scale, the magnitude
 * or the loudness meter's reading; a final block of six values tests strides. The engine's reading
 * and the meter's differ for unsigned 8-bit samples, so the expected values of one table do not
 * hold for the other.
 */
#include "AudioValues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A one-value block of the given format holding `bytes`.
struct OneValue {
    // The type of the value fixes the size of the block, so it has to agree with the format number
    // passed beside it. block.data points into the buffer of the vector; a copy of this object
    // would still point at the buffer of the original.
    template <typename T>
    OneValue(int format, T value)
        : bytes(sizeof(T))
    {
        std::memcpy(bytes.data(), &value, sizeof(T));
        block.data = bytes.data();
        block.sampleFormat = format;
        block.bytesPerSample = static_cast<int32_t>(sizeof(T));
        block.count = 1;
    }

    std::vector<uint8_t> bytes;
    KFAudioSample block;
};

} // namespace

TEST(AudioValues, ReadEachFormatAsAFractionOfFullScaleAndAsAMagnitude)
{
    struct Case {
        OneValue value;
        float fraction;
        float magnitude;
    };
    // Signed values are divided by half the range, so -32768 gives exactly -1 and 32767 stays just
    // below 1. The magnitude is the absolute value without scaling. An unsigned byte of 200 reads
    // as 200 - 255 = -55, hence -55/128. The smallest 32-bit value is written as a subtraction
    // because its positive counterpart does not fit an int.
    const Case cases[] = {
        {{1, int16_t{32767}}, 32767.0f / 32768.0f, 32767.0f},
        {{1, int16_t{-32768}}, -1.0f, 32768.0f},
        {{1, int16_t{-1}}, -1.0f / 32768.0f, 1.0f},
        {{2, int32_t{-2147483647 - 1}}, -1.0f, 2147483648.0f},
        {{2, int32_t{1 << 30}}, 0.5f, 1073741824.0f},
        // Unsigned 8-bit bytes above 127 count down from 255, not from 256.
        {{0, uint8_t{127}}, 127.0f / 128.0f, 127.0f},
        {{0, uint8_t{128}}, -127.0f / 128.0f, 127.0f},
        {{0, uint8_t{200}}, -55.0f / 128.0f, 55.0f},
        {{0, uint8_t{255}}, 0.0f, 0.0f},
        // Floating-point and 64-bit blocks are not read.
        {{3, 0.5f}, 0.0f, 0.0f},
        {{4, 0.5}, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.value.block.sampleFormat << ", fraction " << c.fraction);
        EXPECT_FLOAT_EQ(getAudioValue(c.value.block, 0), c.fraction);
        EXPECT_FLOAT_EQ(getRealAudioValue(c.value.block, 0), c.magnitude);
    }
}

TEST(AudioValues, SignedByteReadingSkipsMinus128)
{
    // Bytes from 128 on have 255 subtracted, so 128 gives -127 and 255 gives 0. Zero is therefore
    // reached from both 0 and 255.
    const std::pair<uint8_t, int> cases[] = {{0, 0}, {1, 1}, {127, 127}, {128, -127}, {129, -126}, {255, 0}};
    for (const auto& [byte, value] : cases)
        EXPECT_EQ(getIntValue(byte), value) << int{byte};
}

TEST(AudioValues, DynamicRangeFollowsTheFormatsBits)
{
    // 6.0206 dB a bit plus 1.7609 dB, for 7, 16 and 32 bits.
    const std::pair<int, float> cases[] = {{0, 43.905201f}, {1, 98.090599f}, {2, 194.420197f}, {3, 0.0f}, {-1, 0.0f}};
    // A format number outside the known ones, negative included, gives a range of 0.
    for (const auto& [format, range] : cases)
        EXPECT_FLOAT_EQ(getDynamicRange(format), range) << format;
}

// The loudness meter's reading: unsigned 8-bit around 128, unlike the
// engine's own; every stride-th value from the first asked for.
TEST(AudioValues, ReadRunsOfValuesAsTheLoudnessMeterDoes)
{
    struct Case {
        OneValue value;
        float fraction;
    };
    // Here a byte is centred on 128: 192 gives (192 - 128) / 128 = 0.5 and 128 is silence, whereas
    // getAudioValue() reads 128 as -127/128.
    const Case cases[] = {
        {{1, int16_t{-32768}}, -1.0f},
        {{1, int16_t{16384}}, 0.5f},
        {{2, int32_t{1 << 30}}, 0.5f},
        {{0, uint8_t{0}}, -1.0f},
        {{0, uint8_t{192}}, 0.5f},
        {{0, uint8_t{128}}, 0.0f},
        {{3, 0.5f}, 0.0f},
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, which shows that a format that is not read still
        // writes a zero instead of leaving the output untouched.
        float out = 99.0f;
        getFullScaleValues(c.value.block, 0, 1, 1, &out, 1);
        EXPECT_FLOAT_EQ(out, c.fraction) << "format " << c.value.block.sampleFormat;
    }

    const std::vector<int16_t> interleaved = {1, 2, 3, 4, 5, 6};
    KFAudioSample block;
    block.data = reinterpret_cast<uint8_t*>(const_cast<int16_t*>(interleaved.data()));
    block.sampleFormat = 1;
    block.bytesPerSample = 2;
    block.count = 6;
    std::vector<float> out(6, 0.0f);
    // Reading starts at index 1 and moves on by three, which picks the values 2 and 5. They are
    // written two floats apart, at indices 0 and 2, and the other slots keep the zeros they were
    // given.
    getFullScaleValues(block, 1, 3, 2, out.data(), 2);
    EXPECT_EQ(out, (std::vector<float>{2 / 32768.0f, 0.0f, 5 / 32768.0f, 0.0f, 0.0f, 0.0f}));
}
