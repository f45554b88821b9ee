#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <pugixml.hpp>

#include <optional>

class MediaAsset;

// What the download engine has done with each delivery it has in hand, kept
// in one small file of its private state folder so that a kill at any point
// leaves either the delivery in its folder and the service told, or the work
// to finish at the next start. Written whole and atomically at every change
// (a kill leaves the old file or the new one, never half of either), bounded
// in size and in entries, and checked when read: a file that fails the
// checks is set aside and the journal starts empty, so a damaged one can
// neither crash the engine nor send a file anywhere. Without a path it lives
// in memory only. Lives on, and is called from, the main thread.
class DownloadJournal {
public:
    enum class State {
        // The whole file is in the partial folder and passed its checks; the
        // local steps (decryption, tags, filing) are still to come.
        Downloaded,
        // The file is being put into its folder under the copy number kept.
        Filing,
        // The file and its sidecar are in their folder; the service has not
        // confirmed "DownloadAsset_Completed".
        Filed,
        // The service confirmed it. Kept for a while, so that the same
        // delivery offered again is known.
        Completed,
    };

    struct Entry {
        QString key; // keyFor the asset
        State state = State::Downloaded;
        // The service's description of the asset (a "Download" element with
        // the asset and its release), read again as a poll's reply is.
        QByteArray descriptor;
        bool isAdvertising = false;
        int copyNumber = 1;
        // Where the file was filed (Filed and Completed); empty when it went
        // to the media library and was put away.
        QString finalPath;
        // The service answered "DownloadAsset_Completed" with a failure or a
        // refusal: it is sent again at the next start or sign-in.
        bool completionRefused = false;
        QDateTime updated;
    };

    static constexpr qint64 maxFileBytes = 8 << 20;
    static constexpr qint64 maxDescriptorBytes = 1 << 20;
    static constexpr int maxEntries = 500;
    static constexpr int maxCopyNumber = 1000;
    // Entries of filed deliveries (confirmed or not) older than this are
    // forgotten.
    static constexpr int keepCompletedDays = 90;

    // The identity of a delivery: the same asset offered again has the same
    // key, another asset (or the same one with other bytes) another. 32
    // lower-case hexadecimal digits, so that it is a plain file name.
    static QString keyFor(const MediaAsset& asset);
    // The descriptor kept for `root`, a poll's "Download" reply: its first
    // asset element and its last "Release" (all the record reads of it).
    static QByteArray descriptorFor(const pugi::xml_node& root);

    DownloadJournal() = default;

    // Reads the journal at `path` and keeps it there from now on. A file
    // that is missing starts an empty journal; one that is too large, no
    // journal or holds an entry that fails its checks is renamed to
    // "<path>.unreadable" (replacing an older one) and the journal starts
    // empty; `problem` then says why. False only when the file cannot even
    // be set aside.
    bool open(const QString& path, QString* problem);
    const QString& path() const { return m_path; }

    std::optional<Entry> entry(const QString& key) const;
    const QList<Entry>& entries() const { return m_entries; }

    // Adds or replaces the entry of `entry.key` and writes the journal;
    // false with `error` set when it cannot be written (nothing changes
    // then) or the journal is full of unfinished work. Past maxEntries the
    // oldest entries of filed deliveries are forgotten, never unfinished
    // ones.
    bool put(Entry entry, QString* error);
    bool remove(const QString& key, QString* error);

    static QString stateName(State state);

private:
    bool write(const QList<Entry>& entries, QString* error) const;
    static QList<Entry> pruned(QList<Entry> entries);

    QString m_path;
    QList<Entry> m_entries;
};
