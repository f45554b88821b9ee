#include "KWeighting.h"

#include "AudioValues.h"

#include <cstring>

extern "C" {
#include <libavutil/samplefmt.h>
}

namespace {

// Stage 1, the shelving pre-filter.
constexpr double ShelfB0 = 1.53512485958697;
constexpr double ShelfB1 = -2.69169618940638;
constexpr double ShelfB2 = 1.19839281085285;
constexpr double ShelfA1 = -1.69065929318241;
constexpr double ShelfA2 = 0.73248077421585;
// Stage 2, the high-pass; its numerator is 1, -2, 1.
constexpr double HighPassA1 = -1.99004745483398;
constexpr double HighPassA2 = 0.99007225036621;

// Both stages in one pass. A zero state makes the first samples' terms vanish
// exactly, so the results are those of running the stages one after the
// other over the block.
template <typename Read> double weightedEnergy(int count, Read valueAt)
{
    double x1 = 0.0, x2 = 0.0;
    double y1 = 0.0, y2 = 0.0;
    double z1 = 0.0, z2 = 0.0;
    double sum = 0.0;
    for (int n = 0; n < count; ++n) {
        const double x = valueAt(n);
        const double y = ShelfB0 * x + ShelfB1 * x1 + ShelfB2 * x2 - ShelfA1 * y1 - ShelfA2 * y2;
        const double z = y - 2.0 * y1 + y2 - HighPassA1 * z1 - HighPassA2 * z2;
        sum += z * z;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        z2 = z1;
        z1 = z;
    }
    return sum;
}

template <typename T> T valueAt(const uint8_t* data, int index)
{
    T value;
    std::memcpy(&value, data + static_cast<size_t>(index) * sizeof(T), sizeof(T));
    return value;
}

} // namespace

double runFilter(const KFAudioSample& channel)
{
    const uint8_t* data = channel.data;
    if (channel.count <= 0 || !data)
        return 0.0;
    // The readings below are getAudioValue's, single precision included,
    // without its format dispatch for every sample.
    switch (channel.sampleFormat) {
    case AV_SAMPLE_FMT_S16:
        return weightedEnergy(channel.count, [data](int n) {
            return static_cast<double>(static_cast<float>(valueAt<int16_t>(data, n)) * 3.0517578125e-05f);
        });
    case AV_SAMPLE_FMT_S32:
        return weightedEnergy(channel.count, [data](int n) {
            return static_cast<double>(static_cast<float>(valueAt<int32_t>(data, n)) * 4.656612873077393e-10f);
        });
    case AV_SAMPLE_FMT_U8:
        return weightedEnergy(channel.count, [data](int n) {
            return static_cast<double>(static_cast<float>(getIntValue(data[n])) * 0.0078125f);
        });
    default:
        // Every value reads as 0, and silence weighs nothing.
        return 0.0;
    }
}
