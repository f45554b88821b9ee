#pragma once

#include <QString>
#include <QVariantMap>

class Asset;
class MediaInfoController;
class ResumeFile;

// How a newly imported asset gets its attributes: operations of Asset kept
// beside it. Three sources, weakest first: the media probe of the source
// file, the track information of the audio CD it came from, and the metadata
// the user had entered before an upload broke off, kept in data.plist.

// assetName := `candidate`, or the file name without its extension when the
// candidate is null or empty. A track file of an audio CD ("3 My Song.aiff")
// also gives its track number: the name loses its leading number ("My Song"),
// and a name the disc made up ("3 Audio Track") becomes the localised
// "Track 03".
void calculateAssetName(Asset& asset, const QString& candidate);

// Fills the asset from `probe`, already loaded on the asset's source file
// (filePath); a probe whose load failed reads as empty, and what it gives, no
// text or 0, is stored. `cdInformation` is the disc's track information for an
// asset from an audio CD, empty for none; its numbers may come as numbers or
// as texts. Last, the asset's entry in `resumeFile` puts back what the user
// had typed before an upload broke off, clearing what the entry does not hold.
// Only the genre lists of `credentials` are read.
void loadMediaMetadata(Asset& asset, const MediaInfoController& probe, const QVariantMap& cdInformation,
                       const ResumeFile& resumeFile, const QVariantMap& credentials);
