#include "catalogue/AssetDocuments.h"

#include "catalogue/Asset.h"
#include "catalogue/AssetAttributes.h"
#include "catalogue/AssetDurations.h"
#include "catalogue/AssetValueMaps.h"
#include "core/Localization.h"
#include "core/SettingsKeys.h"
#include "core/StringAdditions.h"

#include <cmath>
#include <limits>
#include <sstream>

using namespace AssetValueMaps;

namespace {

// Selects one name from each pair passed to the helpers in resourceDocument, and also the rule for
// the root name, the closed-caption element and the frame-rate padding.
enum class Dialect { UpperCamel, LowerCamel };

// Texts only count when something but white space is left; the untrimmed text
// is what is sent.
bool isNonEmpty(const QString& text)
{
    // Unset and blank attributes are alike here: a null text has nothing left after trimming
    // either.
    return !trim(text).isEmpty();
}

// An asset whose type is not known yet still gets a well-formed element name.
QString rootName(const Asset& asset, Dialect dialect)
{
    // Empty until the asset's type has been worked out; each branch below has to cope with that.
    const QString type = asset.assetType();
    if (dialect == Dialect::UpperCamel)
        return type.isEmpty() ? QStringLiteral("Asset") : type;
    // isMusic is false while productType is unset, so such an asset takes the "ad" form too:
    // "Video" gives "adVideoAsset", and an empty type gives "adAsset".
    if (!asset.isMusic())
        return QLatin1String("ad") + type + QLatin1String("Asset");
    // For music, "Audio" becomes "audioAsset". An empty type leaves just "Asset", since left and
    // mid of an empty text are empty.
    return type.left(1).toLower() + type.mid(1) + QLatin1String("Asset");
}

// Builds either dialect in one pass, so that both list the fields in the same order. The helper
// chosen for a field decides what a missing value does: add writes the element regardless,
// addNonEmpty needs visible text, and addSet needs a value, zero included.
pugi::xml_document resourceDocument(const Asset& asset, const QVariantMap& credentials, Dialect dialect)
{
    pugi::xml_document document;
    // The UTF-8 buffer is a temporary that lasts until the end of the statement; pugixml copies
    // the name, so the node does not depend on it.
    pugi::xml_node root = document.append_child(rootName(asset, dialect).toUtf8().constData());

    const bool upper = dialect == Dialect::UpperCamel;
    // Writes the element even for an empty text. The forbidden characters are dropped here as well
    // because a value can reach the asset through a plain setValue, around the setters that
    // filter. Markup characters such as & need no care here, as pugixml escapes them when it
    // prints.
    const auto add = [&](const char* upperName, const char* lowerName, const QString& text) {
        root.append_child(upper ? upperName : lowerName)
            .text()
            .set(textWithoutXMLForbiddenCharacters(text).toUtf8().constData());
    };
    // An unset or blank attribute leaves no element at all, rather than an empty one.
    const auto addNonEmpty = [&](const char* upperName, const char* lowerName, const QString& text) {
        if (isNonEmpty(text))
            add(upperName, lowerName, text);
    };
    // Tests presence, not value: a disk number of 0 is sent as 0, and only an unset one is left
    // out.
    const auto addSet = [&](const char* upperName, const char* lowerName, std::optional<qint16> number) {
        if (number)
            add(upperName, lowerName, QString::number(*number));
    };

    // Both product-type tests are false while productType is unset, so an asset without one is
    // treated below as neither music nor advertising.
    const bool music = asset.isMusic();
    const bool audio = asset.isAudio();
    const bool video = asset.isVideo();
    const bool musicVideo = music && video;

    addNonEmpty("Title", "title", asset.assetName());
    // Written for each asset, with a localised "Unknown" in place of a blank artist. In the
    // lower-camel dialect anything that is not music carries it as "brand".
    add("Artist", music ? "artist" : "brand",
        isNonEmpty(asset.artist()) ? asset.artist() : tarnLocalizedString(QStringLiteral("Unknown")));
    addNonEmpty("Album", "album", asset.album());
    addNonEmpty("Caption", "caption", asset.caption());
    if (isNonEmpty(asset.assetLength())) {
        // A music video's length is "mm:ss" where the service expects hours.
        add("Length", "length", musicVideo ? QLatin1String("00:") + asset.assetLength() : asset.assetLength());
    }
    // genreValue reads 0 when the genre is unset, so one comparison leaves out both an unset genre
    // and code 0. The guards on the next three codes work the same way.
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
    // Uses the plain value, so an unset track number is sent as 0, whereas an unset disk number on
    // the next line sends nothing.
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
    // Unlike the intro, the outro is sent for audio only; a video that has one stored does not
    // send it.
    if (audio)
        addNonEmpty("Outro", "outro", asset.outro());
    addNonEmpty("ProductionHouse", "productionHouse", asset.productionHouse());
    addNonEmpty("Funding", "funding", asset.funding());

    // Kept as an optional because unset, false and true lead to three different results below.
    const std::optional<bool> closedCaption = asset.closedCaption();
    // The lower-camel dialect writes this element for each asset, empty when the flag is unset;
    // the upper-camel one needs a video with the flag set either way. A music video with the flag
    // at false gives closeCaption with 0 in lower camel, and closedCaption with no text when it is
    // unset.
    if (!upper || (video && closedCaption)) {
        // The commit message names a set flag of a music video differently.
        add("ClosedCaption", musicVideo && closedCaption ? "closeCaption" : "closedCaption",
            closedCaption ? QString::number(*closedCaption ? 1 : 0) : QLatin1String(""));
    }

    // The levels go out as their raw codes, zero included; the property list carries the same four
    // attributes as texts instead.
    if (audio || video) {
        addSet("MAPLMusic", "maplMusic", asset.canconM());
        addSet("MAPLArtist", "maplArtist", asset.canconA());
        addSet("MAPLProduction", "maplProduction", asset.canconP());
        addSet("MAPLLyrics", "maplLyrics", asset.canconL());
    }
    // Unset reads as 0 and is left out together with a stored 0.
    if (asset.audioBitDepthValue() > 0)
        add("BitDepth", "bitDepth", QString::number(asset.audioBitDepthValue()));
    // These three go through add, so a music video has the elements even when the codes are unset.
    // When the free-text funding is filled in too, the document holds two funding elements.
    if (musicVideo) {
        // Beside the free-text funding above, the funding organisation's code name.
        add("Funding", "funding", canconFundingString(asset.canconFunding()));
        add("Facilities", "facilities", canconFlagString(asset.canconFacilities()));
        add("Direction", "direction", canconFlagString(asset.canconDirection()));
    }
    addNonEmpty("ISCI", "isci", asset.isci());
    addNonEmpty("OrderNumber", "orderNumber", asset.orderNumber());
    // One stored code feeds both elements, so they cannot disagree.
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
    // Only the exact text "29.97" is padded, to "29.970", and only in the upper-camel dialect for
    // assets that are not advertising. "25" or "29.970" goes through unchanged.
    const bool padFrameRate = upper && frameRate == QLatin1String("29.97") && !asset.isAdvertising();
    addNonEmpty("FrameRateVideo", "frameRate", padFrameRate ? QStringLiteral("29.970") : frameRate);
    addNonEmpty("AspectVideo", "videoAspect", asset.videoAspectRatio());
    addNonEmpty("TelecasterNumber", "telecasterNumber", asset.telecasterNumber());
    // An unset flag is sent as "false"; the property list instead leaves its key out.
    add("IsShared", "isShared", asset.isSharedValue() ? QStringLiteral("true") : QStringLiteral("false"));
    // The name of the imported copy, not the name of the file the user added. The element is
    // written even when that name is empty.
    add("FileName", "filename", asset.finalFileName());
    return document;
}

// Gathers the property-list values and skips the unset ones, so that a missing key means "not set"
// and zero, false and empty text keep their own meaning.
class PListWriter {
public:
    // Only a null text is skipped. An empty or blank one is stored, which is looser than the XML,
    // where blank texts are left out.
    void text(const char* key, const QString& value)
    {
        if (!value.isNull())
            m_map.insert(QLatin1String(key), value);
    }
    // Widened to int so that the map holds an ordinary integer variant rather than a 16-bit one.
    void code(const char* key, std::optional<qint16> value)
    {
        if (value)
            m_map.insert(QLatin1String(key), int(*value));
    }
    // Stored as a 64-bit integer variant, so large numbers such as long order numbers keep their
    // value.
    void number(const char* key, std::optional<qint64> value)
    {
        if (value)
            m_map.insert(QLatin1String(key), *value);
    }
    // A false flag is stored as false; only an unset one leaves no key.
    void flag(const char* key, std::optional<bool> value)
    {
        if (value)
            m_map.insert(QLatin1String(key), *value);
    }
    QVariantMap map() const { return m_map; }

private:
    QVariantMap m_map;
};

// The five keys shared by advertising audio and video. The list named advertising in
// plistMetadataKeys is its reading side, so a key changed here must change there as well.
void writeAdvertisingCommon(PListWriter& plist, const Asset& asset)
{
    plist.text("adid", asset.isci());
    plist.text("brand", asset.artist());
    plist.text("spot_title", asset.assetName());
    // The order number is kept as text in the asset. When no number can be read from it the key is
    // left out, though the XML still sends the text.
    plist.number("orderNum", orderNumberNumber(asset));
    plist.text("prodHouse", asset.productionHouse());
}

// Stores the four levels as texts, not codes. Reading them back depends on the matching setters
// turning the same texts into codes again.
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
    // An absent key gives an invalid variant. Returning here keeps "no default" apart from a
    // default of 0.
    if (!value.isValid())
        return std::nullopt;
    if (value.typeId() == QMetaType::QString)
        return integerNumberFromText(value.toString());
    bool ok = false;
    // The flag tells a real 0 from a value that cannot be converted, for which toLongLong returns
    // 0 as well.
    const qint64 number = value.toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

// startOfMessage without the recompute its typed setter runs.
void storeStartOfMessage(Asset& asset, const QString& text)
{
    asset.setValue(AssetAttr::startOfMessage.key(), text.isNull() ? QVariant() : QVariant(text));
}

} // namespace

// The dialect whose root is the bare asset type, "Audio" for instance, with children such as
// "Title".
pugi::xml_document assetResourceXML(const Asset& asset, const QVariantMap& credentials)
{
    return resourceDocument(asset, credentials, Dialect::UpperCamel);
}

// The dialect whose root ends in "Asset", such as "audioAsset" or "adVideoAsset", with children
// such as "title".
pugi::xml_document assetResourceXML2(const Asset& asset, const QVariantMap& credentials)
{
    return resourceDocument(asset, credentials, Dialect::LowerCamel);
}

QString compactXmlText(const pugi::xml_node& node)
{
    std::ostringstream stream;
    // Raw format adds no indentation or line breaks between elements. pugixml writes UTF-8 to a
    // narrow stream by default, which is the encoding fromStdString expects, so non-ASCII metadata
    // survives.
    node.print(stream, "", pugi::format_raw | pugi::format_no_declaration);
    return QString::fromStdString(stream.str());
}

// Decides which set of keys the asset has in the property list. Product type and kind must both be
// known first: until then most assets come out as None, and their map is empty.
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
    // A document is reduced to its title whatever its product type, even an unset one; of the
    // images, only advertising ones are.
    if (asset.isDocument() || (asset.isAdvertising() && asset.isImage()))
        return PListMetadataClass::TitleOnly;
    return PListMetadataClass::None;
}

// Collects the keys of the asset's class. A key added, renamed or dropped here needs the same
// change in plistMetadataKeys, or the value will not find its way back into the asset.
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
        // The flag is stored as the text a user would pick, not as a boolean;
        // setClosedCaptionValueString reads it back.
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
        // clipLength never returns a null text, so without this test the key would be present for
        // each advertising video. With an end of message set, a missing length is stored as a
        // single blank.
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
        // This and the next two are number views of text attributes: a text that yields no number
        // drops its key. The outro after them is stored as text and so has no such loss.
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
        // The number read from the version text, while the XML sends that text unchanged.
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
        // The three codes are stored as numbers here, though the XML sends their names and the
        // levels just above are stored as texts.
        plist.code("canconFunding", asset.canconFunding());
        plist.code("canconFacilities", asset.canconFacilities());
        plist.code("canconDirection", asset.canconDirection());
        // Music audio stores the same attribute under "gridNumber"; a reader has to use the key
        // that belongs to the class.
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
        // Returns before the shared flag is added, so an asset without a class gives a truly empty
        // map.
        return {};
    }
    // Added for each class that gets this far, which is why plistMetadataKeys appends it after its
    // own switch.
    plist.flag("isShared", asset.isShared());
    return plist.map();
}

namespace {

// Counts booleans as numbers, so integerFromStoredValue reads true as 1. A caller for which a
// boolean is not a number, like textFromStoredValue, has to exclude it itself. Strings are not
// numbers here, even "12".
bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// Reads a code and refuses what 16 bits cannot hold: 40000 gives nothing, where a bare cast would
// wrap to a negative code. The setter then receives nothing and clears the attribute.
std::optional<qint16> codeFromStoredValue(const QVariant& value)
{
    const std::optional<qint64> number = integerFromStoredValue(value);
    if (!number || *number < std::numeric_limits<qint16>::min() || *number > std::numeric_limits<qint16>::max())
        return std::nullopt;
    return qint16(*number);
}

// Accepts numbers and booleans only: 1, 2 and true give true and 0 gives false, while the text "1"
// gives nothing. Fractions are cut first, so 0.5 counts as false.
std::optional<bool> flagFromStoredValue(const QVariant& value)
{
    const std::optional<qint64> number = isNumber(value) ? integerFromStoredValue(value) : std::nullopt;
    return number ? std::optional<bool>(*number != 0) : std::nullopt;
}

using Kind = PListMetadataKey::Kind;

// Pairs a key with a typed setter of Asset. Going through the setter rather than setValue keeps
// its side effects, such as the recompute that setAssetLength runs. A stored value that is neither
// text nor number arrives as a null text and clears the attribute.
PListMetadataKey text(const char* key, void (Asset::*set)(const QString&))
{
    return {QLatin1String(key), Kind::Text, {}, [set](Asset& asset, const QVariant& value) {
                (asset.*set)(textFromStoredValue(value));
            }};
}

// For attributes written through a free function because the stored form differs from the text
// shown. The choices come as a function, so the localised texts are looked up when it is called,
// not when the key list is built; clip_duration passes an empty one.
PListMetadataKey textView(const char* key, void (*set)(Asset&, const QString&), std::function<QStringList()> choices)
{
    return {QLatin1String(key), Kind::Text, std::move(choices),
            [set](Asset& asset, const QVariant& value) { set(asset, textFromStoredValue(value)); }};
}

// The conversion has already dropped numbers out of range, so the setter sees a valid 16-bit code
// or nothing.
PListMetadataKey code(const char* key, void (Asset::*set)(std::optional<qint16>))
{
    return {QLatin1String(key), Kind::Code, {}, [set](Asset& asset, const QVariant& value) {
                (asset.*set)(codeFromStoredValue(value));
            }};
}

// The value is read as a whole number, and the view's setter turns it back into the text the asset
// stores.
PListMetadataKey numberView(const char* key, void (*set)(Asset&, std::optional<qint64>))
{
    return {QLatin1String(key), Kind::Number, {}, [set](Asset& asset, const QVariant& value) {
                set(asset, integerFromStoredValue(value));
            }};
}

// Keeps the order of the keys, so the choices appear in the order of the list passed in.
QStringList localizedTexts(const QStringList& keys)
{
    QStringList texts;
    for (const QString& key : keys)
        texts.append(tarnLocalizedString(key));
    return texts;
}

QStringList closedCaptionChoices()
{
    return localizedTexts({QStringLiteral("Yes"), QStringLiteral("No")});
}

QStringList canconLevelChoices()
{
    // Takes the keys from the value maps instead of repeating them, so a level added there shows
    // up among the choices.
    return localizedTexts(AssetValueMaps::canconLevelKeys);
}

} // namespace

// A number is accepted for a text attribute, so a stored 2014 reads as "2014". A boolean, a date,
// a list or a missing value gives a null text.
QString textFromStoredValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    // isNumber lets booleans through, and toString would turn one into "true" as if someone had
    // typed it.
    if (isNumber(value) && value.typeId() != QMetaType::Bool)
        return value.toString();
    return {};
}

// Accepts text, floating-point and integer values in that order, since each needs its own
// conversion and range check. Nothing is returned for a value that is not a number or does not fit
// 64 signed bits.
std::optional<qint64> integerFromStoredValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return AssetValueMaps::integerNumberFromText(value.toString());
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        // Cuts toward zero, so 3.9 gives 3 and -3.9 gives -3. The cut comes before the range
        // check, so that the check sees the number that will be cast.
        const double number = std::trunc(value.toDouble());
        // The bounds as doubles: 2^63 itself is just beyond qint64.
        if (!std::isfinite(number) || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong) {
        const qulonglong number = value.toULongLong();
        // Anything above 9223372036854775807 gives nothing, where a direct conversion would turn
        // negative.
        return number <= quint64(std::numeric_limits<qint64>::max()) ? std::optional<qint64>(qint64(number))
                                                                     : std::nullopt;
    }
    // The types left are signed integers, narrower unsigned ones and booleans, which all fit;
    // false gives 0 and true gives 1.
    if (isNumber(value))
        return value.toLongLong();
    return std::nullopt;
}

// The reading side of generatePListMetadata: for each class, the keys it may hold, their kind,
// their choices and how a stored value goes into the asset. Unset attributes are missing from a
// written map, so a listed key need not be present there.
QList<PListMetadataKey> plistMetadataKeys(PListMetadataClass metadataClass)
{
    const QList<PListMetadataKey> advertising = {
        text("adid", &Asset::setIsci),
        text("brand", &Asset::setArtist),
        text("spot_title", &Asset::setAssetName),
        numberView("orderNum", &setOrderNumberNumber),
        text("prodHouse", &Asset::setProductionHouse),
    };
    // The four levels share one list of choices; only the attribute behind each key differs.
    const QList<PListMetadataKey> canconLevels = {
        textView("canconMString", &setCanconMStringValue, canconLevelChoices),
        textView("canconAString", &setCanconAStringValue, canconLevelChoices),
        textView("canconPString", &setCanconPStringValue, canconLevelChoices),
        textView("canconLString", &setCanconLStringValue, canconLevelChoices),
    };
    QList<PListMetadataKey> keys;
    switch (metadataClass) {
    case PListMetadataClass::AdvertisingAudio:
        keys = advertising;
        keys.append(text("length", &Asset::setAssetLength));
        break;
    case PListMetadataClass::AdvertisingVideo:
        // The order matters to code that applies the keys in turn. Setting som can recompute the
        // duration and end of message, so lom and eom follow and put the stored texts in their
        // place. clip_duration comes last and, unless blank, sets the length, which can recompute
        // both again.
        keys = advertising
            + QList<PListMetadataKey>{
                text("audioConfig", &Asset::setAudioConfig),
                textView("closedCaption", &setClosedCaptionValueString, closedCaptionChoices),
                text("language", &Asset::setLanguage),
                text("videoFrameRate", &Asset::setVideoFrameRate),
                text("telecasterNum", &Asset::setTelecasterNumber),
                text("producer", &Asset::setProducer),
                text("distributor", &Asset::setDistributor),
                text("director", &Asset::setDirector),
                text("som", &Asset::setStartOfMessage),
                text("lom", &Asset::setDuration),
                text("eom", &Asset::setEndOfMessage),
                textView("clip_duration", &setClipLength, {}),
            };
        break;
    case PListMetadataClass::MusicAudio:
        keys = QList<PListMetadataKey>{
                   text("title", &Asset::setAssetName),
                   text("artist", &Asset::setArtist),
                   text("album", &Asset::setAlbum),
                   text("upc", &Asset::setUpc),
                   text("length", &Asset::setAssetLength),
                   code("genre", &Asset::setGenre),
                   text("composer", &Asset::setComposer),
                   text("isrcCode", &Asset::setIsrcCode),
                   code("trackNum", &Asset::setTrackNumber),
                   code("diskNum", &Asset::setDiskNumber),
                   text("songWriter", &Asset::setSongWriter),
                   text("publisher", &Asset::setPublisher),
                   text("producer", &Asset::setProducer),
                   text("contribArtist", &Asset::setContributingArtist),
                   text("website", &Asset::setWebsite),
                   text("videoLink", &Asset::setVideoLink),
                   text("publicity", &Asset::setPublicity),
                   text("copyrightOwner", &Asset::setCopyrightOwner),
                   code("lyricsRating", &Asset::setLyricsRating),
                   numberView("copyrightDateNumber", &setCopyrightDateNumber),
                   numberView("bpmNumber", &setBpmNumber),
                   numberView("introNumber", &setIntroNumber),
                   text("outro", &Asset::setOutro),
                   text("gridNumber", &Asset::setGridNumber),
               }
            + canconLevels;
        break;
    case PListMetadataClass::MusicVideo:
        // Uses "gridNum", "frameRate" and "prodCompany" where other classes or the XML have other
        // names; the keys have to equal those written for this class letter for letter.
        keys = QList<PListMetadataKey>{
                   text("title", &Asset::setAssetName),
                   text("artist", &Asset::setArtist),
                   text("isrcCode", &Asset::setIsrcCode),
                   text("upc", &Asset::setUpc),
                   numberView("version", &setVersionNumber),
                   code("artistType", &Asset::setArtistType),
                   text("contribArtist", &Asset::setContributingArtist),
                   text("album", &Asset::setAlbum),
                   numberView("albumReleaseYearNum", &setAlbumReleaseYearNumber),
                   numberView("copyrightDateNumber", &setCopyrightDateNumber),
                   text("copyrightOwner", &Asset::setCopyrightOwner),
                   numberView("releaseYearNum", &setReleaseYearNumber),
                   code("genre", &Asset::setGenre),
                   text("language", &Asset::setLanguage),
                   text("songWriter", &Asset::setSongWriter),
                   text("composer", &Asset::setComposer),
                   text("prodCompany", &Asset::setProductionCompany),
                   text("producer", &Asset::setProducer),
                   text("director", &Asset::setDirector),
                   text("cinematographer", &Asset::setCinematographer),
                   text("choreographer", &Asset::setChoreographer),
                   text("specialFX", &Asset::setSpecialFX),
                   text("prodHouse", &Asset::setProductionHouse),
                   text("distributor", &Asset::setDistributor),
                   text("publisher", &Asset::setPublisher),
                   code("rightsSociety", &Asset::setRightsSociety),
                   text("artistNationality", &Asset::setArtistNationality),
                   text("length", &Asset::setAssetLength),
                   text("aspectRatio", &Asset::setVideoAspectRatio),
                   text("frameRate", &Asset::setVideoFrameRate),
                   textView("closedCaption", &setClosedCaptionValueString, closedCaptionChoices),
                   text("audioConfig", &Asset::setAudioConfig),
               }
            + canconLevels
            + QList<PListMetadataKey>{
                code("canconFunding", &Asset::setCanconFunding),
                code("canconFacilities", &Asset::setCanconFacilities),
                code("canconDirection", &Asset::setCanconDirection),
                text("gridNum", &Asset::setGridNumber),
            };
        break;
    case PListMetadataClass::MusicImage:
        keys = {
            text("title", &Asset::setAssetName),
            text("artist", &Asset::setArtist),
            text("album", &Asset::setAlbum),
            text("caption", &Asset::setCaption),
        };
        break;
    case PListMetadataClass::TitleOnly:
        keys = {text("title", &Asset::setAssetName)};
        break;
    case PListMetadataClass::None:
        // Leaves before the shared flag is appended, matching the empty map written for this
        // class.
        return {};
    }
    // Built in place because it is the only flag key. A stored value that is not a number or
    // boolean unsets the attribute instead of making it false.
    keys.append({QStringLiteral("isShared"), Kind::Flag, {}, [](Asset& asset, const QVariant& value) {
                     asset.setIsShared(flagFromStoredValue(value));
                 }});
    return keys;
}

QString videoTypeString(const Asset& asset)
{
    // Qualified so that it plainly means the value map's function, which takes the code, and not
    // this one of the same name, which takes the asset.
    return AssetValueMaps::videoTypeString(asset.videoTypeCode());
}

void setVideoTypeString(Asset& asset, const QString& text)
{
    asset.setVideoTypeCode(videoTypeCodeForString(text));
}

// The text form is shared by both property-list video classes, and its setter is the way back; the
// attribute itself stays an optional boolean.
QString closedCaptionValueString(const Asset& asset)
{
    return closedCaptionString(asset.closedCaption());
}

void setClosedCaptionValueString(Asset& asset, const QString& text)
{
    asset.setClosedCaption(closedCaptionValueForString(text));
}

// This and the three level views after it differ only in the attribute they touch. Each getter
// turns a code into its text, and each setter looks the code up again from the text.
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

// The number views from here on keep nothing of their own: the asset stores text, the getter
// parses it on each call and the setter writes it back as text. A round trip can therefore change
// the spelling, such as leading zeros, but not the number.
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

// Keeps three states: unset stays nothing and does not become 0.
std::optional<qint64> isSharedNumber(const Asset& asset)
{
    const std::optional<bool> shared = asset.isShared();
    return shared ? std::optional<qint64>(*shared ? 1 : 0) : std::nullopt;
}

void setIsSharedNumber(Asset& asset, std::optional<qint64> number)
{
    // Any number other than 0 counts as shared, and no number unsets the flag.
    asset.setIsShared(number ? std::optional<bool>(*number != 0) : std::nullopt);
}

// Gives a single blank for a missing length, the same text as the blank entry of the pop-up, so
// the result is never empty. A caller testing for a length has to trim it first.
QString clipLength(const Asset& asset)
{
    const QString length = asset.assetLength();
    return isNonEmpty(length) ? length : QStringLiteral(" ");
}

// Accepts the blank that clipLength returns without changing anything. Any other text goes through
// setAssetLength, so the length-dependent attributes are recomputed with it.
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
    if (asset.isAdvertising() && defaults.boolForKey(SettingsKeys::ADVUseAutoFill)) {
        if (!isNonEmpty(asset.startOfMessage())) {
            // What setStartOfMessage does, with the length check reading these
            // same defaults.
            storeStartOfMessage(asset, defaults.stringForKey(SettingsKeys::ADVStartOfMessage));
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
    } else if (asset.isMusic() && defaults.boolForKey(SettingsKeys::MVUseAutoFill)) {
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
    if (!defaults.boolForKey(SettingsKeys::ADVPerformLengthCheck) || !asset.isAdvertising() || !asset.isVideo())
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
