#include "download/DownloadJournal.h"

#include "download/MediaAsset.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <unistd.h>

#include <algorithm>
#include <sstream>

namespace {

constexpr int journalVersion = 1;

const struct {
    DownloadJournal::State state;
    const char* name;
} stateNames[] = {
    {DownloadJournal::State::Downloaded, "downloaded"},
    {DownloadJournal::State::Filing, "filing"},
    {DownloadJournal::State::Filed, "filed"},
    {DownloadJournal::State::Completed, "completed"},
};

std::optional<DownloadJournal::State> stateNamed(const QString& name)
{
    for (const auto& known : stateNames)
        if (name == QLatin1String(known.name))
            return known.state;
    return std::nullopt;
}

bool isKey(const QString& text)
{
    if (text.size() != 32)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

bool isAssetElementName(const char* name)
{
    for (const char* kind : {"Audio", "Video", "Image", "Document"})
        if (qstrcmp(name, kind) == 0)
            return true;
    return false;
}

QJsonObject toJson(const DownloadJournal::Entry& entry)
{
    return {{QStringLiteral("key"), entry.key},
            {QStringLiteral("state"), DownloadJournal::stateName(entry.state)},
            {QStringLiteral("descriptor"), QString::fromUtf8(entry.descriptor)},
            {QStringLiteral("advertising"), entry.isAdvertising},
            {QStringLiteral("copy"), entry.copyNumber},
            {QStringLiteral("finalPath"), entry.finalPath},
            {QStringLiteral("completionRefused"), entry.completionRefused},
            {QStringLiteral("updated"), entry.updated.toUTC().toString(Qt::ISODate)}};
}

// One entry as read back, or nothing when any part of it is not what the
// engine wrote.
std::optional<DownloadJournal::Entry> fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    DownloadJournal::Entry entry;
    entry.key = object.value(QStringLiteral("key")).toString();
    const std::optional<DownloadJournal::State> state = stateNamed(object.value(QStringLiteral("state")).toString());
    entry.descriptor = object.value(QStringLiteral("descriptor")).toString().toUtf8();
    const QJsonValue advertising = object.value(QStringLiteral("advertising"));
    const QJsonValue copy = object.value(QStringLiteral("copy"));
    const QJsonValue finalPath = object.value(QStringLiteral("finalPath"));
    const QJsonValue refused = object.value(QStringLiteral("completionRefused"));
    entry.updated = QDateTime::fromString(object.value(QStringLiteral("updated")).toString(), Qt::ISODate);
    if (!isKey(entry.key) || !state || entry.descriptor.isEmpty()
        || entry.descriptor.size() > DownloadJournal::maxDescriptorBytes || !advertising.isBool() || !copy.isDouble()
        || !finalPath.isString() || !refused.isBool() || !entry.updated.isValid())
        return std::nullopt;
    entry.state = *state;
    entry.isAdvertising = advertising.toBool();
    const double number = copy.toDouble();
    if (number < 1 || number > DownloadJournal::maxCopyNumber || number != double(int(number)))
        return std::nullopt;
    entry.copyNumber = int(number);
    entry.finalPath = finalPath.toString();
    // Only ever an absolute, clean path: it is looked at, never written to.
    if (!entry.finalPath.isEmpty()
        && (!QDir::isAbsolutePath(entry.finalPath) || QDir::cleanPath(entry.finalPath) != entry.finalPath))
        return std::nullopt;
    entry.completionRefused = refused.toBool();
    return entry;
}

} // namespace

QString DownloadJournal::keyFor(const MediaAsset& asset)
{
    // The ticket in a download URL changes with every offer, so the URL is
    // left out; the size and the hash are in, so that other bytes under the
    // same identifiers never continue a partial file of the old ones.
    const QStringList parts{asset.type,
                            asset.mediaId,
                            asset.mediaValueId,
                            asset.releaseID,
                            asset.metaTypeId,
                            asset.assetFileSize.trimmed(),
                            asset.expectedHash.trimmed().toLower(),
                            asset.isEncrypted ? QStringLiteral("encrypted") : QStringLiteral("plain")};
    QByteArray identity;
    for (const QString& part : parts)
        identity += part.toUtf8().toPercentEncoding() + '\n';
    return QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex().left(32));
}

QByteArray DownloadJournal::descriptorFor(const pugi::xml_node& root)
{
    pugi::xml_document document;
    pugi::xml_node download = document.append_child("Download");
    pugi::xml_node asset;
    pugi::xml_node release;
    for (const pugi::xml_node& child : root.children()) {
        if (child.type() != pugi::node_element)
            continue;
        if (!asset && isAssetElementName(child.name()))
            asset = child;
        else if (qstrcmp(child.name(), "Release") == 0)
            release = child;
    }
    if (asset)
        download.append_copy(asset);
    if (release)
        download.append_copy(release);
    std::ostringstream text;
    document.save(text, "", pugi::format_raw | pugi::format_no_declaration);
    return QByteArray::fromStdString(text.str());
}

QString DownloadJournal::stateName(State state)
{
    for (const auto& known : stateNames)
        if (known.state == state)
            return QLatin1String(known.name);
    return QString();
}

bool DownloadJournal::open(const QString& path, QString* problem)
{
    m_path = path;
    m_entries.clear();
    QFile file(path);
    if (!file.exists())
        return true;

    QString why;
    QList<Entry> entries;
    if (file.size() > maxFileBytes) {
        why = QStringLiteral("it is larger than %1 bytes").arg(maxFileBytes);
    } else if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
    } else {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(file.read(maxFileBytes), &parseError);
        const QJsonObject root = document.object();
        const QJsonArray list = root.value(QStringLiteral("entries")).toArray();
        if (!document.isObject())
            why = QStringLiteral("it is no journal (%1)").arg(parseError.errorString());
        else if (root.value(QStringLiteral("version")).toInt() != journalVersion)
            why = QStringLiteral("it is of another version");
        else if (list.size() > maxEntries)
            why = QStringLiteral("it holds more than %1 entries").arg(maxEntries);
        for (qsizetype i = 0; why.isEmpty() && i < list.size(); ++i) {
            const std::optional<Entry> entry = fromJson(list[i]);
            if (!entry)
                why = QStringLiteral("its entry %1 is damaged").arg(i + 1);
            else if (std::any_of(entries.begin(), entries.end(),
                                 [&entry](const Entry& other) { return other.key == entry->key; }))
                why = QStringLiteral("it holds the entry %1 twice").arg(entry->key);
            else
                entries << *entry;
        }
        file.close();
    }
    if (why.isEmpty()) {
        m_entries = pruned(entries);
        return true;
    }
    // Kept for whoever looks into it; the engine goes on with what the
    // service offers again.
    const QString aside = path + QStringLiteral(".unreadable");
    QFile::remove(aside);
    *problem = QStringLiteral("the download journal %1 is not used: %2; it is kept as %3").arg(path, why, aside);
    return QFile::rename(path, aside);
}

std::optional<DownloadJournal::Entry> DownloadJournal::entry(const QString& key) const
{
    for (const Entry& entry : m_entries)
        if (entry.key == key)
            return entry;
    return std::nullopt;
}

bool DownloadJournal::put(Entry entry, QString* error)
{
    if (!isKey(entry.key) || entry.descriptor.isEmpty() || entry.descriptor.size() > maxDescriptorBytes
        || entry.copyNumber < 1 || entry.copyNumber > maxCopyNumber) {
        *error = QStringLiteral("the delivery's description is too large to be kept");
        return false;
    }
    entry.updated = QDateTime::currentDateTimeUtc();
    QList<Entry> entries = m_entries;
    const auto same
        = std::find_if(entries.begin(), entries.end(), [&entry](const Entry& other) { return other.key == entry.key; });
    if (same != entries.end())
        *same = entry;
    else
        entries << entry;
    entries = pruned(entries);
    if (entries.size() > maxEntries) {
        *error = QStringLiteral("the download journal holds %1 unfinished deliveries").arg(maxEntries);
        return false;
    }
    if (!write(entries, error))
        return false;
    m_entries = entries;
    return true;
}

bool DownloadJournal::remove(const QString& key, QString* error)
{
    QList<Entry> entries = m_entries;
    entries.removeIf([&key](const Entry& entry) { return entry.key == key; });
    if (entries.size() == m_entries.size())
        return true;
    if (!write(entries, error))
        return false;
    m_entries = entries;
    return true;
}

QList<DownloadJournal::Entry> DownloadJournal::pruned(QList<Entry> entries)
{
    // A filed delivery is in its folder whatever the service said of it; a
    // delivery not filed yet is work that must not be lost.
    const auto isFiled
        = [](const Entry& entry) { return entry.state == State::Completed || entry.state == State::Filed; };
    const QDateTime oldest = QDateTime::currentDateTimeUtc().addDays(-keepCompletedDays);
    entries.removeIf([&](const Entry& entry) { return isFiled(entry) && entry.updated < oldest; });
    // Past the bound the oldest filed ones go first, the confirmed before the
    // unconfirmed.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.updated < b.updated; });
    for (const State state : {State::Completed, State::Filed}) {
        for (qsizetype i = 0; entries.size() > maxEntries && i < entries.size();) {
            if (entries[i].state == state)
                entries.removeAt(i);
            else
                ++i;
        }
    }
    return entries;
}

bool DownloadJournal::write(const QList<Entry>& entries, QString* error) const
{
    if (m_path.isEmpty())
        return true;
    QJsonArray list;
    for (const Entry& entry : entries)
        list.append(toJson(entry));
    const QByteArray text
        = QJsonDocument(QJsonObject{{QStringLiteral("version"), journalVersion}, {QStringLiteral("entries"), list}})
              .toJson(QJsonDocument::Compact);
    if (text.size() > maxFileBytes) {
        *error = QStringLiteral("the download journal would be larger than %1 bytes").arg(maxFileBytes);
        return false;
    }
    QSaveFile file(m_path);
    // On the disk before it replaces the old one: a power loss leaves one
    // or the other.
    const bool written = file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.flush()
        && ::fsync(file.handle()) == 0 && file.commit();
    if (!written) {
        *error = QStringLiteral("cannot write the download journal %1: %2").arg(m_path, file.errorString());
        return false;
    }
    return true;
}
