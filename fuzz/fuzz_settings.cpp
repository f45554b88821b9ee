// Feeds arbitrary text to the settings parser and looks up every key the
// engine reads, plus the text's own first key.
#include "Logger.h"
#include "Settings.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const char* const Keys[] = {
    "QATesterSlateSeconds",
    "QATesterVisual",
    "QATesterConsoleOutput",
    "QATesterFileOutput",
    "GamutMin",
    "GamutMax",
    "GamutFrameChecks",
    "ChromaRGBMin",
    "ChromaRGBMax",
    "ChromaYMin",
    "ChromaYMax",
    "ChromaFrameChecks",
    "FieldFrameChecks",
    "FrameRateFrameChecks",
    "PullDownFrameChecks",
    "TearingThreshold",
    "TearingFrameChecks",
    "TransitionPercentChange",
    "TransitionFrameChecks",
    "LevelFrameChecks",
    "LevelPeakThreshold",
    "LevelLowThreshold",
    "LoudnessFrameChecks",
    "LoudnessMinThreshold",
    "LoudnessMaxThreshold",
    "MonoFrameChecks",
    "MonoSingleSampleThreshold",
    "MonoSimilarSampleCountThreshold",
    "PhaseFrameChecks",
    "PhaseSampleOffsetThreshold",
    "",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    // A log that writes nowhere: the reports are built but not printed.
    Logger logger("");
    logger.SetOutput(false, false);
    Settings settings("", &logger);
    settings.ParseText(text);

    // Every entry is one line split at its only "=".
    for (const auto& [key, value] : settings.GetEntries()) {
        if (key.find_first_of("=\n") != std::string::npos || value.find_first_of("=\n") != std::string::npos)
            std::abort();
    }
    for (const char* key : Keys)
        (void)settings.GetValueOf(key, "default");
    // The first entry is what its own key finds, unless its value is empty.
    if (!settings.GetEntries().empty()) {
        const auto& [key, value] = settings.GetEntries().front();
        const std::string found = settings.GetValueOf(key, "default");
        if (found != (value.empty() ? "default" : value))
            std::abort();
    }
    return 0;
}
