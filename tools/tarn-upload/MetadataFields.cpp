#include "tarn-upload/MetadataFields.h"

#include "catalogue/Asset.h"

#include <cmath>
#include <limits>
#include <optional>

namespace {

using Kind = PListMetadataKey::Kind;

// The key of the class named `key`, or nothing.
std::optional<PListMetadataKey> keyOf(PListMetadataClass kind, const QString& key)
{
    for (const PListMetadataKey& candidate : plistMetadataKeys(kind)) {
        if (candidate.key == key)
            return candidate;
    }
    return std::nullopt;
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
        // A value above 9223372036854775807 is refused, since it has no signed 64-bit form.
        return value.toULongLong() <= quint64(std::numeric_limits<qint64>::max())
            ? std::optional<qint64>(qint64(value.toULongLong()))
            : std::nullopt;
    case QMetaType::Double: {
        const double real = value.toDouble();
        // From 2^53 (9007199254740992) on, a double can no longer tell neighbouring whole numbers
        // apart, so the figure in the file might have been rounded already. 30.0 gives 30, while
        // 29.5 gives nothing.
        if (!std::isfinite(real) || real != std::trunc(real) || std::fabs(real) >= 0x1p53)
            return std::nullopt;
        return qint64(real);
    }
    default:
        // Booleans and texts end here: true is not read as 1, nor "30" as 30.
        return std::nullopt;
    }
}

// Why `value` does not fit `field`; empty when it does.
QString mismatch(const PListMetadataKey& field, const QVariant& value)
{
    // Each message is a fragment without a subject; check() puts the quoted key in front, as in
    // "length" takes a whole number.
    switch (field.kind) {
    case Kind::Text: {
        if (value.metaType().id() != QMetaType::QString)
            return QStringLiteral("takes a text");
        // A field may come without a choices function. An empty list, like a missing function,
        // lets any text through.
        const QStringList choices = field.choices ? field.choices() : QStringList();
        if (!choices.isEmpty() && !choices.contains(value.toString()))
            return QStringLiteral("takes one of \"%1\"").arg(choices.join(QStringLiteral("\", \"")));
        return QString();
    }
    case Kind::Code: {
        const std::optional<qint64> whole = wholeNumber(value);
        // The range is that of a signed 16-bit number: 32767 passes and 32768 does not. `whole`
        // has to be tested first, as it may be empty.
        if (!whole || *whole < std::numeric_limits<qint16>::min() || *whole > std::numeric_limits<qint16>::max())
            return QStringLiteral("takes a whole number from %1 to %2")
                .arg(std::numeric_limits<qint16>::min())
                .arg(std::numeric_limits<qint16>::max());
        return QString();
    }
    case Kind::Number:
        return wholeNumber(value) ? QString() : QStringLiteral("takes a whole number");
    case Kind::Flag:
        // Only a real boolean will do; 1 and "true" are both turned down.
        return value.metaType().id() == QMetaType::Bool ? QString() : QStringLiteral("takes true or false");
    }
    return QString();
}

// Splits the keys between the two passes of apply().
bool recomputesMessageTimes(const QString& key)
{
    return key == QLatin1String("length") || key == QLatin1String("som") || key == QLatin1String("clip_duration");
}

} // namespace

bool MetadataFields::isKnownKey(const QString& key)
{
    // A key is known as soon as one class has it, whatever file it is meant for; whether a given
    // asset takes it is decided by check().
    for (const PListMetadataClass kind :
         {PListMetadataClass::AdvertisingAudio, PListMetadataClass::AdvertisingVideo, PListMetadataClass::MusicAudio,
          PListMetadataClass::MusicVideo, PListMetadataClass::MusicImage, PListMetadataClass::TitleOnly}) {
        if (keyOf(kind, key))
            return true;
    }
    return false;
}

QStringList MetadataFields::keysFor(PListMetadataClass kind)
{
    QStringList keys;
    for (const PListMetadataKey& key : plistMetadataKeys(kind))
        keys.append(key.key);
    // Empty for a class without keys, which check() words differently in its message.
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

QVariantMap MetadataFields::fitting(const Asset& asset, const QVariantMap& values)
{
    const QStringList keys = keysFor(plistMetadataClass(asset));
    QVariantMap fit;
    for (auto entry = values.cbegin(); entry != values.cend(); ++entry) {
        if (keys.contains(entry.key()))
            fit.insert(entry.key(), entry.value());
    }
    return fit;
}

bool MetadataFields::check(const Asset& asset, const QVariantMap& values, QString* error)
{
    const PListMetadataClass kind = plistMetadataClass(asset);
    const QStringList keys = keysFor(kind);
    // The map is walked in key order and the first problem ends the check, so of several bad
    // entries the one whose key sorts first is reported.
    for (auto entry = values.cbegin(); entry != values.cend(); ++entry) {
        if (!keys.contains(entry.key())) {
            *error = keys.isEmpty() ? QStringLiteral("\"%1\" is no metadata key of a %2 file, which has none")
                                          .arg(entry.key(), kindName(kind))
                                    : QStringLiteral("\"%1\" is no metadata key of a %2 file; its keys are: %3")
                                          .arg(entry.key(), kindName(kind), keys.join(QStringLiteral(", ")));
            return false;
        }
        // The lookup can be dereferenced because the test above has shown that the key belongs to
        // this class.
        const QString why = mismatch(*keyOf(kind, entry.key()), entry.value());
        if (!why.isEmpty()) {
            *error = QStringLiteral("\"%1\" %2").arg(entry.key(), why);
            return false;
        }
    }
    return true;
}

bool MetadataFields::apply(Asset& asset, const QVariantMap& values, QString* error)
{
    // Every value is checked before the first is stored, so a bad entry cannot leave the asset
    // half filled.
    if (!check(asset, values, error))
        return false;
    // The setters that work out the message times from the length and the
    // start go first, so that times given as well are kept as given.
    const QList<PListMetadataKey> keys = plistMetadataKeys(plistMetadataClass(asset));
    // With a length and a message time both given, the first pass stores the length, which works
    // out the times, and the second puts the given time over the result. In a single pass, a
    // length stored later would overwrite that time.
    for (const bool recomputing : {true, false}) {
        for (const PListMetadataKey& key : keys) {
            // Keys missing from `values` are skipped, so the asset keeps what it had there. Within
            // a pass the order is that of the class's key list, not that of the file.
            if (values.contains(key.key) && recomputesMessageTimes(key.key) == recomputing)
                key.restore(asset, values.value(key.key));
        }
    }
    return true;
}
