#include "MetadataFields.h"

#include "Asset.h"
#include "AssetValueMaps.h"
#include "Localization.h"

#include <QHash>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace {

enum class Type {
    Text,
    Code, // a whole number the attribute keeps in 16 bits
    Number, // a whole number kept as the text of a text attribute
    Flag,
};

struct Field {
    Type type;
    // The texts a pop-up offers; any text when empty.
    std::function<QStringList()> choices;
    std::function<void(Asset&, const QVariant&)> set;
};

using TextSetter = void (Asset::*)(const QString&);
using CodeSetter = void (Asset::*)(std::optional<qint16>);
using NumberSetter = void (*)(Asset&, std::optional<qint64>);

Field text(TextSetter setter)
{
    return {Type::Text, {}, [setter](Asset& asset, const QVariant& value) { (asset.*setter)(value.toString()); }};
}

Field textView(void (*setter)(Asset&, const QString&), std::function<QStringList()> choices = {})
{
    return {Type::Text, std::move(choices),
            [setter](Asset& asset, const QVariant& value) { setter(asset, value.toString()); }};
}

Field code(CodeSetter setter)
{
    return {
        Type::Code, {}, [setter](Asset& asset, const QVariant& value) { (asset.*setter)(qint16(value.toLongLong())); }};
}

Field number(NumberSetter setter)
{
    return {Type::Number, {}, [setter](Asset& asset, const QVariant& value) { setter(asset, value.toLongLong()); }};
}

QStringList localized(const QStringList& keys)
{
    QStringList texts;
    for (const QString& key : keys)
        texts.append(tarnLocalizedString(key));
    return texts;
}

QStringList closedCaptionChoices()
{
    return localized({QStringLiteral("Yes"), QStringLiteral("No")});
}

QStringList canconChoices()
{
    return localized(AssetValueMaps::canconLevelKeys);
}

const QHash<QString, Field>& fields()
{
    static const QHash<QString, Field> table{
        {"adid", text(&Asset::setIsci)},
        {"brand", text(&Asset::setArtist)},
        {"spot_title", text(&Asset::setAssetName)},
        {"orderNum", number(&setOrderNumberNumber)},
        {"prodHouse", text(&Asset::setProductionHouse)},
        {"length", text(&Asset::setAssetLength)},
        {"audioConfig", text(&Asset::setAudioConfig)},
        {"closedCaption", textView(&setClosedCaptionValueString, closedCaptionChoices)},
        {"language", text(&Asset::setLanguage)},
        {"videoFrameRate", text(&Asset::setVideoFrameRate)},
        {"telecasterNum", text(&Asset::setTelecasterNumber)},
        {"producer", text(&Asset::setProducer)},
        {"distributor", text(&Asset::setDistributor)},
        {"director", text(&Asset::setDirector)},
        {"som", text(&Asset::setStartOfMessage)},
        {"lom", text(&Asset::setDuration)},
        {"eom", text(&Asset::setEndOfMessage)},
        {"clip_duration", textView(&setClipLength)},
        {"title", text(&Asset::setAssetName)},
        {"artist", text(&Asset::setArtist)},
        {"album", text(&Asset::setAlbum)},
        {"upc", text(&Asset::setUpc)},
        {"genre", code(&Asset::setGenre)},
        {"composer", text(&Asset::setComposer)},
        {"isrcCode", text(&Asset::setIsrcCode)},
        {"trackNum", code(&Asset::setTrackNumber)},
        {"diskNum", code(&Asset::setDiskNumber)},
        {"songWriter", text(&Asset::setSongWriter)},
        {"publisher", text(&Asset::setPublisher)},
        {"contribArtist", text(&Asset::setContributingArtist)},
        {"website", text(&Asset::setWebsite)},
        {"videoLink", text(&Asset::setVideoLink)},
        {"publicity", text(&Asset::setPublicity)},
        {"copyrightOwner", text(&Asset::setCopyrightOwner)},
        {"lyricsRating", code(&Asset::setLyricsRating)},
        {"copyrightDateNumber", number(&setCopyrightDateNumber)},
        {"bpmNumber", number(&setBpmNumber)},
        {"introNumber", number(&setIntroNumber)},
        {"outro", text(&Asset::setOutro)},
        {"gridNumber", text(&Asset::setGridNumber)},
        {"gridNum", text(&Asset::setGridNumber)},
        {"canconMString", textView(&setCanconMStringValue, canconChoices)},
        {"canconAString", textView(&setCanconAStringValue, canconChoices)},
        {"canconPString", textView(&setCanconPStringValue, canconChoices)},
        {"canconLString", textView(&setCanconLStringValue, canconChoices)},
        {"version", number(&setVersionNumber)},
        {"artistType", code(&Asset::setArtistType)},
        {"albumReleaseYearNum", number(&setAlbumReleaseYearNumber)},
        {"releaseYearNum", number(&setReleaseYearNumber)},
        {"prodCompany", text(&Asset::setProductionCompany)},
        {"cinematographer", text(&Asset::setCinematographer)},
        {"choreographer", text(&Asset::setChoreographer)},
        {"specialFX", text(&Asset::setSpecialFX)},
        {"rightsSociety", code(&Asset::setRightsSociety)},
        {"artistNationality", text(&Asset::setArtistNationality)},
        {"aspectRatio", text(&Asset::setVideoAspectRatio)},
        {"frameRate", text(&Asset::setVideoFrameRate)},
        {"canconFunding", code(&Asset::setCanconFunding)},
        {"canconFacilities", code(&Asset::setCanconFacilities)},
        {"canconDirection", code(&Asset::setCanconDirection)},
        {"caption", text(&Asset::setCaption)},
        {"isShared", {Type::Flag, {}, [](Asset& asset, const QVariant& value) { asset.setIsShared(value.toBool()); }}},
    };
    return table;
}

// A whole number as JSON (a real without fraction) or a property list (an
// integer) gives it.
std::optional<qint64> wholeNumber(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return value.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return value.toULongLong() <= quint64(std::numeric_limits<qint64>::max())
            ? std::optional<qint64>(qint64(value.toULongLong()))
            : std::nullopt;
    case QMetaType::Double: {
        const double real = value.toDouble();
        if (!std::isfinite(real) || real != std::trunc(real) || std::fabs(real) >= 0x1p53)
            return std::nullopt;
        return qint64(real);
    }
    default:
        return std::nullopt;
    }
}

// Why `value` does not fit `field`; empty when it does.
QString mismatch(const Field& field, const QVariant& value)
{
    switch (field.type) {
    case Type::Text: {
        if (value.metaType().id() != QMetaType::QString)
            return QStringLiteral("takes a text");
        const QStringList choices = field.choices ? field.choices() : QStringList();
        if (!choices.isEmpty() && !choices.contains(value.toString()))
            return QStringLiteral("takes one of \"%1\"").arg(choices.join(QStringLiteral("\", \"")));
        return QString();
    }
    case Type::Code: {
        const std::optional<qint64> whole = wholeNumber(value);
        if (!whole || *whole < std::numeric_limits<qint16>::min() || *whole > std::numeric_limits<qint16>::max())
            return QStringLiteral("takes a whole number from %1 to %2")
                .arg(std::numeric_limits<qint16>::min())
                .arg(std::numeric_limits<qint16>::max());
        return QString();
    }
    case Type::Number:
        return wholeNumber(value) ? QString() : QStringLiteral("takes a whole number");
    case Type::Flag:
        return value.metaType().id() == QMetaType::Bool ? QString() : QStringLiteral("takes true or false");
    }
    return QString();
}

bool recomputesMessageTimes(const QString& key)
{
    return key == QLatin1String("length") || key == QLatin1String("som") || key == QLatin1String("clip_duration");
}

} // namespace

bool MetadataFields::isKnownKey(const QString& key)
{
    return fields().contains(key);
}

QStringList MetadataFields::keysFor(PListMetadataClass kind)
{
    const QStringList advertising{"adid", "brand", "spot_title", "orderNum", "prodHouse"};
    const QStringList cancon{"canconMString", "canconAString", "canconPString", "canconLString"};
    QStringList keys;
    switch (kind) {
    case PListMetadataClass::AdvertisingAudio:
        keys = advertising + QStringList{"length"};
        break;
    case PListMetadataClass::AdvertisingVideo:
        keys = advertising + QStringList{"audioConfig",   "closedCaption", "language",    "videoFrameRate",
                                         "telecasterNum", "producer",      "distributor", "director",
                                         "som",           "lom",           "eom",         "clip_duration"};
        break;
    case PListMetadataClass::MusicAudio:
        keys = QStringList{"title",      "artist",      "album",          "upc",           "length",
                           "genre",      "composer",    "isrcCode",       "trackNum",      "diskNum",
                           "songWriter", "publisher",   "producer",       "contribArtist", "website",
                           "videoLink",  "publicity",   "copyrightOwner", "lyricsRating",  "copyrightDateNumber",
                           "bpmNumber",  "introNumber", "outro",          "gridNumber"}
            + cancon;
        break;
    case PListMetadataClass::MusicVideo:
        keys = QStringList{"title",
                           "artist",
                           "isrcCode",
                           "upc",
                           "version",
                           "artistType",
                           "contribArtist",
                           "album",
                           "albumReleaseYearNum",
                           "copyrightDateNumber",
                           "copyrightOwner",
                           "releaseYearNum",
                           "genre",
                           "language",
                           "songWriter",
                           "composer",
                           "prodCompany",
                           "producer",
                           "director",
                           "cinematographer",
                           "choreographer",
                           "specialFX",
                           "prodHouse",
                           "distributor",
                           "publisher",
                           "rightsSociety",
                           "artistNationality",
                           "length",
                           "aspectRatio",
                           "frameRate",
                           "closedCaption",
                           "audioConfig"}
            + cancon + QStringList{"canconFunding", "canconFacilities", "canconDirection", "gridNum"};
        break;
    case PListMetadataClass::MusicImage:
        keys = {"title", "artist", "album", "caption"};
        break;
    case PListMetadataClass::TitleOnly:
        keys = {"title"};
        break;
    case PListMetadataClass::None:
        return {};
    }
    keys.append(QStringLiteral("isShared"));
    return keys;
}

QString MetadataFields::kindName(PListMetadataClass kind)
{
    switch (kind) {
    case PListMetadataClass::AdvertisingAudio:
        return QStringLiteral("advertising audio");
    case PListMetadataClass::AdvertisingVideo:
        return QStringLiteral("advertising video");
    case PListMetadataClass::MusicAudio:
        return QStringLiteral("music audio");
    case PListMetadataClass::MusicVideo:
        return QStringLiteral("music video");
    case PListMetadataClass::MusicImage:
        return QStringLiteral("music image");
    case PListMetadataClass::TitleOnly:
        return QStringLiteral("title-only");
    case PListMetadataClass::None:
        break;
    }
    return QStringLiteral("metadata-free");
}

bool MetadataFields::check(const Asset& asset, const QVariantMap& values, QString* error)
{
    const PListMetadataClass kind = plistMetadataClass(asset);
    const QStringList keys = keysFor(kind);
    for (auto entry = values.cbegin(); entry != values.cend(); ++entry) {
        if (!keys.contains(entry.key())) {
            *error = keys.isEmpty() ? QStringLiteral("\"%1\" is no metadata key of a %2 file, which has none")
                                          .arg(entry.key(), kindName(kind))
                                    : QStringLiteral("\"%1\" is no metadata key of a %2 file; its keys are: %3")
                                          .arg(entry.key(), kindName(kind), keys.join(QStringLiteral(", ")));
            return false;
        }
        const QString why = mismatch(fields().value(entry.key()), entry.value());
        if (!why.isEmpty()) {
            *error = QStringLiteral("\"%1\" %2").arg(entry.key(), why);
            return false;
        }
    }
    return true;
}

bool MetadataFields::apply(Asset& asset, const QVariantMap& values, QString* error)
{
    if (!check(asset, values, error))
        return false;
    // The setters that work out the message times from the length and the
    // start go first, so that times given as well are kept as given.
    const QStringList keys = keysFor(plistMetadataClass(asset));
    for (const bool recomputing : {true, false}) {
        for (const QString& key : keys) {
            if (values.contains(key) && recomputesMessageTimes(key) == recomputing)
                fields().value(key).set(asset, values.value(key));
        }
    }
    return true;
}
