#include "QAMeasurementSink.h"

void QAMeasurementSink::loudnessProgrammeStarted(int sampleRate, const int* /*slots*/, size_t channels)
{
    programmeChannels = channels;
    loudnessPairStarted(sampleRate);
}

void QAMeasurementSink::loudnessProgrammeSamples(const float* frames, size_t count)
{
    const size_t channels = programmeChannels;
    pairFrames.assign(count * 2, 0.0f);
    for (size_t k = 0; k < count && channels > 0; ++k) {
        pairFrames[2 * k] = frames[k * channels];
        if (channels > 1)
            pairFrames[2 * k + 1] = frames[k * channels + 1];
    }
    loudnessPairSamples(pairFrames.data(), count);
}

void QAMeasurementSink::loudnessProgrammeEnded()
{
    loudnessPairEnded();
}
