#pragma once

#include "completion/TARNTagLibError.h"

#include <QByteArray>

class MediaAsset;

// Writes a downloaded MP3's catalogue data from the service into its ID3
// tags, in place, in the asset's temporary file. The ID3v2 tag is saved as
// version 2.4 and every text frame written holds UTF-8.
class TARNTagLibHelper {
public:
    // The largest picture embedded; a bigger one is left out.
    static constexpr qsizetype maximumPictureSize = 4 * 1024 * 1024;

    TARNTagLibHelper() = delete;

    // Writes artist, title, album, track, year, composer, ISRC, length,
    // original artist, copyright and picture; each item the asset has no
    // value for is cleared, or kept for track and year. `picture` holds the
    // already fetched bytes of the asset's primary graphic; it is embedded as
    // the front cover only when the asset names one and the bytes are a JPEG
    // or PNG of at most maximumPictureSize. Every older picture is removed.
    //
    // True when the tags were saved. On false, `error` (when given) tells
    // why: the file is empty, missing or holds no MPEG audio (it is then left
    // untouched), or the tags could not be saved.
    static bool writeMetadata(const MediaAsset& asset, TARNTagLibError* error = nullptr,
                              const QByteArray& picture = {});

    // Whether `picture` would be embedded: JPEG or PNG by its first bytes, not
    // empty and at most maximumPictureSize.
    static bool isEmbeddablePicture(const QByteArray& picture);
};
