#pragma once

#include "catalogue/AssetDocuments.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

class Asset;

// The keys of an asset's property-list metadata (what generatePListMetadata
// writes for the resume file) read the other way: each key sets the asset's
// attribute as the metadata editor sets it, through the same setters and text
// views (setStartOfMessage and setClipLength recompute the message times,
// "closedCaption" and the "cancon…String" keys take the editor's pop-up
// texts).
class MetadataFields {
public:
    // Whether any kind of asset has `key`.
    static bool isKnownKey(const QString& key);
    // The keys of assets of `kind`, in the order generatePListMetadata writes
    // them.
    static QStringList keysFor(PListMetadataClass kind);
    // A name for `kind` in messages: "music audio", "advertising video", ...
    static QString kindName(PListMetadataClass kind);

    // Whether every key of `values` is one of the asset's kind and every
    // value of its key's type: a text (one of the pop-up's texts where the
    // editor has one), a whole number, or a truth value for "isShared".
    // `error` says what is wrong.
    // The entries of `values` whose keys the asset's kind has: defaults
    // meant for files of several kinds.
    static QVariantMap fitting(const Asset& asset, const QVariantMap& values);
    static bool check(const Asset& asset, const QVariantMap& values, QString* error);
    // Sets every value of `values` on `asset` once check() agrees; false, with
    // the asset unchanged, otherwise. "length", "som" and "clip_duration" are
    // set first: their setters work out "lom" and "eom" (when the user's
    // "ADVPerformLengthCheck" is on), which, when given too, win.
    static bool apply(Asset& asset, const QVariantMap& values, QString* error);
};
