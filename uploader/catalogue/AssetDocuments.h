#pragma once

#include "core/Defaults.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <pugixml.hpp>

#include <functional>
#include <optional>

class Asset;

// The forms an asset's metadata takes when it leaves the uploader, the views
// the metadata editor and the resume file go through, and the rules that fill
// metadata in: operations of Asset kept beside it.
//
// `credentials` is the session dictionary of the last login; only its genre
// lists ("videoGenres", "audioGenres") are read.

// The asset resource element in the upper-camel dialect of the web-service
// calls: a document whose root is named after the asset type.
pugi::xml_document assetResourceXML(const Asset& asset, const QVariantMap& credentials);
// The same in the lower-camel dialect of the socket protocol's commit message,
// its root "audioAsset", "videoAsset", … for music and "adAudioAsset", … for
// every other product type.
pugi::xml_document assetResourceXML2(const Asset& asset, const QVariantMap& credentials);
// The node written without indentation or declaration, as it is sent.
QString compactXmlText(const pugi::xml_node& node);

// Which keys of the asset the resume file keeps: the first class that fits.
enum class PListMetadataClass {
    AdvertisingAudio,
    AdvertisingVideo,
    MusicAudio,
    MusicVideo,
    MusicImage,
    TitleOnly, // any document, or an advertising image
    None, // nothing is kept
};
PListMetadataClass plistMetadataClass(const Asset& asset);

// The metadata the resume file keeps for the asset while its upload runs:
// texts, codes (as int), flags and number views, each only when set.
QVariantMap generatePListMetadata(const Asset& asset);

// A key the resume file keeps, read the other way: how a stored value goes
// back into the attribute it was taken from, through the same setter or view
// (so setStartOfMessage, setAssetLength and setClipLength recompute the
// message times). A value that is nothing, as a missing key gives, clears the
// attribute or sets the view's false or 0.
struct PListMetadataKey {
    // How the value is kept: a text, a 16-bit code, a whole number kept as
    // the text of a text attribute, a truth value.
    enum class Kind { Text, Code, Number, Flag };

    QString key;
    Kind kind;
    // For a text view, the texts the editor's pop-up offers; null otherwise.
    std::function<QStringList()> choices;
    std::function<void(Asset&, const QVariant&)> restore;
};
// The keys of the class in the order generatePListMetadata writes them,
// "isShared" last; none for PListMetadataClass::None.
QList<PListMetadataKey> plistMetadataKeys(PListMetadataClass metadataClass);

// A stored value read leniently, as the resume file and the CD information
// give them: a text, or a number as a whole or real number or as its text.
// Nothing for anything else.
QString textFromStoredValue(const QVariant& value);
std::optional<qint64> integerFromStoredValue(const QVariant& value);

// Text views for the editor's pop-ups and the resume file.
QString videoTypeString(const Asset& asset);
void setVideoTypeString(Asset& asset, const QString& text);
QString closedCaptionValueString(const Asset& asset);
void setClosedCaptionValueString(Asset& asset, const QString& text);
QString canconMStringValue(const Asset& asset);
void setCanconMStringValue(Asset& asset, const QString& text);
QString canconAStringValue(const Asset& asset);
void setCanconAStringValue(Asset& asset, const QString& text);
QString canconPStringValue(const Asset& asset);
void setCanconPStringValue(Asset& asset, const QString& text);
QString canconLStringValue(const Asset& asset);
void setCanconLStringValue(Asset& asset, const QString& text);

// Number views of text attributes: nothing while the text is unset; the
// setters store the decimal text, or unset the attribute for nothing.
std::optional<qint64> orderNumberNumber(const Asset& asset);
void setOrderNumberNumber(Asset& asset, std::optional<qint64> number);
std::optional<qint64> releaseYearNumber(const Asset& asset);
void setReleaseYearNumber(Asset& asset, std::optional<qint64> number);
std::optional<qint64> copyrightDateNumber(const Asset& asset);
void setCopyrightDateNumber(Asset& asset, std::optional<qint64> number);
std::optional<qint64> introNumber(const Asset& asset);
void setIntroNumber(Asset& asset, std::optional<qint64> number);
std::optional<qint64> bpmNumber(const Asset& asset);
void setBpmNumber(Asset& asset, std::optional<qint64> number);
std::optional<qint64> versionNumber(const Asset& asset);
void setVersionNumber(Asset& asset, std::optional<qint64> number);
std::optional<qint64> albumReleaseYearNumber(const Asset& asset);
void setAlbumReleaseYearNumber(Asset& asset, std::optional<qint64> number);
// isShared as 0 or 1; any number other than 0 stores true.
std::optional<qint64> isSharedNumber(const Asset& asset);
void setIsSharedNumber(Asset& asset, std::optional<qint64> number);

// The clip length for the editor's pop-up: assetLength when non-empty, else the
// pop-up's blank entry " ". Setting a non-blank text stores it through
// setAssetLength; a blank text or nothing changes nothing.
QString clipLength(const Asset& asset);
void setClipLength(Asset& asset, const QString& text);

// Fills the empty metadata of a new video asset from the user's auto-fill
// defaults ("ADVUseAutoFill" for advertising, "MVUseAutoFill" for music).
void autopopulateAttributes(Asset& asset, const Defaults& defaults = Defaults::standardUserDefaults());

// The length check of an advertising video, when "ADVPerformLengthCheck" is on:
// duration and endOfMessage follow from startOfMessage and assetLength. Unless
// `skipEmptyStartOfMessageDefault`, an empty start becomes "00:00:00:00" first.
// Asset::setStartOfMessage runs it with true, Asset::setAssetLength with false.
void recalculateLengthAttributes(Asset& asset, bool skipEmptyStartOfMessageDefault,
                                 const Defaults& defaults = Defaults::standardUserDefaults());
