#pragma once

#include <QFileSystemWatcher>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// A folder whose new files go to the service on their own. A file that
// appears in it and has stopped growing (its size and modification time
// unchanged for the settle time) is handed to the sender, which imports,
// checks and uploads it with the folder's metadata defaults; a sent file then
// moves to "sent/", a refused or failed one to "failed/" with "NAME.txt"
// beside it saying why. Files whose names start with "." or end with ".part"
// are still being written or are not deliveries, and the folders "sent" and
// "failed" are the watcher's own: all are left alone. A symbolic link is
// followed only to a regular file; the link itself is what moves, so nothing
// outside the folder is touched.
//
// A journal (JSON, replaced atomically at every step) keeps what was handed
// on, committed and is still to be moved, so that after a kill at any point
// the next start neither sends a file twice nor loses one: a committed file
// whose move did not happen is moved, a file handed on and not finished is
// handed on again (the uploader's own resume record makes that a resume).
//
// Lives on the main thread; one file is under way at a time.
class WatchFolder : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        Sent, // committed by the service
        Failed, // refused or failed: it goes to failed/ with the reason
        Unfinished // interrupted: handed on again at the next start
    };
    // Reports how the file ended, once; `reason` says why it failed.
    using Finished = std::function<void(Outcome outcome, const QString& reason)>;
    // Imports, checks and uploads `path` (in the folder, possibly a link to
    // a regular file) with the metadata defaults in `metadataFile` (empty
    // when the folder has none). May call `finished` before it returns or
    // later, from the event loop; `finished` may be called while the sender
    // still holds the file, before it cleans up, so that a commit is in the
    // journal before anything else forgets it.
    using Sender = std::function<void(const QString& path, const QString& metadataFile, const Finished& finished)>;

    // The folder's metadata defaults: a JSON object or a property list of
    // the keys tarn-upload's --metadata file gives one file ("artist",
    // "album", "genre", ...), applied to every file of the folder.
    static const QString metadataFileName;
    static const QString sentFolderName;
    static const QString failedFolderName;
    static constexpr int defaultSettleMilliseconds = 10 * 1000;

    // The journal of `folder` in the uploader's state folder (one per
    // watched folder).
    static QString defaultJournalPath(const QString& folder);

    WatchFolder(const QString& folder, const QString& journalPath, Sender sender, QObject* parent = nullptr);
    ~WatchFolder() override;

    void setSettleMilliseconds(int milliseconds);
    int settleMilliseconds() const { return m_settleMilliseconds; }
    const QString& folder() const { return m_folder; }

    // Makes sent/ and failed/, finishes what the journal says was left half
    // done, and starts watching. False, with `error` set, when the folder
    // cannot be used or the journal cannot be read or written.
    bool start(QString* error);
    // Stops once the file under way (if any) has ended; stopped() follows.
    void stop();
    bool isRunning() const { return m_running; }
    bool isBusy() const { return !m_current.isEmpty(); }
    // What it is doing, in a few words, for a status line.
    QString statusText() const;

signals:
    void fileHandedOn(const QString& name);
    // `movedTo` is where the file went (its path in sent/ or failed/).
    void fileFinished(const QString& name, WatchFolder::Outcome outcome, const QString& reason, const QString& movedTo);
    void statusChanged(const QString& text);
    void stopped();

private:
    struct Candidate {
        qint64 size = -1;
        qint64 modified = 0;
        qint64 stableSince = 0; // ms since epoch, when size and time last changed
    };

    void scan();
    void handOnNext();
    void finish(const QString& name, Outcome outcome, const QString& reason);
    // Carries out what the journal says is decided for `name` and not yet
    // done (a move to sent/ or failed/); false when the journal cannot be
    // written.
    bool settle(const QString& name);
    void recover();
    bool isIgnored(const QString& name) const;
    // Why the entry `name` is not a file the sender may have; empty when it is.
    QString refusal(const QString& name) const;
    QString moveInto(const QString& name, const QString& subfolder, QString* error) const;
    bool writeJournal(QString* error = nullptr);
    void setStatus(const QString& text);
    void endIfStopping();

    const QString m_folder;
    const QString m_journalPath;
    const Sender m_sender;
    int m_settleMilliseconds = defaultSettleMilliseconds;
    QFileSystemWatcher m_watcher;
    QTimer m_poll;
    QHash<QString, Candidate> m_candidates;
    // By file name: {"state": "handed"|"committed"|"failed", "reason", "device", "inode"}.
    QJsonObject m_journal;
    QString m_current;
    QString m_lastMoved; // where settle() put the file
    QString m_status;
    bool m_running = false;
    bool m_stopping = false;
};
