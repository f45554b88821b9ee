// Runs the QA tests on arbitrary bytes as an in-memory file, through the
// engine's entry point as a caller would: isValidFile() first, then a test
// whatever it said, since every test must cope with a file it cannot use.
// The first byte picks the test, one per input to keep each input fast; the
// rest is the file. The timecode test is left out: it opens windows.
#include "QAMeasurementSink.h"
#include "QATester.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

namespace {

// Small counts keep each input fast; no slate, so the checks start at the
// first picture and block; no log file and nothing on the console.
constexpr const char* SettingsText = "QATesterSlateSeconds=0\n"
                                     "QATesterVisual=0\n"
                                     "QATesterConsoleOutput=0\n"
                                     "QATesterFileOutput=0\n"
                                     "GamutFrameChecks=6\n"
                                     "ChromaFrameChecks=6\n"
                                     "FieldFrameChecks=6\n"
                                     "FrameRateFrameChecks=6\n"
                                     "PullDownFrameChecks=10\n"
                                     "TearingFrameChecks=6\n"
                                     "TransitionFrameChecks=6\n"
                                     "LevelFrameChecks=8\n"
                                     "LoudnessFrameChecks=8\n"
                                     "MonoFrameChecks=8\n"
                                     "PhaseFrameChecks=8\n";

std::filesystem::path settingsDir;
std::string settingsFile;

void removeSettings()
{
    std::error_code ignored;
    std::filesystem::remove_all(settingsDir, ignored);
}

// Hears every call; the engine must make them with whatever the file holds.
struct CountingListener final : QAListener {
    void PixelFormatException() override { ++calls; }
    void StreamSetupException(std::string text) override { calls += text.size() > 0 ? 1 : 0; }
    void LoudnessCallback(float) override { ++calls; }
    void PhaseCallback(float) override { ++calls; }
    void LevelsCallback(float) override { ++calls; }
    void MonoCallback(float) override { ++calls; }
    void FrameRateCallback(float) override { ++calls; }
    void FieldDominanceCallback(float) override { ++calls; }
    void PullDownCallback(float) override { ++calls; }
    void ChromaCallback(float) override { ++calls; }
    void GamutCallback(float) override { ++calls; }
    void TearingCallback(float) override { ++calls; }
    void TransitionCallback(float) override { ++calls; }
    unsigned calls = 0;
};

// Reads everything handed over, so that the sanitizer sees a buffer shorter
// than its record says.
struct ReadingSink final : QAMeasurementSink {
    void loudnessPairSamples(const float* frames, size_t count) override
    {
        for (size_t k = 0; k < count * 2; ++k)
            total = total + frames[k];
    }
    void chromaPictureChecked(const QAPicture& picture) override
    {
        if (picture.planes[0] && picture.strides[0] > 0 && picture.height > 0)
            total = total + picture.planes[0][static_cast<size_t>(picture.strides[0]) * (picture.height - 1)];
    }
    volatile double total = 0.0;
};

using Test = void (*)(QATester&);

const Test Tests[] = {
    [](QATester& tester) { (void)tester.checkChroma(); },
    [](QATester& tester) { (void)tester.checkFieldDominance(); },
    [](QATester& tester) { delete tester.checkAudioLevels(); },
    [](QATester& tester) { (void)tester.checkITUR1770Loudness(); },
    [](QATester& tester) { (void)tester.checkMono(); },
    [](QATester& tester) { (void)tester.checkAudioPhase(); },
#ifndef QA_UPLOADER_BUILD
    [](QATester& tester) { (void)tester.checkGamut(); },
    [](QATester& tester) { (void)tester.checkFrameRate(); },
    [](QATester& tester) { (void)tester.checkFramePullDown(); },
    [](QATester& tester) { (void)tester.checkTearing(); },
    [](QATester& tester) { (void)tester.checkVideoTransitions(); },
#endif
};
constexpr size_t TestCount = sizeof Tests / sizeof Tests[0];

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    // One settings file for the whole run, in a folder of its own.
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz_qa_tests.XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("fuzz_qa_tests: cannot create a folder for the settings");
        std::exit(1);
    }
    settingsDir = pattern;
    settingsFile = (settingsDir / "qa.cfg").string();
    std::atexit(removeSettings);
    // Without its settings the engine would skip a five-second slate and
    // check 100 frames: every input would take far longer.
    std::ofstream file(settingsFile);
    file << SettingsText;
    file.close();
    if (!file) {
        std::fprintf(stderr, "fuzz_qa_tests: cannot write %s\n", settingsFile.c_str());
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const Test test = Tests[data[0] % TestCount];
    const QAMediaBytes bytes{data + 1, size - 1};
    CountingListener listener;
    ReadingSink sink;
    QATester tester("fuzz input", &listener, settingsFile, "");
    tester.setMediaBytes(bytes);
    tester.setMeasurementSink(&sink);
    (void)tester.isValidFile();
    test(tester);
    return 0;
}
