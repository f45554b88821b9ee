#pragma once

#include "download/MediaAsset.h"

#include <QString>

#include <memory>

// One error of a download run, as the downloads window lists it.
struct TARNDownloadError {
    std::shared_ptr<MediaAsset> asset;
    // Domain, code and the localised description of what went wrong.
    QString domain;
    int code = 0;
    QString description;
    // "download", "hashCheck", "decrypt", or a media-library kind.
    QString type;
    // Localised text the window shows for it.
    QString reason;
};
