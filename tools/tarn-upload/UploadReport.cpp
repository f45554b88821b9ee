#include "tarn-upload/UploadReport.h"

#include "catalogue/Asset.h"

#include <algorithm>
#include <optional>

namespace {

// An empty optional adds no entry at all, so "not measured" stays distinct from a measured 0.
template <typename T> void addSet(UploadReport::Values& values, const char* name, const std::optional<T>& value)
{
    if (value)
        values.append({QLatin1String(name), QVariant::fromValue(*value)});
}

// Only a null text counts as unset; one that is empty but not null is still reported.
void addSet(UploadReport::Values& values, const char* name, const QString& value)
{
    if (!value.isNull())
        values.append({QLatin1String(name), value});
}

} // namespace

// The order of the calls is the order in the report. Picture values are asked of videos only,
// sound values of audio and video assets; other kinds get just the first four.
UploadReport::Values UploadReport::probeValues(const ::Asset& asset)
{
    Values values;
    addSet(values, "type", asset.assetType());
    addSet(values, "format", asset.format());
    addSet(values, "durationSeconds", asset.durationInSeconds());
    addSet(values, "length", asset.assetLength());
    if (asset.isVideo()) {
        addSet(values, "width", asset.videoWidth());
        addSet(values, "height", asset.videoHeight());
        addSet(values, "frameRate", asset.videoFrameRate());
        addSet(values, "aspectRatio", asset.videoAspectRatio());
        addSet(values, "videoBitRate", asset.videoBitRate());
        addSet(values, "videoCodec", asset.videoCodecList());
        addSet(values, "scanType", asset.scanType());
        addSet(values, "scanOrder", asset.scanOrder());
        addSet(values, "dropFrame", asset.delayOriginalSettings());
        addSet(values, "videoTypeCode", asset.videoTypeCode());
    }
    if (asset.isAudio() || asset.isVideo()) {
        addSet(values, "audioFormat", asset.audioFormat());
        addSet(values, "audioChannels", asset.audioChannels());
        addSet(values, "audioSampleRate", asset.audioSampleRate());
        addSet(values, "audioBitDepth", asset.audioBitDepth());
    }
    return values;
}

// A check without a result leaves no entry, while a failed one appears with its code 0.
UploadReport::Values UploadReport::qaValues(const ::Asset& asset)
{
    Values values;
    addSet(values, "mono", asset.passMonoCheck());
    addSet(values, "phase", asset.passPhaseCheck());
    addSet(values, "levels", asset.passAudioLevelsCheck());
    addSet(values, "loudness", asset.passLoudnessCheck());
    addSet(values, "chroma", asset.passChromaCheck());
    addSet(values, "fieldDominance", asset.passFieldDominanceCheck());
    return values;
}

// allCommitted() and allImported() compare this number with the size of the list.
qsizetype UploadReport::count(Outcome outcome) const
{
    return std::count_if(assets.cbegin(), assets.cend(),
                         [outcome](const Asset& asset) { return asset.outcome == outcome; });
}

QString UploadReport::outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Committed:
        return QStringLiteral("committed");
    case Outcome::Imported:
        return QStringLiteral("imported");
    case Outcome::Failed:
        return QStringLiteral("failed");
    // Leaves the switch for the return below it, so the function has a result on every path.
    case Outcome::Cancelled:
        break;
    }
    return QStringLiteral("cancelled");
}
