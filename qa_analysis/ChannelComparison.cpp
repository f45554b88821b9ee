#include "ChannelComparison.h"

#include "AudioValues.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

bool matches(float a, float b, float span, float tolerance)
{
    const float margin = span * tolerance;
    return a > b - margin && a < b + margin;
}

// The phase search sums, for every offset, the whole units of 2^-8 of full
// scale that lie in |a - b|. Its running sums are integers, made by adding
// each difference in double precision and truncating: for 16-bit samples a
// difference is |a - b| x 2^-15 x 256 = |a - b| / 2^7, for 32-bit samples
// |a - b| / 2^23 (|a - b| below 2^32, so exact in double). Adding such a
// value to an integer sum s is exact while s has at most 46 (16-bit) or 30
// (32-bit) bits; a sample adds below 512 units and a decoded block holds at
// most 96,000 values, so s stays below 2^26. Truncating after each addition
// therefore adds exactly floor(|a - b| / 2^k) = |a - b| >> k. The search therefore runs on integers: each channel is
// copied once per block into signed values wide enough for their difference,
// and a difference adds (|a - b| >> Shift).

// The running sum is kept in sixteen 32-bit lanes that the compiler turns into
// vector registers. A lane takes less than 2^16 a sample (no shifted
// difference is wider), so lanes are emptied into the 64-bit total every
// LaneChunk samples, long before they could overflow.
constexpr int Lanes = 16;
constexpr int LaneChunk = 4096;

template <typename Unit, int Shift> int64_t sumOfUnits(const Unit* x, const Unit* y, int length)
{
    int64_t total = 0;
    int d = 0;
    while (length - d >= Lanes) {
        const int end = d + std::min(length - d, LaneChunk) / Lanes * Lanes;
        int32_t lanes[Lanes] = {};
        for (; d < end; d += Lanes) {
            for (int k = 0; k < Lanes; ++k) {
                const Unit difference = x[d + k] - y[d + k];
                lanes[k] += static_cast<int32_t>((difference < 0 ? -difference : difference) >> Shift);
            }
        }
        for (int k = 0; k < Lanes; ++k)
            total += lanes[k];
    }
    for (; d < length; ++d) {
        const Unit difference = x[d] - y[d];
        total += (difference < 0 ? -difference : difference) >> Shift;
    }
    return total;
}

// Offset 0 is never chosen (the search starts from a lowest mean of n once
// it has looked at it), so it is not looked at.
template <typename Unit, int Shift> int bestOffset(const std::vector<Unit>& a, const std::vector<Unit>& b)
{
    const int n = static_cast<int>(a.size());
    int best = 0;
    int64_t lowest = n;
    for (int p = 1; p < n / 2; ++p) {
        const int length = n - p;
        // b late against a, and a late against b; with one window length the
        // lower mean comes from the lower sum.
        const int64_t sum = std::min(sumOfUnits<Unit, Shift>(a.data(), b.data() + p, length),
                                     sumOfUnits<Unit, Shift>(a.data() + p, b.data(), length));
        const int64_t mean = sum / length;
        if (lowest > mean) {
            lowest = mean;
            best = p;
        }
    }
    return best;
}

template <typename Unit, typename Sample, typename Convert>
std::vector<Unit> unitsOf(const KFAudioSample& block, Convert convert)
{
    std::vector<Unit> units(static_cast<size_t>(block.count));
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<Unit>(convert(sampleAt<Sample>(block, static_cast<int>(i))));
    return units;
}

template <typename T> int64_t countSimilar(const KFAudioSample& a, const KFAudioSample& b, float tolerance)
{
    const int n = a.count;
    int64_t before = 0;
    int64_t level = 0;
    int64_t after = 0;
    for (int i = 1; i < n - 1; ++i) {
        const T reference = sampleAt<T>(b, i);
        before += checkSingleSample(sampleAt<T>(a, i - 1), reference, tolerance);
        level += checkSingleSample(sampleAt<T>(a, i), reference, tolerance);
        after += checkSingleSample(sampleAt<T>(a, i + 1), reference, tolerance);
    }
    return std::max({before, level, after});
}

} // namespace

bool checkSingleSample(uint8_t a, uint8_t b, float tolerance)
{
    return (a == 0 && b == 0) || matches(a, b, 256.0f, tolerance);
}

bool checkSingleSample(int16_t a, int16_t b, float tolerance)
{
    return (a == 0 && b == 0) || matches(a, b, 65536.0f, tolerance);
}

bool checkSingleSample(int32_t a, int32_t b, float tolerance)
{
    return (a == 0 && b == 0) || matches(static_cast<float>(a), static_cast<float>(b), 4294967296.0f, tolerance);
}

bool areComparable(const KFAudioSample& a, const KFAudioSample& b)
{
    return a.count > 0 && a.count == b.count && a.sampleFormat == b.sampleFormat && a.data && b.data;
}

int findBestPhaseOffset(const KFAudioSample& a, const KFAudioSample& b)
{
    if (!areComparable(a, b))
        return 0;
    const auto same = [](auto value) { return value; };
    switch (a.sampleFormat) {
    case Unsigned8: {
        // Whole steps of the signed 8-bit value, not scaled.
        const auto convert = [](uint8_t byte) { return getIntValue(byte); };
        return bestOffset<int32_t, 0>(unitsOf<int32_t, uint8_t>(a, convert), unitsOf<int32_t, uint8_t>(b, convert));
    }
    case Signed16:
        return bestOffset<int32_t, 7>(unitsOf<int32_t, int16_t>(a, same), unitsOf<int32_t, int16_t>(b, same));
    case Signed32:
        return bestOffset<int64_t, 23>(unitsOf<int64_t, int32_t>(a, same), unitsOf<int64_t, int32_t>(b, same));
    default: {
        // Other formats are not read: every difference counts 0.
        const std::vector<int32_t> silence(static_cast<size_t>(a.count), 0);
        return bestOffset<int32_t, 0>(silence, silence);
    }
    }
}

int64_t countSimilarSamples(const KFAudioSample& a, const KFAudioSample& b, float tolerance)
{
    if (!areComparable(a, b))
        return 0;
    switch (a.sampleFormat) {
    case Unsigned8:
        return countSimilar<uint8_t>(a, b, tolerance);
    case Signed16:
        return countSimilar<int16_t>(a, b, tolerance);
    case Signed32:
        return countSimilar<int32_t>(a, b, tolerance);
    default:
        return 0;
    }
}

namespace {

std::vector<double> fullScaleValues(const KFAudioSample& block)
{
    std::vector<double> values(static_cast<size_t>(std::max(0, block.count)));
    for (int i = 0; i < block.count; ++i)
        values[static_cast<size_t>(i)] = getAudioValue(block, i);
    return values;
}

// The correlation of x[i] against y[i + offset] over the window where both
// exist, around each window's mean.
double correlationAt(const std::vector<double>& x, const std::vector<double>& y, int offset)
{
    const size_t n = x.size();
    const size_t shift = static_cast<size_t>(offset < 0 ? -offset : offset);
    const size_t length = n - shift;
    const double* xs = x.data() + (offset < 0 ? shift : 0);
    const double* ys = y.data() + (offset > 0 ? shift : 0);
    double sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (size_t i = 0; i < length; ++i) {
        sx += xs[i];
        sy += ys[i];
        sxx += xs[i] * xs[i];
        syy += ys[i] * ys[i];
        sxy += xs[i] * ys[i];
    }
    const double count = static_cast<double>(length);
    const double vx = sxx - sx * sx / count;
    const double vy = syy - sy * sy / count;
    // A channel that does not vary (silence, a constant) correlates with
    // nothing; rounding leaves a trace of variance in a constant.
    const double floor = 1e-12 * count;
    if (!(vx > floor) || !(vy > floor))
        return 0.0;
    return (sxy - sx * sy / count) / std::sqrt(vx * vy);
}

} // namespace

namespace {

std::vector<double> changesOf(const std::vector<double>& values)
{
    std::vector<double> changes(values.size() > 0 ? values.size() - 1 : 0);
    for (size_t i = 0; i + 1 < values.size(); ++i)
        changes[i] = values[i + 1] - values[i];
    return changes;
}

} // namespace

ChannelLikeness compareChannels(const KFAudioSample& a, const KFAudioSample& b, int offset)
{
    ChannelLikeness likeness;
    likeness.silent = true;
    if (!areComparable(a, b) || a.count < 3 || offset < -1 || offset > 1)
        return likeness;
    const std::vector<double> x = fullScaleValues(a);
    const std::vector<double> y = fullScaleValues(b);
    const size_t n = x.size();
    std::vector<double> xs, ys;
    xs.reserve(n - 2);
    ys.reserve(n - 2);
    double sxx = 0.0, syy = 0.0, sdd = 0.0, sss = 0.0;
    for (size_t i = 1; i + 1 < n; ++i) {
        const double u = x[static_cast<size_t>(static_cast<std::ptrdiff_t>(i) + offset)];
        const double v = y[i];
        xs.push_back(u);
        ys.push_back(v);
        sxx += u * u;
        syy += v * v;
        sdd += (u - v) * (u - v);
        sss += (u + v) * (u + v);
    }
    const double louder = std::max(sxx, syy);
    if (!(louder > 0.0))
        return likeness;
    likeness.silent = false;
    likeness.correlation = correlationAt(xs, ys, 0);
    likeness.difference = std::sqrt(sdd / louder);
    likeness.sum = std::sqrt(sss / louder);
    return likeness;
}

PhasePeak findCorrelationPeak(const KFAudioSample& a, const KFAudioSample& b)
{
    PhasePeak peak;
    if (!areComparable(a, b) || a.count < 4)
        return peak;
    // The channels' changes from sample to sample rather than their values:
    // the low frequencies that dominate most programmes (pink noise, music)
    // make two unrelated channels look alike at some shift or other, their
    // changes much less so, while a delayed copy is as alike in both.
    const std::vector<double> x = changesOf(fullScaleValues(a));
    const std::vector<double> y = changesOf(fullScaleValues(b));
    const int half = a.count / 2;
    // Outward from 0, so that a tie keeps the smallest shift: a periodic
    // signal correlates as well a period away.
    for (int distance = 0; distance < half; ++distance) {
        for (const int offset : {distance, -distance}) {
            if (distance == 0 && offset < 0)
                continue;
            const double r = correlationAt(x, y, offset);
            if (std::abs(r) > std::abs(peak.correlation) + 1e-9) {
                peak.offset = offset;
                peak.correlation = r;
            }
        }
    }
    return peak;
}
