#pragma once

#include <QHash>
#include <QString>

// The texts shown to the user, looked up by key in a string table
// (resources/strings/en.strings): lines of the form "key" = "text"; with
// C-style comments. A key without an entry is shown as the key itself.
class Localization {
public:
    // The application's table, empty until load() succeeds.
    static Localization& shared();

    // Replaces the table with the entries of `path`; false, leaving the table
    // as it was, when the file cannot be read or is malformed.
    bool load(const QString& path);
    // Reads a table from text; false and no change when malformed.
    bool loadFromText(const QString& text);

    QString localizedString(const QString& key) const;
    qsizetype count() const { return entries.size(); }

private:
    QHash<QString, QString> entries;
};

// The shared table's text for `key`.
QString tarnLocalizedString(const QString& key);

// Each "%@" of `format` in turn takes the next of `values` (nothing once they
// run out). A value is never scanned again, so a "%@" or "%" inside one, a
// server's message for instance, is shown as it is.
QString filledFormat(const QString& format, const QStringList& values);
