#include "qatester/TestCatalogue.h"

#include "QATester.h"
#include "qatester/Measurements.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace {

// A single-precision figure as the shortest decimal that reads back as it
// (0.8, not 0.800000011920929).
double shortest(float value)
{
    // Widening 0.8f straight to double would put 0.800000011920929 in the JSON. Writing the
    // float's own shortest digits and reading those as a double gives the double nearest 0.8
    // instead.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::stod(std::string(text, end));
}

// Every figure travels as a double, so patterns must use %f or %g conversions even for counts: an
// int argument is converted at the call, and "%.0f" prints it whole. A pattern that uses fewer
// than three figures ignores the rest.
std::string format(const char* pattern, double a, double b = 0, double c = 0)
{
    // snprintf cuts longer text at 127 characters, so patterns stay short and long summaries are
    // joined from several calls.
    char text[128];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

// Takes over a string the engine allocated, which must not be null, and gives it back through
// QATester::release once it is copied.
std::string text(char* allocated)
{
    std::string copy = allocated;
    QATester::release(&allocated);
    return copy;
}

// A template because the gamut and chroma records are separate types that share these field names;
// chroma adds its Y extremes to the result itself.
template <typename Record> nlohmann::json colourJson(const Record& level)
{
    // nlohmann::json makes an object of a brace list when each item is a pair that starts with a
    // string; otherwise it makes an array.
    return {{"withinLimits", level.withinLimits},
            {"maxR", level.maxR},
            {"minR", level.minR},
            {"maxG", level.maxG},
            {"minG", level.minG},
            {"maxB", level.maxB},
            {"minB", level.minB}};
}

// Whether the test measured any picture: untouched extremes stay crossed.
template <typename Record> bool measuredPictures(const Record& level)
{
    // Equality counts as measured: a flat picture with R at 16 throughout has minR = maxR = 16.
    // Red alone decides for the whole record.
    return level.minR <= level.maxR;
}

// Reads, for example, "within limits: R 16..235, G 16..235, B 16..235".
template <typename Record> std::string colourSummary(const Record& level)
{
    // Crossed extremes would print as a meaningless range, so the text drops both them and the
    // verdict; the JSON from colourJson still carries them.
    if (!measuredPictures(level))
        return "no picture checked";
    return std::string(level.withinLimits ? "within limits" : "outside limits")
        + format(": R %.0f..%.0f", level.minR, level.maxR) + format(", G %.0f..%.0f", level.minG, level.maxG)
        + format(", B %.0f..%.0f", level.minB, level.maxB);
}

// A level in dB, or null for minus infinity (no sound at all).
nlohmann::json decibels(double value)
{
    // NaN and plus infinity become null as well, since JSON has no way to write them.
    return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

// The unit follows either form, so -23.456 with "LUFS" reads "-23.46 LUFS" and silence reads "-inf
// LUFS".
std::string decibelText(double value, const char* unit)
{
    return std::isfinite(value) ? format("%.2f ", value) + unit : std::string("-inf ") + unit;
}

CatalogueTest::Outcome levelsOutcome(const QA_AudioLevels* levels)
{
    // A null record gives a null result, which a script can tell from a record with no channels:
    // that one has an empty "entries" array.
    if (!levels)
        return {nullptr, "not measured"};
    nlohmann::json entries = nlohmann::json::array();
    int within = 0;
    std::string peaks;
    for (uint32_t i = 0; i < levels->count; ++i) {
        const QA_ChannelLevel& entry = levels->entries[i];
        entries.push_back({{"stream", entry.stream},
                           {"channel", entry.channel},
                           {"dynamicRange", shortest(entry.dynamicRange)},
                           {"maxLevel", shortest(entry.maxLevel)},
                           {"minLevel", shortest(entry.minLevel)},
                           {"withinLimits", entry.withinLimits}});
        within += entry.withinLimits ? 1 : 0;
        // The separator goes before every peak but the first, so -3.1 and -4.25 become "-3.10,
        // -4.25". With no channels the string stays empty and the summary leaves the peaks out.
        peaks += (i ? ", " : "") + format("%.2f", entry.maxLevel);
    }
    return {{{"setup", static_cast<int>(levels->setup)}, {"entries", entries}},
            format("%.0f of %.0f channels within limits", within, levels->count)
                + (peaks.empty() ? "" : ", peaks " + peaks + " dB")};
}

// A meter's figure: null when the meter read nothing at all.
nlohmann::json figure(const LoudnessReading* reading, double LoudnessFigures::*field)
{
    // The member pointer picks which figure to read, so one function serves all five. A missing
    // reading and a figure of minus infinity both come out as null.
    return reading ? decibels(reading->figures.*field) : nlohmann::json(nullptr);
}

nlohmann::json verdict(const std::optional<bool>& check)
{
    // Two questions are asked here: whether the check has a verdict at all, and what it is. A
    // failed check is false, one that could not be made is null.
    return check ? nlohmann::json(*check) : nlohmann::json(nullptr);
}

std::string verdictText(const std::optional<bool>& check)
{
    return check ? (*check ? "pass" : "fail") : "not measured";
}

// A figure of a profile: -23, 0.5.
std::string profileFigure(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The engine's ungated figure and verdict, with the gated figures of the
// meter that heard the same samples, judged against `profile` when there is
// one.
CatalogueTest::Outcome loudnessOutcome(const QA_LoudnessResult& result, const LoudnessReading* reading,
                                       const LoudnessProfile* profile)
{
    // No sound was read: no figure and no verdict, with or without a profile.
    if (!result.measured)
        return {nullptr, "not measured"};
    nlohmann::json record = {{"loudness", decibels(result.loudness)},
                             {"withinLimits", result.withinLimits},
                             {"integrated", figure(reading, &LoudnessFigures::integrated)},
                             {"truePeak", figure(reading, &LoudnessFigures::truePeak)},
                             {"range", figure(reading, &LoudnessFigures::range)},
                             {"momentaryMax", figure(reading, &LoudnessFigures::momentaryMax)},
                             {"shortTermMax", figure(reading, &LoudnessFigures::shortTermMax)}};
    std::string summary = decibelText(result.loudness, "LKFS");
    if (reading) {
        const LoudnessFigures& figures = reading->figures;
        summary += " (integrated " + decibelText(figures.integrated, "LUFS") + ", range "
            + decibelText(figures.range, "LU") + ", true peak " + decibelText(figures.truePeak, "dBTP")
            + ", momentary max " + decibelText(figures.momentaryMax, "LUFS") + ", short-term max "
            + decibelText(figures.shortTermMax, "LUFS") + ")";
    }
    summary += result.withinLimits ? ": within limits" : ": outside limits";
    CatalogueTest::Outcome outcome{record, summary};
    if (profile) {
        const Compliance compliance = judge(*profile, reading ? &reading->figures : nullptr);
        outcome.result["compliance"]
            = {{"profile", profile->name},
               {"target", profile->target},
               {"tolerance", profile->tolerance},
               {"truePeakCeiling", profile->truePeakCeiling},
               {"checks", {{"integrated", verdict(compliance.integrated)}, {"truePeak", verdict(compliance.truePeak)}}},
               {"pass", compliance.pass}};
        outcome.details.push_back(
            "compliance " + profile->name + " (" + profile->title + ": " + profileFigure(profile->target) + " "
            + profile->unit + " +/- " + profileFigure(profile->tolerance) + " LU, true peak <= "
            + profileFigure(profile->truePeakCeiling) + " dBTP): integrated " + verdictText(compliance.integrated)
            + ", true peak " + verdictText(compliance.truePeak) + ": " + (compliance.pass ? "pass" : "fail"));
    }
    return outcome;
}

CatalogueTest::Outcome booleanOutcome(bool value, const char* yes, const char* no)
{
    return {value, value ? yes : no};
}

const char* const InvertedWords = "polarity inverted, one channel is the other upside down";

// The mono or phase test's verdict with what decided it; null, "not
// measured", when no pair of blocks with sound was compared.
nlohmann::json channelPairJson(const QA_ChannelPairResult& result, bool withOffset)
{
    if (!result.measured)
        return nullptr;
    nlohmann::json json = {{"passed", result.passed},
                           {"polarityInverted", result.polarityInverted},
                           {"correlation", result.meanCorrelation},
                           {"comparedBlocks", result.comparedBlocks}};
    if (withOffset)
        json["meanOffset"] = result.meanOffset;
    return json;
}

CatalogueTest::Outcome monoOutcome(const QA_ChannelPairResult& result)
{
    if (!result.measured)
        return {nullptr, "not measured"};
    if (result.polarityInverted)
        return {channelPairJson(result, false), InvertedWords};
    return {channelPairJson(result, false),
            result.passed ? std::string("stereo") + format(" (correlation %.2f)", result.meanCorrelation)
                          : std::string("mono, the channels are the same signal")};
}

CatalogueTest::Outcome phaseOutcome(const QA_ChannelPairResult& result)
{
    if (!result.measured)
        return {nullptr, "not measured"};
    if (result.polarityInverted)
        return {channelPairJson(result, true), InvertedWords};
    return {channelPairJson(result, true),
            result.passed ? std::string("in phase") : format("channels shifted by %.0f samples", result.meanOffset)};
}

// A test that measured nothing gives no verdict.
CatalogueTest::Outcome notMeasured()
{
    return {nullptr, "not measured"};
}

} // namespace

const std::vector<std::string>& knownTestNames()
{
    // parseTests looks a name up here before it calls findTest, so a test added to the table but
    // not to this list cannot be asked for by name. A name listed here alone is refused as not
    // available.
    static const std::vector<std::string> names
        = {"validate", "gamut",     "chroma",   "levels",  "loudness",    "mono",     "phase",
           "field",    "framerate", "pulldown", "tearing", "transitions", "timecode", "dropframe"};
    return names;
}

const std::vector<CatalogueTest>& availableTests()
{
    static const std::vector<CatalogueTest> tests = {
        {"validate",
         [](QATester& tester, Measurements&) { return booleanOutcome(tester.isValidFile(), "valid", "not valid"); }},
        {"gamut",
         [](QATester& tester, Measurements&) {
             const QA_GamutLevel level = tester.checkGamut();
             if (!measuredPictures(level))
                 return notMeasured();
             return CatalogueTest::Outcome{colourJson(level), colourSummary(level)};
         }},
        {"chroma",
         [](QATester& tester, Measurements& measurements) {
             measurements.beginPictures();
             const QA_ChromaLevel level = tester.checkChroma();
             if (!measuredPictures(level))
                 return notMeasured();
             nlohmann::json result = colourJson(level);
             result["maxY"] = level.maxY;
             result["minY"] = level.minY;
             return CatalogueTest::Outcome{result,
                                           measuredPictures(level)
                                               ? colourSummary(level) + format(", Y %.0f..%.0f", level.minY, level.maxY)
                                               : colourSummary(level)};
         }},
        {"levels",
         [](QATester& tester, Measurements&) {
             const std::unique_ptr<QA_AudioLevels> levels(tester.checkAudioLevels());
             return levelsOutcome(levels.get());
         }},
        {"loudness",
         [](QATester& tester, Measurements& measurements) {
             measurements.beginLoudness();
             const QA_LoudnessResult result = tester.checkITUR1770Loudness();
             return loudnessOutcome(result, measurements.loudness(), measurements.profile());
         }},
        {"mono", [](QATester& tester, Measurements&) { return monoOutcome(tester.checkMonoResult()); }},
        {"phase", [](QATester& tester, Measurements&) { return phaseOutcome(tester.checkAudioPhaseResult()); }},
        {"field",
         [](QATester& tester, Measurements& measurements) {
             QA_FieldOrderSource source = QA_FIELD_ORDER_UNDECIDED;
             const QA_FieldDominance dominance = tester.checkFieldDominance(&source);
             if (!measurements.hasPictures())
                 return notMeasured();
             const std::string frameType = text(QATester::getFrameTypeText(dominance.first));
             const std::string fieldType = text(QATester::getFieldTypeText(dominance.second));
             const std::string decidedBy = QATester::fieldOrderSourceText(source);
             CatalogueTest::Outcome outcome{{{"frameType", frameType}, {"fieldType", fieldType}},
                                            frameType + ", " + fieldType + " field first"};
             // What told the field order, when something did.
             if (source != QA_FIELD_ORDER_UNDECIDED) {
                 outcome.result["fieldOrderSource"] = decidedBy;
                 outcome.summary += " (from the " + decidedBy + ")";
             }
             return outcome;
         }},
        {"framerate",
         [](QATester& tester, Measurements& measurements) {
             const QA_FrameRateResult rate = tester.checkFrameRate();
             if (!measurements.hasPictures())
                 return notMeasured();
             // No two pictures with times apart (a stream without time
             // stamps, or too short): no rate, and no verdict on it.
             if (rate.measuredFps <= 0.0f)
                 return CatalogueTest::Outcome{
                     {{"matches", nullptr}, {"declaredFps", shortest(rate.declaredFps)}, {"measuredFps", nullptr}},
                     format("declared %.2f fps, rate not measurable", rate.declaredFps)};
             return CatalogueTest::Outcome{
                 {{"matches", rate.matches},
                  {"declaredFps", shortest(rate.declaredFps)},
                  {"measuredFps", shortest(rate.measuredFps)}},
                 format("declared %.2f fps, measured %.2f fps", rate.declaredFps, rate.measuredFps)
                     + (rate.matches ? ": matches" : ": does not match")};
         }},
        {"pulldown",
         [](QATester& tester, Measurements& measurements) {
             const QA_PullDownResult pulldown = tester.checkFramePullDown();
             // A completed test names the 2 of its cadence.
             if (!measurements.hasPictures() || pulldown.cadenceFirst == 0)
                 return notMeasured();
             return CatalogueTest::Outcome{{{"cadenceFirst", pulldown.cadenceFirst},
                                            {"cadenceSecond", pulldown.cadenceSecond},
                                            {"ratio", shortest(pulldown.ratio)},
                                            {"confirmed", pulldown.confirmed}},
                                           format("%.0f:%.0f cadence in %.0f%% of the groups", pulldown.cadenceFirst,
                                                  pulldown.cadenceSecond, pulldown.ratio * 100.0)
                                               + (pulldown.confirmed ? ": confirmed" : ": not confirmed")};
         }},
        {"tearing",
         [](QATester& tester, Measurements& measurements) {
             const bool little = tester.checkTearing();
             if (!measurements.hasPictures())
                 return notMeasured();
             return booleanOutcome(little, "little tearing", "tearing");
         }},
        {"transitions",
         [](QATester& tester, Measurements& measurements) {
             const int32_t count = tester.checkVideoTransitions();
             if (!measurements.hasPictures())
                 return notMeasured();
             return CatalogueTest::Outcome{count, format("%.0f transitions", count)};
         }},
        {"timecode",
         [](QATester& tester, Measurements&) {
             // Its windows open whenever there is a display, and windows
             // belong to one thread at a time: with several files checked at
             // once, their timecode tests take turns.
             static std::mutex windows;
             const std::lock_guard<std::mutex> turn(windows);
             return booleanOutcome(tester.checkTimecode(), "ran", "could not run");
         },
         true},
        {"dropframe",
         [](QATester& tester, Measurements&) {
             return booleanOutcome(tester.checkDropNoDrop(), "true", "false (the engine does not check it)");
         }},
    };
    return tests;
}

const CatalogueTest* findTest(const std::string& name)
{
    const auto& tests = availableTests();
    auto it = std::find_if(tests.begin(), tests.end(), [&](const CatalogueTest& test) { return test.name == name; });
    // The pointer stays valid for the rest of the program, as it leads into the static table.
    return it == tests.end() ? nullptr : &*it;
}
