#include "AssetDocuments.h"

#include "Asset.h"
#include "AssetDurations.h"
#include "AssetValueMaps.h"
#include "Localization.h"
#include "StringAdditions.h"

#include <limits>
#include <sstream>

using namespace AssetValueMaps;

namespace {

enum class Dialect { UpperCamel, LowerCamel };

// Texts only count when something but white space is left; the untrimmed text
// is what is sent.
bool isNonEmpty(const QString& text)
{
    return !trim(text).isEmpty();
}

// An asset whose type is not known yet still gets a well-formed element name.
QString rootName(const Asset& asset, Dialect dialect)
{
    const QString type = asset.assetType();
    if (dialect == Dialect::UpperCamel)
        return type.isEmpty() ? QStringLiteral("Asset") : type;
    if (!asset.isMusic())
        return QLatin1String("ad") + type + QLatin1String("Asset");
    return type.left(1).toLower() + type.mid(1) + QLatin1String("Asset");
}

pugi::xml_document resourceDocument(const Asset& asset, const QVariantMap& credentials, Dialect dialect)
{
    pugi::xml_document document;
    pugi::xml_node root = document.append_child(rootName(asset, dialect).toUtf8().constData());

    const bool upper = dialect == Dialect::UpperCamel;
    const auto add = [&](const char* upperName, const char* lowerName, const QString& text) {
        root.append_child(upper ? upperName : lowerName)
            .text()
            .set(textWithoutXMLForbiddenCharacters(text).toUtf8().constData());
    };
    const auto addNonEmpty = [&](const char* upperName, const char* lowerName, const QString& text) {
        if (isNonEmpty(text))
            add(upperName, lowerName, text);
    };
    const auto addSet = [&](const char* upperName, const char* lowerName, std::optional<qint16> number) {
        if (number)
            add(upperName, lowerName, QString::number(*number));
    };

    const bool music = asset.isMusic();
    const bool audio = asset.isAudio();
    const bool video = asset.isVideo();
    const bool musicVideo = music && video;

    addNonEmpty("Title", "title", asset.assetName());
    add("Artist", music ? "artist" : "brand",
        isNonEmpty(asset.artist()) ? asset.artist() : tarnLocalizedString(QStringLiteral("Unknown")));
    addNonEmpty("Album", "album", asset.album());
    addNonEmpty("Caption", "caption", asset.caption());
    if (isNonEmpty(asset.assetLength())) {
        // A music video's length is "mm:ss" where the service expects hours.
        add("Length", "length", musicVideo ? QLatin1String("00:") + asset.assetLength() : asset.assetLength());
    }
    if (music && (audio || video) && asset.genreValue() > 0)
        add("Genre", "genre", genreString(asset.genre(), asset.assetType(), credentials));
    if (musicVideo && asset.rightsSocietyValue() > 0)
        add("RightsSociety", "rightsSociety", rightsSocietyString(asset.rightsSociety()));
    if (musicVideo && asset.artistTypeValue() > 0)
        add("ArtistType", "artistType", artistTypeString(asset.artistType()));
    if (music && audio && asset.lyricsRatingValue() > 0)
        add("LyricsRating", "lyricsRating", lyricsRatingString(asset.lyricsRating()));
    addNonEmpty("ProdCompany", "productionCompany", asset.productionCompany());
    addNonEmpty("Cinematographer", "cinematographer", asset.cinematographer());
    addNonEmpty("Choreographer", "choreographer", asset.choreographer());
    addNonEmpty("SpecialFX", "specialFX", asset.specialFX());
    addNonEmpty("UPC", "upc", asset.upc());
    addNonEmpty("Composer", "composer", asset.composer());
    addNonEmpty("ISRCCode", "isrcCode", asset.isrcCode());
    add("TrackNumber", "trackNumber", QString::number(asset.trackNumberValue()));
    addSet("DiscNumber", "discNumber", asset.diskNumber());
    addNonEmpty("Songwriter", "songwriter", asset.songWriter());
    addNonEmpty("Publisher", "publisher", asset.publisher());
    addNonEmpty("Language", "language", asset.language());
    addNonEmpty("ArtistNationality", "artistNationality", asset.artistNationality());
    addNonEmpty("AlbumReleaseYear", "albumReleaseYear", asset.albumReleaseYear());
    addNonEmpty("ReleaseYear", "releaseYear", asset.releaseYear());
    addNonEmpty("Director", "director", asset.director());
    addNonEmpty("Producer", "producer", asset.producer());
    addNonEmpty("ContributingArtists", "contributingArtists", asset.contributingArtist());
    addNonEmpty("Distributor", "distributor", asset.distributor());
    addNonEmpty("Lyricist", "lyricist", asset.lyricist());
    addNonEmpty("Lyrics", "lyrics", asset.lyrics());
    addNonEmpty("Website", "website", asset.website());
    addNonEmpty("VideoLink", "videoLink", asset.videoLink());
    addNonEmpty("Publicity", "publicity", asset.publicity());
    addNonEmpty("CopyrightOwner", "copyrightOwner", asset.copyrightOwner());
    addNonEmpty("CopyrightDate", "copyrightDate", asset.copyrightDate());
    addNonEmpty("BPM", "bpm", asset.bpm());
    addNonEmpty("Intro", "intro", asset.intro());
    if (audio)
        addNonEmpty("Outro", "outro", asset.outro());
    addNonEmpty("ProductionHouse", "productionHouse", asset.productionHouse());
    addNonEmpty("Funding", "funding", asset.funding());

    const std::optional<bool> closedCaption = asset.closedCaption();
    if (!upper || (video && closedCaption)) {
        // The commit message names a set flag of a music video differently.
        add("ClosedCaption", musicVideo && closedCaption ? "closeCaption" : "closedCaption",
            closedCaption ? QString::number(*closedCaption ? 1 : 0) : QLatin1String(""));
    }

    if (audio || video) {
        addSet("MAPLMusic", "maplMusic", asset.canconM());
        addSet("MAPLArtist", "maplArtist", asset.canconA());
        addSet("MAPLProduction", "maplProduction", asset.canconP());
        addSet("MAPLLyrics", "maplLyrics", asset.canconL());
    }
    if (asset.audioBitDepthValue() > 0)
        add("BitDepth", "bitDepth", QString::number(asset.audioBitDepthValue()));
    if (musicVideo) {
        // Beside the free-text funding above, the funding organisation's code name.
        add("Funding", "funding", canconFundingString(asset.canconFunding()));
        add("Facilities", "facilities", canconFlagString(asset.canconFacilities()));
        add("Direction", "direction", canconFlagString(asset.canconDirection()));
    }
    addNonEmpty("ISCI", "isci", asset.isci());
    addNonEmpty("OrderNumber", "orderNumber", asset.orderNumber());
    if (video) {
        addSet("VideoType", "videoType", asset.videoTypeCode());
        addSet("VideoSDHDType", "videoSDHD", asset.videoTypeCode());
    }
    addNonEmpty("AudioConfig", "audioConfig", asset.audioConfig());
    addNonEmpty("SOM", "som", asset.startOfMessage());
    addNonEmpty("Duration", "duration", asset.duration());
    addNonEmpty("EOM", "eom", asset.endOfMessage());
    addNonEmpty("GridNumber", "gridNumber", asset.gridNumber());
    addNonEmpty("Version", "version", asset.version());
    const QString frameRate = asset.videoFrameRate();
    const bool padFrameRate = upper && frameRate == QLatin1String("29.97") && !asset.isAdvertising();
    addNonEmpty("FrameRateVideo", "frameRate", padFrameRate ? QStringLiteral("29.970") : frameRate);
    addNonEmpty("AspectVideo", "videoAspect", asset.videoAspectRatio());
    addNonEmpty("TelecasterNumber", "telecasterNumber", asset.telecasterNumber());
    add("IsShared", "isShared", asset.isSharedValue() ? QStringLiteral("true") : QStringLiteral("false"));
    add("FileName", "filename", asset.finalFileName());
    return document;
}

class PListWriter {
public:
    void text(const char* key, const QString& value)
    {
        if (!value.isNull())
            m_map.insert(QLatin1String(key), value);
    }
    void code(const char* key, std::optional<qint16> value)
    {
        if (value)
            m_map.insert(QLatin1String(key), int(*value));
    }
    void number(const char* key, std::optional<qint64> value)
    {
        if (value)
            m_map.insert(QLatin1String(key), *value);
    }
    void flag(const char* key, std::optional<bool> value)
    {
        if (value)
            m_map.insert(QLatin1String(key), *value);
    }
    QVariantMap map() const { return m_map; }

private:
    QVariantMap m_map;
};

void writeAdvertisingCommon(PListWriter& plist, const Asset& asset)
{
    plist.text("adid", asset.isci());
    plist.text("brand", asset.artist());
    plist.text("spot_title", asset.assetName());
    plist.number("orderNum", orderNumberNumber(asset));
    plist.text("prodHouse", asset.productionHouse());
}

void writeCanconLevels(PListWriter& plist, const Asset& asset)
{
    plist.text("canconMString", canconMStringValue(asset));
    plist.text("canconAString", canconAStringValue(asset));
    plist.text("canconPString", canconPStringValue(asset));
    plist.text("canconLString", canconLStringValue(asset));
}

// A user default read as a whole number, whether the domain stored a number or
// its text; nothing when the key is absent.
std::optional<qint64> integerDefault(const Defaults& defaults, const QString& key)
{
    const QVariant value = defaults.objectForKey(key);
    if (!value.isValid())
        return std::nullopt;
    if (value.typeId() == QMetaType::QString)
        return integerNumberFromText(value.toString());
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

// startOfMessage without the recompute its typed setter runs.
void storeStartOfMessage(Asset& asset, const QString& text)
{
    asset.setValue(QStringLiteral("startOfMessage"), text.isNull() ? QVariant() : QVariant(text));
}

} // namespace

pugi::xml_document assetResourceXML(const Asset& asset, const QVariantMap& credentials)
{
    return resourceDocument(asset, credentials, Dialect::UpperCamel);
}

pugi::xml_document assetResourceXML2(const Asset& asset, const QVariantMap& credentials)
{
    return resourceDocument(asset, credentials, Dialect::LowerCamel);
}

QString compactXmlText(const pugi::xml_node& node)
{
    std::ostringstream stream;
    node.print(stream, "", pugi::format_raw | pugi::format_no_declaration);
    return QString::fromStdString(stream.str());
}

PListMetadataClass plistMetadataClass(const Asset& asset)
{
    if (asset.isAdvertising() && asset.isAudio())
        return PListMetadataClass::AdvertisingAudio;
    if (asset.isAdvertising() && asset.isVideo())
        return PListMetadataClass::AdvertisingVideo;
    if (asset.isMusic() && asset.isAudio())
        return PListMetadataClass::MusicAudio;
    if (asset.isMusic() && asset.isVideo())
        return PListMetadataClass::MusicVideo;
    if (asset.isMusic() && asset.isImage())
        return PListMetadataClass::MusicImage;
    if (asset.isDocument() || (asset.isAdvertising() && asset.isImage()))
        return PListMetadataClass::TitleOnly;
    return PListMetadataClass::None;
}

QVariantMap generatePListMetadata(const Asset& asset)
{
    PListWriter plist;
    switch (plistMetadataClass(asset)) {
    case PListMetadataClass::AdvertisingAudio:
        writeAdvertisingCommon(plist, asset);
        plist.text("length", asset.assetLength());
        break;
    case PListMetadataClass::AdvertisingVideo:
        writeAdvertisingCommon(plist, asset);
        plist.text("audioConfig", asset.audioConfig());
        plist.text("closedCaption", closedCaptionValueString(asset));
        plist.text("language", asset.language());
        plist.text("videoFrameRate", asset.videoFrameRate());
        plist.text("telecasterNum", asset.telecasterNumber());
        plist.text("producer", asset.producer());
        plist.text("distributor", asset.distributor());
        plist.text("director", asset.director());
        plist.text("som", asset.startOfMessage());
        plist.text("lom", asset.duration());
        plist.text("eom", asset.endOfMessage());
        if (!asset.endOfMessage().isNull())
            plist.text("clip_duration", clipLength(asset));
        break;
    case PListMetadataClass::MusicAudio:
        plist.text("title", asset.assetName());
        plist.text("artist", asset.artist());
        plist.text("album", asset.album());
        plist.text("upc", asset.upc());
        plist.text("length", asset.assetLength());
        plist.code("genre", asset.genre());
        plist.text("composer", asset.composer());
        plist.text("isrcCode", asset.isrcCode());
        plist.code("trackNum", asset.trackNumber());
        plist.code("diskNum", asset.diskNumber());
        plist.text("songWriter", asset.songWriter());
        plist.text("publisher", asset.publisher());
        plist.text("producer", asset.producer());
        plist.text("contribArtist", asset.contributingArtist());
        plist.text("website", asset.website());
        plist.text("videoLink", asset.videoLink());
        plist.text("publicity", asset.publicity());
        plist.text("copyrightOwner", asset.copyrightOwner());
        plist.code("lyricsRating", asset.lyricsRating());
        plist.number("copyrightDateNumber", copyrightDateNumber(asset));
        plist.number("bpmNumber", bpmNumber(asset));
        plist.number("introNumber", introNumber(asset));
        plist.text("outro", asset.outro());
        plist.text("gridNumber", asset.gridNumber());
        writeCanconLevels(plist, asset);
        break;
    case PListMetadataClass::MusicVideo:
        plist.text("title", asset.assetName());
        plist.text("artist", asset.artist());
        plist.text("isrcCode", asset.isrcCode());
        plist.text("upc", asset.upc());
        plist.number("version", versionNumber(asset));
        plist.code("artistType", asset.artistType());
        plist.text("contribArtist", asset.contributingArtist());
        plist.text("album", asset.album());
        plist.number("albumReleaseYearNum", albumReleaseYearNumber(asset));
        plist.number("copyrightDateNumber", copyrightDateNumber(asset));
        plist.text("copyrightOwner", asset.copyrightOwner());
        plist.number("releaseYearNum", releaseYearNumber(asset));
        plist.code("genre", asset.genre());
        plist.text("language", asset.language());
        plist.text("songWriter", asset.songWriter());
        plist.text("composer", asset.composer());
        plist.text("prodCompany", asset.productionCompany());
        plist.text("producer", asset.producer());
        plist.text("director", asset.director());
        plist.text("cinematographer", asset.cinematographer());
        plist.text("choreographer", asset.choreographer());
        plist.text("specialFX", asset.specialFX());
        plist.text("prodHouse", asset.productionHouse());
        plist.text("distributor", asset.distributor());
        plist.text("publisher", asset.publisher());
        plist.code("rightsSociety", asset.rightsSociety());
        plist.text("artistNationality", asset.artistNationality());
        plist.text("length", asset.assetLength());
        plist.text("aspectRatio", asset.videoAspectRatio());
        plist.text("frameRate", asset.videoFrameRate());
        plist.text("closedCaption", closedCaptionValueString(asset));
        plist.text("audioConfig", asset.audioConfig());
        writeCanconLevels(plist, asset);
        plist.code("canconFunding", asset.canconFunding());
        plist.code("canconFacilities", asset.canconFacilities());
        plist.code("canconDirection", asset.canconDirection());
        plist.text("gridNum", asset.gridNumber());
        break;
    case PListMetadataClass::MusicImage:
        plist.text("title", asset.assetName());
        plist.text("artist", asset.artist());
        plist.text("album", asset.album());
        plist.text("caption", asset.caption());
        break;
    case PListMetadataClass::TitleOnly:
        plist.text("title", asset.assetName());
        break;
    case PListMetadataClass::None:
        return {};
    }
    plist.flag("isShared", asset.isShared());
    return plist.map();
}

QString videoTypeString(const Asset& asset)
{
    return AssetValueMaps::videoTypeString(asset.videoTypeCode());
}

void setVideoTypeString(Asset& asset, const QString& text)
{
    asset.setVideoTypeCode(videoTypeCodeForString(text));
}

QString closedCaptionValueString(const Asset& asset)
{
    return closedCaptionString(asset.closedCaption());
}

void setClosedCaptionValueString(Asset& asset, const QString& text)
{
    asset.setClosedCaption(closedCaptionValueForString(text));
}

QString canconMStringValue(const Asset& asset)
{
    return canconLevelString(asset.canconM());
}

void setCanconMStringValue(Asset& asset, const QString& text)
{
    asset.setCanconM(canconValueForString(text));
}

QString canconAStringValue(const Asset& asset)
{
    return canconLevelString(asset.canconA());
}

void setCanconAStringValue(Asset& asset, const QString& text)
{
    asset.setCanconA(canconValueForString(text));
}

QString canconPStringValue(const Asset& asset)
{
    return canconLevelString(asset.canconP());
}

void setCanconPStringValue(Asset& asset, const QString& text)
{
    asset.setCanconP(canconValueForString(text));
}

QString canconLStringValue(const Asset& asset)
{
    return canconLevelString(asset.canconL());
}

void setCanconLStringValue(Asset& asset, const QString& text)
{
    asset.setCanconL(canconValueForString(text));
}

std::optional<qint64> orderNumberNumber(const Asset& asset)
{
    return integerNumberFromText(asset.orderNumber());
}

void setOrderNumberNumber(Asset& asset, std::optional<qint64> number)
{
    asset.setOrderNumber(textFromIntegerNumber(number));
}

std::optional<qint64> releaseYearNumber(const Asset& asset)
{
    return integerNumberFromText(asset.releaseYear());
}

void setReleaseYearNumber(Asset& asset, std::optional<qint64> number)
{
    asset.setReleaseYear(textFromIntegerNumber(number));
}

std::optional<qint64> copyrightDateNumber(const Asset& asset)
{
    return integerNumberFromText(asset.copyrightDate());
}

void setCopyrightDateNumber(Asset& asset, std::optional<qint64> number)
{
    asset.setCopyrightDate(textFromIntegerNumber(number));
}

std::optional<qint64> introNumber(const Asset& asset)
{
    return integerNumberFromText(asset.intro());
}

void setIntroNumber(Asset& asset, std::optional<qint64> number)
{
    asset.setIntro(textFromIntegerNumber(number));
}

std::optional<qint64> bpmNumber(const Asset& asset)
{
    return integerNumberFromText(asset.bpm());
}

void setBpmNumber(Asset& asset, std::optional<qint64> number)
{
    asset.setBpm(textFromIntegerNumber(number));
}

std::optional<qint64> versionNumber(const Asset& asset)
{
    return integerNumberFromText(asset.version());
}

void setVersionNumber(Asset& asset, std::optional<qint64> number)
{
    asset.setVersion(textFromIntegerNumber(number));
}

std::optional<qint64> albumReleaseYearNumber(const Asset& asset)
{
    return integerNumberFromText(asset.albumReleaseYear());
}

void setAlbumReleaseYearNumber(Asset& asset, std::optional<qint64> number)
{
    asset.setAlbumReleaseYear(textFromIntegerNumber(number));
}

std::optional<qint64> isSharedNumber(const Asset& asset)
{
    const std::optional<bool> shared = asset.isShared();
    return shared ? std::optional<qint64>(*shared ? 1 : 0) : std::nullopt;
}

void setIsSharedNumber(Asset& asset, std::optional<qint64> number)
{
    asset.setIsShared(number ? std::optional<bool>(*number != 0) : std::nullopt);
}

QString clipLength(const Asset& asset)
{
    const QString length = asset.assetLength();
    return isNonEmpty(length) ? length : QStringLiteral(" ");
}

void setClipLength(Asset& asset, const QString& text)
{
    // The pop-up's blank entry stands for "no choice", not for "no length":
    // the length already there (from the probe, say) stays.
    if (isNonEmpty(text))
        asset.setAssetLength(text);
}

void autopopulateAttributes(Asset& asset, const Defaults& defaults)
{
    if (!asset.isVideo())
        return;
    if (asset.isAdvertising() && defaults.boolForKey(QStringLiteral("ADVUseAutoFill"))) {
        if (!isNonEmpty(asset.startOfMessage())) {
            // What setStartOfMessage does, with the length check reading these
            // same defaults.
            storeStartOfMessage(asset, defaults.stringForKey(QStringLiteral("ADVStartOfMessage")));
            recalculateLengthAttributes(asset, true, defaults);
        }
        const auto fill = [&](QString (Asset::*get)() const, void (Asset::*set)(const QString&), const char* key) {
            if (!isNonEmpty((asset.*get)()))
                (asset.*set)(defaults.stringForKey(QLatin1String(key)));
        };
        fill(&Asset::endOfMessage, &Asset::setEndOfMessage, "ADVEndOfMessage");
        fill(&Asset::duration, &Asset::setDuration, "ADVLengthOfMessage");
        fill(&Asset::productionHouse, &Asset::setProductionHouse, "ADVProductionHouse");
        fill(&Asset::language, &Asset::setLanguage, "ADVLanguage");
        fill(&Asset::producer, &Asset::setProducer, "ADVProducer");
        fill(&Asset::distributor, &Asset::setDistributor, "ADVDistributor");
    } else if (asset.isMusic() && defaults.boolForKey(QStringLiteral("MVUseAutoFill"))) {
        const auto text = [&](const char* key) { return defaults.stringForKey(QLatin1String(key)); };
        if (!isNonEmpty(asset.copyrightDate()))
            setCopyrightDateNumber(asset, integerDefault(defaults, QStringLiteral("MVCopyrightDate")));
        asset.setCopyrightOwner(text("MVCopyrightOwner"));
        if (!isNonEmpty(asset.releaseYear()))
            setReleaseYearNumber(asset, integerDefault(defaults, QStringLiteral("MVReleaseYear")));
        asset.setLanguage(text("MVLanguage"));
        asset.setProductionCompany(text("MVProdCompany"));
        asset.setProducer(text("MVProducer"));
        asset.setDirector(text("MVDirector"));
        asset.setCinematographer(text("MVCinematographer"));
        asset.setProductionHouse(text("MVProdHouse"));
        asset.setDistributor(text("MVDistributor"));
        asset.setPublisher(text("MVPublisher"));
        if (!asset.rightsSociety()) {
            const std::optional<qint64> society = integerDefault(defaults, QStringLiteral("MVRightsSociety"));
            // A number the Integer 16 attribute cannot hold names no society.
            if (society && *society >= std::numeric_limits<qint16>::min()
                && *society <= std::numeric_limits<qint16>::max())
                asset.setRightsSociety(static_cast<qint16>(*society));
        }
    }
}

void recalculateLengthAttributes(Asset& asset, bool skipEmptyStartOfMessageDefault, const Defaults& defaults)
{
    if (!defaults.boolForKey(QStringLiteral("ADVPerformLengthCheck")) || !asset.isAdvertising() || !asset.isVideo())
        return;
    QString start = asset.startOfMessage();
    if (!skipEmptyStartOfMessageDefault && !isNonEmpty(start)) {
        start = AssetDurations::defaultStartOfMessage;
        // Stored plainly: the typed setter would start this recompute over.
        storeStartOfMessage(asset, start);
    }
    const AssetDurations::MessageTimes times = AssetDurations::messageTimes(start, asset.assetLength());
    asset.setDuration(times.duration);
    asset.setEndOfMessage(times.endOfMessage);
}
