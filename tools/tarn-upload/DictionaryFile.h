#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// A dictionary read from a file that holds either a JSON object or a property
// list (XML or binary) whose root is a dictionary: the session file and the
// metadata file. JSON numbers arrive as reals, property-list integers as
// whole numbers.
class DictionaryFile {
public:
    // Nothing, with `error` saying why, when the file cannot be read or holds
    // neither form.
    static std::optional<QVariantMap> read(const QString& path, QString* error);
};
