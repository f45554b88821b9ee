#include "qa/VideoQAChecks.h"

#include "catalogue/Asset.h"
#include "core/ApplicationBundle.h"
#include "core/Defaults.h"
#include "core/SettingsKeys.h"
#include "qa/VideoQAProgressView.h"
#include "qa/qatesterWrap.h"

#include <QDir>

#include <iterator>
#include <memory>
#include <optional>

namespace {

struct Check {
    const QString* switchKey;
    const char* label; // shown as it is: these texts are not localised
    // A lambda converts to this pointer only if it captures nothing and returns exactly int, hence
    // the int(...) casts in the rows.
    int (*run)(qatesterWrap& tester);
    // Not called for a test that is switched off, so the asset then keeps whatever value it had.
    void (Asset::*store)(std::optional<qint16> value);
};

// The order in which the tests run.
const Check checks[] = {
    {&SettingsKeys::monoVideoQAChecks, "Running Audio Mono test...", [](qatesterWrap& t) { return int(t.checkMono()); },
     &Asset::setPassMonoCheck},
    {&SettingsKeys::phaseVideoQAChecks, "Running Audio Phase test...",
     [](qatesterWrap& t) { return int(t.checkAudioPhase()); }, &Asset::setPassPhaseCheck},
    {&SettingsKeys::levelsVideoQAChecks, "Running Audio Levels test...",
     [](qatesterWrap& t) { return int(t.checkAudioLevels()); }, &Asset::setPassAudioLevelsCheck},
    {&SettingsKeys::loudnessVideoQAChecks, "Running Audio Loudness test...",
     [](qatesterWrap& t) { return int(t.checkITUR1770Loudness()); }, &Asset::setPassLoudnessCheck},
    {&SettingsKeys::chromaVideoQAChecks, "Running Video Chroma test...",
     [](qatesterWrap& t) { return int(t.checkChroma()); }, &Asset::setPassChromaCheck},
    {&SettingsKeys::fieldDomVideoQAChecks, "Running Field Dominance test...",
     [](qatesterWrap& t) { return t.checkFieldDominance(); }, &Asset::setPassFieldDominanceCheck},
};

} // namespace

QString videoQASettingsPath(const ApplicationBundle& uploaderBundle)
{
    return uploaderBundle.pathForResource(QStringLiteral("qatester2.cfg"));
}

QString videoQALogPath(const QString& homePath)
{
    const QString folder = QDir(homePath).filePath(QStringLiteral("Library/Logs"));
    // Creates missing parent folders too; a folder that already exists is no error.
    QDir().mkpath(folder);
    return QDir(folder).filePath(QStringLiteral("qatester.log"));
}

VideoQAFindings runAdvancedVideoQAChecks(Asset& asset, VideoQAProgressView& view, const Defaults& defaults,
                                         const QString& settingsPath, const QString& logPath)
{
    view.setQAStatusText(QStringLiteral("Running Advanced QA tests..."));
    view.setQAVisible(true);
    view.setQABarIndeterminate(false);
    view.displayQA();

    auto tester = std::make_unique<qatesterWrap>(asset.finalFilePath(), settingsPath, logPath);
    tester->setAdvQACheckProgressIndicator(&view);
    VideoQAFindings findings;
    tester->setFindings(&findings);

    bool enabled[std::size(checks)];
    for (std::size_t i = 0; i < std::size(checks); ++i)
        enabled[i] = defaults.boolForKey(*checks[i].switchKey);

    for (std::size_t i = 0; i < std::size(checks); ++i) {
        if (!enabled[i])
            continue;
        view.setQAStatusText(QLatin1String(checks[i].label));
        view.setQABarValue(0);
        view.displayQA();
        (asset.*checks[i].store)(static_cast<qint16>(checks[i].run(*tester)));
    }

    // Closes the engine's settings and log before the report is asked for.
    tester.reset();
    view.setQAStatusText(QStringLiteral("Opening QA tests summary..."));
    view.setQABarIndeterminate(true);
    view.displayQA();
    return findings;
}
