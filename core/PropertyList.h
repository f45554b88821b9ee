#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <plist/plist.h>

#include <memory>
#include <optional>

// Property lists (XML or binary, read with libplist) as Qt values: booleans,
// whole numbers (qint64, or quint64 beyond its range), reals, texts, data
// (QByteArray), dates (QDateTime), arrays (QVariantList) and dictionaries
// (QVariantMap).
namespace PropertyList {

struct NodeFree {
    void operator()(plist_t node) const;
};
// An owned libplist node.
using Node = std::unique_ptr<void, NodeFree>;

QVariant toVariant(plist_t node);
// Nothing, with `error` saying why, for a value that has no property-list
// form. A dictionary entry that holds nothing is left out.
Node fromVariant(const QVariant& value, QString* error = nullptr);
QByteArray toXml(plist_t node);
// Nothing for bytes that are not a property list, with `error` saying why
// when it is given. A list with a null character inside a text or a key (an
// XML list with a null byte anywhere) is refused before libplist reads it:
// libplist aborts on one.
Node parse(const QByteArray& bytes, QString* error = nullptr);
// The dictionary at the top of the file at `path`; nothing when the file
// cannot be read, is not a property list or holds something else.
std::optional<QVariantMap> readDictionary(const QString& path);

} // namespace PropertyList
