#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

// One transfer's end, as the history keeps it: what it was, from whom (a
// download) or to whom (an upload), when it ended, where it was filed (or
// sent from) and how it went.
struct TransferHistoryEntry {
    // Cancelled: the user (or the agent's quit) stopped it. Written as
    // "completed", "failed" and "cancelled"; an outcome a program does not
    // know reads as Failed.
    enum class Outcome { Completed, Failed, Cancelled };

    QString name; // the file's name
    QString kind; // "Audio", "Video", "Image" or "Document"
    QString from; // a download: "artist / release", the artist alone, or the service
    QString to; // an upload: the organisation, the release, or the service; empty for a download
    QDateTime ended; // UTC
    QString path; // where the file was filed (a download) or sent from (an upload); may be empty
    Outcome outcome = Outcome::Failed;
    QString message; // why it failed or was cancelled; empty when it completed
    qint64 bytes = 0;
    double seconds = 0; // the transfer's time, from its start to its end

    QJsonObject toJson() const;
    // False when `object` lacks a name or a valid end time.
    static bool fromJson(const QJsonObject& object, TransferHistoryEntry* entry);
};

// The transfers of the last weeks, kept in one JSON file ("history.json" in a
// program's state folder) so that a user can find what arrived and where it
// went. Bounded: at most `maximumEntries` entries and none older than
// `maximumAgeDays` days, whichever keeps fewer. Written whole through a
// QSaveFile, so that a kill leaves the old file or the new one, never half of
// one. A file that cannot be read as a history is set aside (renamed with a
// ".damaged" ending) and a new one begun, so that a damaged file never stops
// the program or hides what follows. Not shared between threads; two
// processes writing one file at once keep the later one's view.
class TransferHistory {
public:
    static constexpr int maximumEntries = 1000;
    static constexpr int maximumAgeDays = 90;

    explicit TransferHistory(const QString& path);

    const QString& path() const { return m_path; }

    // Reads the file; an absent file is an empty history. A damaged one is
    // set aside (its new name in `setAside`) and read as empty; false then.
    bool load(QString* setAside = nullptr);
    // The entries read or recorded, oldest first.
    const QList<TransferHistoryEntry>& entries() const { return m_entries; }

    // Reads the file again (another process may have added to it), adds
    // `entry`, drops what falls outside the bound at `now` and writes the
    // file; false, with `error` set, when it cannot be written.
    bool record(const TransferHistoryEntry& entry, QString* error = nullptr,
                const QDateTime& now = QDateTime::currentDateTimeUtc());

private:
    void trim(const QDateTime& now);

    QString m_path;
    QList<TransferHistoryEntry> m_entries;
};
