#include "core/PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <cstdlib>
#include <limits>
#include <optional>

namespace {

// Property-list dates count from this moment, in both directions of the conversion.
const QDateTime referenceDate(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());

QByteArray xmlOf(plist_t node)
{
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    // A deep copy, so that libplist's buffer can be freed before returning.
    const QByteArray bytes(xml, static_cast<qsizetype>(length));
    plist_to_xml_free(xml);
    return bytes;
}

QVariant nodeToVariant(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return bool(value);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // A negative number arrives as its two's complement bits: -1 comes as
        // 18446744073709551615, fails this test, and is cast back to -1 once the XML has shown its
        // sign.
        if (value <= uint64_t(std::numeric_limits<qint64>::max()))
            return qint64(value);
        // libplist keeps whether a number beyond 2^63 was negative but has no
        // call to ask for it; its XML form shows the sign.
        if (xmlOf(node).contains("<integer>-"))
            return qint64(value);
        return quint64(value);
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        char* value = nullptr;
        if (plist_get_node_type(node) == PLIST_STRING)
            plist_get_string_val(node, &value);
        else
            plist_get_key_val(node, &value);
        // Should libplist leave the pointer null, the text is a null QString and the free does
        // nothing.
        const QString text = QString::fromUtf8(value);
        std::free(value);
        return text;
    }
    case PLIST_DATA: {
        char* value = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &value, &length);
        // The length is passed along because data may hold zero bytes, at which a plain C string
        // would end.
        const QByteArray bytes(value, static_cast<qsizetype>(length));
        std::free(value);
        return bytes;
    }
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        // QDateTime counts in milliseconds, so the rest is cut off: 1999 microseconds become 1
        // millisecond.
        return referenceDate.addSecs(seconds).addMSecs(microseconds / 1000);
    }
    case PLIST_UID: {
        // The XML form of a keyed archive's reference.
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        return QVariantMap{{QStringLiteral("CF$UID"), quint64(value)}};
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t size = plist_array_get_size(node);
        // The items still belong to the array and must not be freed here.
        for (uint32_t i = 0; i < size; ++i)
            list.append(nodeToVariant(plist_array_get_item(node, i)));
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iterator, &key, &value);
            // A null key marks the end of the dictionary. Each key handed out is a copy to be
            // freed, while the value stays the dictionary's own.
            if (!key)
                break;
            map.insert(QString::fromUtf8(key), nodeToVariant(value));
            std::free(key);
        }
        std::free(iterator);
        return map;
    }
    default:
        // Inside an array this invalid value still takes its place, so the later elements keep
        // their indexes.
        return {};
    }
}

bool holdsNothing(const QVariant& value)
{
    // An empty string that is not null counts as a value and is written as one.
    return !value.isValid() || (value.metaType().id() == QMetaType::QString && value.toString().isNull());
}

PropertyList::Node wholeNumberNode(quint64 value)
{
    // 9223372036854775807 still takes the direct way; 9223372036854775808 is the first to go
    // through XML.
    if (value <= quint64(std::numeric_limits<qint64>::max()))
        return PropertyList::Node(plist_new_uint(value));
    // plist_new_uint writes numbers beyond 2^63 as negative ones; parsed
    // from XML they keep their unsigned value.
    const QByteArray xml = "<plist><integer>" + QByteArray::number(value) + "</integer></plist>";
    plist_t node = nullptr;
    plist_from_xml(xml.constData(), static_cast<uint32_t>(xml.size()), &node);
    return PropertyList::Node(node);
}

// Nothing, with `error` set, for a value that has no property-list form.
PropertyList::Node fromVariantInto(const QVariant& value, QString& error)
{
    // The stored type alone decides and no conversion is tried: a QDate is refused although
    // QVariant could turn it into text.
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return PropertyList::Node(plist_new_bool(value.toBool() ? 1 : 0));
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        return PropertyList::Node(plist_new_uint(static_cast<uint64_t>(value.toLongLong())));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return wholeNumberNode(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return PropertyList::Node(plist_new_real(value.toDouble()));
    case QMetaType::QString:
        // Leaves the switch for the error at the end, which then says that there was nothing to
        // convert.
        if (value.toString().isNull())
            break;
        return PropertyList::Node(plist_new_string(value.toString().toUtf8().constData()));
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return PropertyList::Node(plist_new_data(bytes.constData(), static_cast<uint64_t>(bytes.size())));
    }
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        const qint64 milliseconds = date.isValid() ? referenceDate.msecsTo(date) : 0;
        // The seconds have to fit 32 bits, which reaches about 68 years to either side of the
        // reference date.
        const qint64 seconds = milliseconds / 1000;
        if (!date.isValid() || seconds < std::numeric_limits<int32_t>::min()
            || seconds > std::numeric_limits<int32_t>::max()) {
            error = QStringLiteral("the date %1 has no property-list form").arg(date.toString(Qt::ISODate));
            return nullptr;
        }
        // Division and remainder both round towards zero, so the two parts share their sign and
        // add up: -1500 ms gives -1 second and -500000 microseconds.
        return PropertyList::Node(plist_new_date(int32_t(seconds), int32_t(milliseconds % 1000) * 1000));
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        PropertyList::Node array(plist_new_array());
        for (const QVariant& element : value.toList()) {
            PropertyList::Node node = fromVariantInto(element, error);
            // An element that holds nothing fails the whole array, since leaving it out would
            // shift those after it. The elements appended so far are freed with the array.
            if (!node)
                return nullptr;
            // The array takes ownership, hence release(); the dictionary below does the same with
            // its values.
            plist_array_append_item(array.get(), node.release());
        }
        return array;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        PropertyList::Node dictionary(plist_new_dict());
        // A hash becomes a sorted map here, so the order of the entries does not depend on
        // hashing.
        const QVariantMap map = value.toMap();
        for (auto entry = map.cbegin(); entry != map.cend(); ++entry) {
            if (holdsNothing(entry.value()))
                continue;
            // The key is passed on as a C string, which would end at the null character and could
            // then equal another key.
            if (entry.key().contains(QChar::Null)) {
                error = QStringLiteral("a key holds a null character");
                return nullptr;
            }
            PropertyList::Node node = fromVariantInto(entry.value(), error);
            if (!node)
                return nullptr;
            plist_dict_set_item(dictionary.get(), entry.key().toUtf8().constData(), node.release());
        }
        return dictionary;
    }
    default:
        break;
    }
    // Reached by unsupported types and by null strings, whether at the top or inside an array.
    error = holdsNothing(value) ? QStringLiteral("nothing has no property-list form")
                                : QStringLiteral("a value of type %1 has no property-list form")
                                      .arg(QString::fromLatin1(value.metaType().name()));
    return nullptr;
}

// The big-endian number of `width` bytes at `offset`, or nothing past the end.
std::optional<quint64> bigEndianAt(const QByteArray& bytes, quint64 offset, quint64 width)
{
    if (width == 0 || width > 8 || offset > quint64(bytes.size()) || width > quint64(bytes.size()) - offset)
        return std::nullopt;
    quint64 value = 0;
    for (quint64 i = 0; i < width; ++i)
        value = (value << 8) | quint8(bytes[qsizetype(offset + i)]);
    return value;
}

// Whether an ASCII, UTF-8 or UTF-16 text object of a binary property list
// holds a null character. libplist keeps such a text's full length but its
// getters measure up to the first null and assert that both agree, which
// ends the process. Every object of the offset table is looked at; a table
// or an object that does not fit in the bytes is left for libplist to refuse.
bool binaryTextHoldsNull(const QByteArray& bytes)
{
    constexpr quint64 trailerSize = 32;
    const quint64 size = quint64(bytes.size());
    if (size < 8 + trailerSize)
        return false;
    const quint64 trailer = size - trailerSize;
    const quint64 offsetSize = quint8(bytes[qsizetype(trailer + 6)]);
    const std::optional<quint64> objectCount = bigEndianAt(bytes, trailer + 8, 8);
    const std::optional<quint64> tableOffset = bigEndianAt(bytes, trailer + 24, 8);
    if (offsetSize == 0 || offsetSize > 8 || !objectCount || !tableOffset || *tableOffset > trailer
        || *objectCount > (trailer - *tableOffset) / offsetSize)
        return false;
    for (quint64 index = 0; index < *objectCount; ++index) {
        const std::optional<quint64> offset = bigEndianAt(bytes, *tableOffset + index * offsetSize, offsetSize);
        if (!offset || *offset >= trailer)
            continue;
        const quint8 marker = quint8(bytes[qsizetype(*offset)]);
        const int type = marker >> 4;
        // 5: ASCII, 6: UTF-16 (big-endian units), 7: UTF-8.
        if (type < 5 || type > 7)
            continue;
        quint64 length = marker & 0x0f;
        quint64 start = *offset + 1;
        if (length == 0x0f) {
            // The length follows as an integer object of 2^n bytes.
            const std::optional<quint64> lengthMarker = bigEndianAt(bytes, start, 1);
            if (!lengthMarker || (*lengthMarker >> 4) != 1 || (*lengthMarker & 0x0f) > 3)
                continue;
            const quint64 width = quint64(1) << (*lengthMarker & 0x0f);
            const std::optional<quint64> value = bigEndianAt(bytes, start + 1, width);
            if (!value)
                continue;
            length = *value;
            start += 1 + width;
        }
        const quint64 unit = type == 6 ? 2 : 1;
        if (start > trailer || length > (trailer - start) / unit)
            continue;
        for (quint64 i = 0; i < length; ++i) {
            const qsizetype at = qsizetype(start + i * unit);
            if (bytes[at] == '\0' && (unit == 1 || bytes[at + 1] == '\0'))
                return true;
        }
    }
    return false;
}

} // namespace

namespace PropertyList {

void NodeFree::operator()(plist_t node) const
{
    plist_free(node);
}

QVariant toVariant(plist_t node)
{
    return node ? nodeToVariant(node) : QVariant();
}

Node fromVariant(const QVariant& value, QString* error)
{
    QString reason;
    Node node = fromVariantInto(value, reason);
    // `error` is written only on failure; after a success it still holds whatever the caller had
    // in it.
    if (!node && error)
        *error = reason;
    return node;
}

QByteArray toXml(plist_t node)
{
    return xmlOf(node);
}

Node parse(const QByteArray& bytes, QString* error)
{
    QString reason;
    plist_t root = nullptr;
    if (bytes.isEmpty())
        reason = QStringLiteral("the file is empty");
    else if (quint64(bytes.size()) > std::numeric_limits<uint32_t>::max())
        reason = QStringLiteral("the file is too large for a property list");
    else if (bytes.startsWith("bplist") ? binaryTextHoldsNull(bytes) : bytes.contains('\0'))
        reason = QStringLiteral("a text or a key holds a null character");
    else
        plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root && reason.isEmpty())
        reason = QStringLiteral("the data is not a property list");
    if (!root && error)
        *error = reason;
    return Node(root);
}

std::optional<QVariantMap> readDictionary(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const Node root = parse(file.readAll());
    // The type is checked on the node because toMap() would turn an array into an empty map, and
    // because a UID node also converts to a map.
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;
    return nodeToVariant(root.get()).toMap();
}

} // namespace PropertyList
