#include "KWeighting.h"
#include "AudioValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace {

template <typename T> KFAudioSample blockOf(int format, std::vector<T>& values)
{
    KFAudioSample block;
    block.data = reinterpret_cast<uint8_t*>(values.data());
    block.sampleFormat = format;
    block.bytesPerSample = static_cast<int32_t>(sizeof(T));
    block.count = static_cast<int32_t>(values.size());
    return block;
}

// The two stages of BS.1770's K-weighting, one after the other over the whole
// block, as the recommendation writes them.
double twoStageReference(const KFAudioSample& block)
{
    const size_t n = static_cast<size_t>(block.count);
    std::vector<double> x(n), y(n), z(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = getAudioValue(block, static_cast<int>(i));
    const auto at = [](const std::vector<double>& v, size_t i, size_t back) { return i >= back ? v[i - back] : 0.0; };
    for (size_t i = 0; i < n; ++i)
        y[i] = 1.53512485958697 * x[i] + -2.69169618940638 * at(x, i, 1) + 1.19839281085285 * at(x, i, 2)
            - -1.69065929318241 * at(y, i, 1) - 0.73248077421585 * at(y, i, 2);
    for (size_t i = 0; i < n; ++i)
        z[i]
            = y[i] - 2.0 * at(y, i, 1) + at(y, i, 2) - -1.99004745483398 * at(z, i, 1) - 0.99007225036621 * at(z, i, 2);
    double sum = 0.0;
    for (double value : z)
        sum += value * value;
    return sum;
}

} // namespace

TEST(KWeighting, EqualsTheTwoStagesRunOneAfterTheOther)
{
    std::mt19937 random(7);
    std::vector<int16_t> s16(4096);
    std::vector<int32_t> s32(4096);
    std::vector<uint8_t> u8(4096);
    for (int16_t& v : s16)
        v = static_cast<int16_t>(std::uniform_int_distribution<int>(-32768, 32767)(random));
    for (int32_t& v : s32)
        v = std::uniform_int_distribution<int32_t>(INT32_MIN, INT32_MAX)(random);
    for (uint8_t& v : u8)
        v = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(random));

    // Bit for bit: the same operations in the same order for every sample.
    const KFAudioSample blocks[] = {blockOf(1, s16), blockOf(2, s32), blockOf(0, u8)};
    for (const KFAudioSample& block : blocks)
        EXPECT_EQ(runFilter(block), twoStageReference(block)) << "format " << block.sampleFormat;
}

TEST(KWeighting, StartsFromRestAtEveryBlock)
{
    // y0 = b0 x0 and z0 = y0; y1 = b0 x1 + b1 x0 - a1 y0; z1 = y1 - 2 y0 - a1 z0.
    std::vector<int16_t> values = {16384, -8192};
    const double x0 = 0.5, x1 = -0.25;
    const double y0 = 1.53512485958697 * x0;
    const double y1 = 1.53512485958697 * x1 + -2.69169618940638 * x0 - -1.69065929318241 * y0;
    const double z1 = y1 - 2.0 * y0 - -1.99004745483398 * y0;
    EXPECT_DOUBLE_EQ(runFilter(blockOf(1, values)), y0 * y0 + z1 * z1);
}

TEST(KWeighting, WeighsA997HzSineAsBS1770Expects)
{
    // A full-scale 997 Hz sine in one channel reads -3.01 LKFS; a second of it
    // leaves the start-up of the filter negligible.
    std::vector<int16_t> sine(48000);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<int16_t>(std::lround(32767.0 * std::sin(2.0 * std::numbers::pi * 997.0 * i / 48000.0)));
    const double meanSquare = runFilter(blockOf(1, sine)) / static_cast<double>(sine.size());
    EXPECT_NEAR(10.0 * std::log10(meanSquare) - 0.691, -3.01, 0.02);
}

TEST(KWeighting, GivesNothingForBlocksWithoutReadableValues)
{
    std::vector<int16_t> none;
    std::vector<float> floats = {0.5f, -0.5f, 0.25f};
    EXPECT_EQ(runFilter(blockOf(1, none)), 0.0);
    EXPECT_EQ(runFilter(blockOf(3, floats)), 0.0);
    // What getSampleChannel gives for a channel the block does not have.
    KFAudioSample missing;
    missing.sampleFormat = 1;
    EXPECT_EQ(runFilter(missing), 0.0);
}
