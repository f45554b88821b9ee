#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The uploader's resume file, data.plist in its caches directory: an XML
// property list whose root dictionary holds the upload token ("uploadGUID"),
// the organisation of the running upload ("currentOrganization") and one
// entry per asset file name with "assetGUID" and "assetMetadata".
//
// Every operation reads the file afresh and a write replaces it atomically, so
// several controllers may update it in turn without sharing any state.
//
// Values go in and come out as texts, truth values, whole and real numbers,
// byte arrays, dates, lists and string-keyed dictionaries. In a dictionary
// an entry holding nothing (an invalid QVariant or a null text) is left out.
class ResumeFile {
public:
    static const QString uploadGUIDKey;
    static const QString currentOrganizationKey;
    static const QString assetGUIDKey;
    static const QString assetMetadataKey;
    // Marks of an asset entry: its commit command went to the server (the
    // server may have committed it), and the server confirmed the commit.
    // A run that finds either never sends the asset's data again.
    static const QString commitSentKey;
    static const QString committedKey;

    explicit ResumeFile(const QString& path);

    const QString& path() const { return m_path; }

    // The whole root dictionary; nothing when the file does not exist, and
    // nothing, with "Error reading plist: ..." logged, when it cannot be read
    // as a property list whose root is a dictionary.
    std::optional<QVariantMap> read() const;

    // Sets one entry of the root dictionary, starting a new file when there
    // is none. A file that exists but cannot be read is left untouched, as is
    // the file when the value cannot be written as a property list: both log
    // "Error writing plist: ..." and answer false.
    bool writeObject(const QVariant& object, const QString& key) const;

    // Removes one entry; a missing file or entry is no failure. A file that
    // exists but cannot be read is left untouched ("Error writing plist: ...",
    // false).
    bool removeObject(const QString& key) const;

    // The entry an upload records for one asset under its file name.
    static QVariantMap assetEntry(const QString& assetGUID, const QVariantMap& assetMetadata);

    // Whether `key` names an asset's entry rather than the file's own
    // entries ("uploadGUID", "currentOrganization").
    static bool isAssetKey(const QString& key);

private:
    QString m_path;
};
