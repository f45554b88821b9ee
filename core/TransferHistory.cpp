#include "core/TransferHistory.h"

#include "core/Logging.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <algorithm>

namespace {

// Far above what the bound lets the file grow to; a larger file is not ours.
constexpr qint64 maximumFileBytes = 16 * 1024 * 1024;

QString outcomeName(TransferHistoryEntry::Outcome outcome)
{
    switch (outcome) {
    case TransferHistoryEntry::Outcome::Completed:
        return QStringLiteral("completed");
    case TransferHistoryEntry::Outcome::Cancelled:
        return QStringLiteral("cancelled");
    case TransferHistoryEntry::Outcome::Failed:
        break;
    }
    return QStringLiteral("failed");
}

TransferHistoryEntry::Outcome outcomeNamed(const QString& name)
{
    if (name == QLatin1String("completed"))
        return TransferHistoryEntry::Outcome::Completed;
    if (name == QLatin1String("cancelled"))
        return TransferHistoryEntry::Outcome::Cancelled;
    return TransferHistoryEntry::Outcome::Failed;
}

} // namespace

QJsonObject TransferHistoryEntry::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("kind"), kind);
    object.insert(QStringLiteral("from"), from);
    // Only an upload has a receiver; a download's entry stays as it was.
    if (!to.isEmpty())
        object.insert(QStringLiteral("to"), to);
    object.insert(QStringLiteral("ended"), ended.toUTC().toString(Qt::ISODateWithMs));
    object.insert(QStringLiteral("path"), path);
    object.insert(QStringLiteral("outcome"), outcomeName(outcome));
    object.insert(QStringLiteral("message"), message);
    object.insert(QStringLiteral("bytes"), bytes);
    object.insert(QStringLiteral("seconds"), seconds);
    return object;
}

bool TransferHistoryEntry::fromJson(const QJsonObject& object, TransferHistoryEntry* entry)
{
    TransferHistoryEntry read;
    read.name = object.value(QStringLiteral("name")).toString();
    read.ended = QDateTime::fromString(object.value(QStringLiteral("ended")).toString(), Qt::ISODateWithMs);
    if (read.name.isEmpty() || !read.ended.isValid())
        return false;
    read.ended = read.ended.toUTC();
    read.kind = object.value(QStringLiteral("kind")).toString();
    read.from = object.value(QStringLiteral("from")).toString();
    read.to = object.value(QStringLiteral("to")).toString();
    read.path = object.value(QStringLiteral("path")).toString();
    read.outcome = outcomeNamed(object.value(QStringLiteral("outcome")).toString());
    read.message = object.value(QStringLiteral("message")).toString();
    read.bytes = std::max<qint64>(0, object.value(QStringLiteral("bytes")).toInteger());
    read.seconds = std::max(0.0, object.value(QStringLiteral("seconds")).toDouble());
    *entry = read;
    return true;
}

TransferHistory::TransferHistory(const QString& path)
    : m_path(path)
{
}

bool TransferHistory::load(QString* setAside)
{
    m_entries.clear();
    QFile file(m_path);
    if (!file.exists())
        return true;
    QJsonParseError parseError{};
    QJsonDocument document;
    if (file.open(QIODevice::ReadOnly) && file.size() <= maximumFileBytes)
        document = QJsonDocument::fromJson(file.readAll(), &parseError);
    file.close();
    const QJsonArray array = document.object().value(QStringLiteral("entries")).toArray();
    if (document.isObject() && document.object().value(QStringLiteral("entries")).isArray()) {
        for (const QJsonValue& value : array) {
            TransferHistoryEntry entry;
            // One entry the program cannot read costs that entry, not the rest.
            if (value.isObject() && TransferHistoryEntry::fromJson(value.toObject(), &entry))
                m_entries.push_back(entry);
        }
        std::stable_sort(
            m_entries.begin(), m_entries.end(),
            [](const TransferHistoryEntry& a, const TransferHistoryEntry& b) { return a.ended < b.ended; });
        return true;
    }
    // Kept for whoever wants to look at it; an earlier damaged copy gives way.
    const QString aside = m_path + QStringLiteral(".damaged");
    QFile::remove(aside);
    if (QFile::rename(m_path, aside)) {
        tarnLog("The transfer history %s could not be read; it is kept as %s", qUtf8Printable(m_path),
                qUtf8Printable(aside));
        if (setAside)
            *setAside = aside;
    } else {
        tarnLog("The transfer history %s could not be read nor set aside", qUtf8Printable(m_path));
    }
    return false;
}

void TransferHistory::trim(const QDateTime& now)
{
    const QDateTime oldest = now.addDays(-maximumAgeDays);
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [&](const TransferHistoryEntry& entry) { return entry.ended < oldest; }),
                    m_entries.end());
    if (m_entries.size() > maximumEntries)
        m_entries.erase(m_entries.begin(), m_entries.begin() + (m_entries.size() - maximumEntries));
}

bool TransferHistory::record(const TransferHistoryEntry& entry, QString* error, const QDateTime& now)
{
    load();
    m_entries.push_back(entry);
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const TransferHistoryEntry& a, const TransferHistoryEntry& b) { return a.ended < b.ended; });
    trim(now);
    QJsonArray array;
    for (const TransferHistoryEntry& kept : m_entries)
        array.append(kept.toJson());
    QJsonObject root;
    root.insert(QStringLiteral("entries"), array);
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson(QJsonDocument::Indented)) < 0
        || !file.commit()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(m_path, file.errorString());
        return false;
    }
    return true;
}
