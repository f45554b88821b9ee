/*
 * Typed vectors are wrapped as audio blocks and handed to the sample comparison, the phase search
 * and the count of similar samples, mostly with answers worked out by hand. The phase search also
 * runs beside a slow, literal version of itself over random and delayed blocks, and both must name
 * the same offset. The sample type picks format, overload and scale together, so one templated
 * check serves three widths. Random values come from fixed seeds, so a failure can be repeated.
 */
#include "ChannelComparison.h"
#include "AudioValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// A block format the engine has no reading for.
constexpr int Float = 3;

// A block that owns its values.
class Block {
public:
    template <typename T>
    Block(const std::vector<T>& values, int format)
        : bytes(values.size() * sizeof(T))
        , format(format)
        , width(sizeof(T))
        , count(static_cast<int>(values.size()))
    {
        // data() of an empty vector may be null, and memcpy must not get a null pointer even for 0
        // bytes.
        if (!values.empty())
            std::memcpy(bytes.data(), values.data(), bytes.size());
    }

    // The sample borrows the bytes and owns nothing, so it must not outlive its Block or be freed.
    // A Block made in an argument list lives until the whole call expression ends.
    operator KFAudioSample() const
    {
        KFAudioSample block;
        block.data = const_cast<uint8_t*>(bytes.data());
        block.sampleFormat = format;
        block.bytesPerSample = width;
        block.count = count;
        return block;
    }

private:
    std::vector<uint8_t> bytes;
    int format;
    int width;
    int count;
};

template <typename T> int formatOf();
template <> int formatOf<uint8_t>()
{
    return Unsigned8;
}
template <> int formatOf<int16_t>()
{
    return Signed16;
}
template <> int formatOf<int32_t>()
{
    return Signed32;
}

// A pair's difference as the phase search counts it, in double precision.
double difference(uint8_t a, uint8_t b)
{
    return std::abs(getIntValue(a) - getIntValue(b));
}
double difference(int16_t a, int16_t b)
{
    // Full scale is 256 units, so one unit is 32768 / 256 = 128 steps: a difference of 128 counts
    // 1.0, one of 100 counts 0.78.
    return std::abs(static_cast<double>(a) - static_cast<double>(b)) * std::ldexp(1.0, -15) * 256.0;
}
double difference(int32_t a, int32_t b)
{
    // Converted before subtracting, because the distance between the extremes, 2^32 - 1, overflows
    // an int32_t while a double holds it exactly. One unit is 2^23 steps here.
    return std::abs(static_cast<double>(a) - static_cast<double>(b)) * std::ldexp(1.0, -31) * 256.0;
}

// The phase search step by step: every offset from 0, the sums truncated to
// integers after each double-precision addition, offset 0 priming the lowest
// mean with n.
template <typename T> int plainPhaseSearch(const std::vector<T>& a, const std::vector<T>& b)
{
    const int n = static_cast<int>(a.size());
    int best = 0;
    long long lowest = 0;
    // Offsets stay below half the block: n = 6 tries 0, 1 and 2, n = 2 or 3 tries 0 alone, and n =
    // 1 tries none, which leaves the result at 0.
    for (int p = 0; p < n / 2; ++p) {
        const int length = n - p;
        long long sumA = 0;
        long long sumB = 0;
        for (int d = 0; d < length; ++d) {
            // sumA stays 0 when b is a late by p, sumB when a is the late one. Truncation makes
            // differences below one unit vanish however many there are: three of 0.78 leave 0,
            // where a plain sum would give 2.34.
            sumA = static_cast<long long>(static_cast<double>(sumA) + difference(a[d], b[d + p]));
            sumB = static_cast<long long>(static_cast<double>(sumB) + difference(a[d + p], b[d]));
        }
        const long long divisor = length == 0 ? 1 : length;
        const long long mean = std::min(sumA / divisor, sumB / divisor);
        // No mean is negative, so offset 0 cannot beat the starting 0, even for identical blocks.
        // After that the strict comparison keeps the earliest of equal means: with n = 6 and every
        // mean 0, offset 1 wins because 6 > 0.
        if (lowest > mean) {
            lowest = mean;
            best = p;
        }
        if (p == 0)
            lowest = n;
    }
    return best;
}

template <typename T> std::vector<T> randomValues(std::mt19937& random, int count, long long low, long long high)
{
    std::uniform_int_distribution<long long> value(low, high);
    std::vector<T> values(static_cast<size_t>(count));
    for (T& v : values)
        v = static_cast<T>(value(random));
    return values;
}

// b is a, late by `delay` samples (its first samples are other noise), with
// up to `jitter` added to every sample.
template <typename T>
std::vector<T> delayedCopy(std::mt19937& random, const std::vector<T>& a, int delay, long long jitter)
{
    std::uniform_int_distribution<long long> noise(-jitter, jitter);
    std::vector<T> b = a;
    // Turning the reversed sequence left moves the values right: {1, 2, 3, 4, 5} with a delay of 2
    // becomes {4, 5, 1, 2, 3}, so b[i + delay] is a[i]. The delay must not exceed the length.
    std::rotate(b.rbegin(), b.rbegin() + delay, b.rend());
    for (T& v : b) {
        const long long moved = static_cast<long long>(v) + noise(random);
        // Values stop at the ends of the type instead of wrapping: 32767 + 200 stays 32767, where
        // a bare cast to int16_t would give -32569.
        v = static_cast<T>(std::clamp<long long>(moved, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    }
    return b;
}

template <typename T>
void expectSameOffsetsAsThePlainSearch(long long narrowLow, long long narrowHigh, long long jitter)
{
    std::mt19937 random(20240611);
    const long long low = std::numeric_limits<T>::min();
    const long long high = std::numeric_limits<T>::max();
    for (const int n : {1, 2, 3, 4, 5, 8, 17, 31, 64, 100, 257, 600}) {
        for (int round = 0; round < 4; ++round) {
            const std::vector<T> full = randomValues<T>(random, n, low, high);
            const std::vector<T> narrow = randomValues<T>(random, n, narrowLow, narrowHigh);
            // Two pairs of unrelated noise, then b late by a third and a late by a fifth of the
            // block, so that both directions of the search are tried.
            const std::vector<std::pair<std::vector<T>, std::vector<T>>> pairs = {
                {full, randomValues<T>(random, n, low, high)},
                {narrow, randomValues<T>(random, n, narrowLow, narrowHigh)},
                {narrow, delayedCopy(random, narrow, n / 3, jitter)},
                {delayedCopy(random, full, n / 5, jitter), full},
            };
            for (const auto& [a, b] : pairs) {
                SCOPED_TRACE(testing::Message() << "n " << n << ", round " << round);
                EXPECT_EQ(findBestPhaseOffset(Block(a, formatOf<T>()), Block(b, formatOf<T>())),
                          plainPhaseSearch(a, b));
            }
        }
    }
}

} // namespace

TEST(CheckSingleSample, MatchesStrictlyWithinTheToleranceOfTheFullSpan)
{
    struct Case {
        int format;
        long long a;
        long long b;
        float tolerance;
        bool matches;
    };
    // A match needs a difference strictly below span x tolerance: 255 against 255 passes at 0.0001
    // because 0 lies below 0.0256. In the last two rows 2147483647 rounds to 2^31 in single
    // precision, a full 2^32 above -2^31, and fails, while 2147483520 is 2^31 - 128, is held
    // exactly and stays inside.
    const Case cases[] = {
        // Two zeros always match, other equal values need a tolerance.
        {Unsigned8, 0, 0, 0.0f, true},
        {Unsigned8, 5, 5, 0.0f, false},
        {Unsigned8, 255, 255, 0.0001f, true},
        // 256 x 0.5 = 128 either side, the raw bytes compared.
        {Unsigned8, 127, 0, 0.5f, true},
        {Unsigned8, 128, 0, 0.5f, false},
        {Unsigned8, 0, 128, 0.5f, false},
        {Unsigned8, 1, 128, 0.5f, true},
        {Signed16, 0, 0, 0.0f, true},
        {Signed16, -1, -1, 0.0f, false},
        // 65,536 x 0.01 = 655.36.
        {Signed16, 655, 0, 0.01f, true},
        {Signed16, 656, 0, 0.01f, false},
        {Signed16, -655, 0, 0.01f, true},
        {Signed16, -656, 0, 0.01f, false},
        // 65,536 x 0.5 = 32,768.
        {Signed16, 32767, 0, 0.5f, true},
        {Signed16, 32767, -1, 0.5f, false},
        {Signed16, -32768, 0, 0.5f, false},
        {Signed32, 0, 0, 0.0f, true},
        {Signed32, 7, 7, 0.0f, false},
        // 4,294,967,296 x 0.25 = 2^30; in single precision 2^30 - 1 rounds
        // up to 2^30 and no longer lies inside.
        {Signed32, (1LL << 30) - 64, 0, 0.25f, true},
        {Signed32, (1LL << 30) - 1, 0, 0.25f, false},
        {Signed32, 2147483647LL, -2147483648LL, 1.0f, false},
        {Signed32, 2147483520LL, -2147483648LL, 1.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << ": " << c.a << " against " << c.b << " within "
                                        << c.tolerance);
        switch (c.format) {
        case Unsigned8:
            EXPECT_EQ(checkSingleSample(static_cast<uint8_t>(c.a), static_cast<uint8_t>(c.b), c.tolerance), c.matches);
            break;
        case Signed16:
            EXPECT_EQ(checkSingleSample(static_cast<int16_t>(c.a), static_cast<int16_t>(c.b), c.tolerance), c.matches);
            break;
        default:
            EXPECT_EQ(checkSingleSample(static_cast<int32_t>(c.a), static_cast<int32_t>(c.b), c.tolerance), c.matches);
        }
    }
}

TEST(PhaseOffset, FindsTheSameOffsetsAsThePlainSearch)
{
    // Narrow ranges put many differences next to the 1/256 of full scale
    // that decides whether they count at all.
    expectSameOffsetsAsThePlainSearch<int16_t>(-400, 400, 200);
    expectSameOffsetsAsThePlainSearch<int32_t>(-(1LL << 26), 1LL << 26, 1LL << 24);
    expectSameOffsetsAsThePlainSearch<uint8_t>(100, 160, 3);
}

TEST(PhaseOffset, FindsTheDelayOfAShiftedCopyWithinHalfTheBlock)
{
    struct Case {
        int n;
        int delay;
        bool bLate;
    };
    // Half the block is the first offset not tried: 602 / 2 = 301 still admits 300, 600 / 2 = 300
    // does not. 511 of 1024 is the last within reach.
    const Case cases[] = {{602, 300, true}, {602, 300, false},  {600, 300, true}, {600, 300, false},
                          {1024, 7, true},  {1024, 511, false}, {64, 31, true}};
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " samples, " << (c.bLate ? "b" : "a") << " late by " << c.delay);
        const std::vector<int16_t> early = randomValues<int16_t>(random, c.n, -16384, 16383);
        const std::vector<int16_t> late = delayedCopy(random, early, c.delay, 0);
        const int best = c.bLate ? findBestPhaseOffset(Block(early, Signed16), Block(late, Signed16))
                                 : findBestPhaseOffset(Block(late, Signed16), Block(early, Signed16));
        if (c.delay < c.n / 2)
            EXPECT_EQ(best, c.delay);
        else
            EXPECT_NE(best, c.delay);
    }
}

TEST(PhaseOffset, TakesTheFirstOffsetWhenNeighboursMatchWithinAUnit)
{
    // Steps of 100 are below 1/256 of full scale (128), so offset 1 already
    // has a mean difference of 0.
    std::vector<int16_t> ramp(1024);
    // The ramp drops by 39,900 steps, or 311 whole units, at samples 400 and 800. At offset 1
    // those two pairs sum to 622, and 622 / 1023 is 0 in integers, so the mean stays 0.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<int16_t>(-20000 + 100 * static_cast<int>(i % 400));
    EXPECT_EQ(findBestPhaseOffset(Block(ramp, Signed16), Block(ramp, Signed16)), 1);
}

TEST(PhaseOffset, CountsNothingForFormatsItDoesNotRead)
{
    // Every offset has a mean difference of 0, so the first one searched wins.
    const std::vector<float> values = {0.5f, -0.25f, 1.0f, 0.0f, 0.125f, -1.0f};
    EXPECT_EQ(findBestPhaseOffset(Block(values, Float), Block(std::vector<float>(6, 0.0f), Float)), 1);
    const std::vector<float> three(values.begin(), values.begin() + 3);
    EXPECT_EQ(findBestPhaseOffset(Block(three, Float), Block(three, Float)), 0);
}

TEST(PhaseOffset, LeavesBlocksThatCannotBeComparedAtZero)
{
    // Steps below a unit: offset 1 when the blocks are compared.
    const std::vector<int16_t> values = {0, 100, 200, 300, 400, 500, 600, 700};
    const std::vector<int32_t> wide(values.begin(), values.end());
    const std::vector<int16_t> shorter(values.begin(), values.end() - 2);
    // Shows that these values give 1 when searched, so a 0 below means the pair was turned down.
    ASSERT_EQ(findBestPhaseOffset(Block(values, Signed16), Block(values, Signed16)), 1);
    EXPECT_EQ(findBestPhaseOffset(Block(values, Signed16), Block(shorter, Signed16)), 0);
    EXPECT_EQ(findBestPhaseOffset(Block(values, Signed16), Block(wide, Signed32)), 0);
    EXPECT_FALSE(areComparable(Block(values, Signed16), Block(wide, Signed32)));
    EXPECT_FALSE(areComparable(Block(std::vector<int16_t>(), Signed16), Block(std::vector<int16_t>(), Signed16)));
    EXPECT_TRUE(areComparable(Block(values, Signed16), Block(values, Signed16)));
}

namespace {

// Distinct values far enough apart that only equal ones match within 0.0001
// of the full span.
template <typename T> std::vector<T> staircase(int n, long long step)
{
    std::vector<T> values(static_cast<size_t>(n));
    // Starts at one step and not at 0, because two zeros match at any tolerance.
    for (int i = 0; i < n; ++i)
        values[static_cast<size_t>(i)] = static_cast<T>(step * (i + 1));
    return values;
}

template <typename T> void expectSimilarCounts(long long step)
{
    struct Case {
        int n;
        int shiftOfB; // b[i] = a[i - shiftOfB]
        int64_t similar;
    };
    // Samples 1 ... n - 2 are looked at, so a block of 4 counts 2.
    const Case cases[]
        = {{1, 0, 0}, {2, 0, 0}, {3, 0, 1}, {4, 0, 2}, {20, 0, 18}, {20, 1, 18}, {20, -1, 18}, {20, 2, 0}, {20, -2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << formatOf<T>() << ", " << c.n << " samples, b shifted by "
                                        << c.shiftOfB);
        const std::vector<T> a = staircase<T>(c.n + 4, step);
        std::vector<T> b(static_cast<size_t>(c.n));
        // Two spare samples at each end keep 2 + i - shiftOfB inside a: with n = 20 and 24 values,
        // shift 2 starts at index 0 and shift -2 ends at 23.
        std::vector<T> aWindow(a.begin() + 2, a.begin() + 2 + c.n);
        for (int i = 0; i < c.n; ++i)
            b[static_cast<size_t>(i)] = a[static_cast<size_t>(2 + i - c.shiftOfB)];
        EXPECT_EQ(countSimilarSamples(Block(aWindow, formatOf<T>()), Block(b, formatOf<T>()), 0.0001f), c.similar);
    }
}

} // namespace

TEST(SimilarSamples, CountsTheBestOfTheThreeNeighbouringAlignments)
{
    // The longest staircase has 24 values, so it tops out at 240 in a byte and 24,000 in 16 bits,
    // and both fit. The tolerance of 0.0001 spans 0.0256, 6.55 and 429,497 steps in the three
    // formats, each less than the step used.
    expectSimilarCounts<uint8_t>(10);
    expectSimilarCounts<int16_t>(1000);
    expectSimilarCounts<int32_t>(1000000);
}

TEST(SimilarSamples, CountsSilenceInBothChannelsAsSimilarAtAnyTolerance)
{
    EXPECT_EQ(countSimilarSamples(Block(std::vector<int16_t>(10, 0), Signed16),
                                  Block(std::vector<int16_t>(10, 0), Signed16), 0.0f),
              8);
    EXPECT_EQ(countSimilarSamples(Block(std::vector<int16_t>(10, 1), Signed16),
                                  Block(std::vector<int16_t>(10, 1), Signed16), 0.0f),
              0);
}

TEST(SimilarSamples, FindsNothingInBlocksItCannotRead)
{
    const std::vector<int16_t> values(10, 500);
    // Equal values at a tolerance of the whole span would match if they were read, so the 0 comes
    // from the format.
    EXPECT_EQ(countSimilarSamples(Block(std::vector<float>(10, 0.0f), Float),
                                  Block(std::vector<float>(10, 0.0f), Float), 1.0f),
              0);
    EXPECT_EQ(countSimilarSamples(Block(values, Signed16), Block(std::vector<int16_t>(9, 500), Signed16), 1.0f), 0);
    EXPECT_EQ(countSimilarSamples(Block(values, Signed16), Block(values, Signed16), 1.0f), 8);
}
