#pragma once

#include "core/TransferHistory.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class Asset;

// What one upload session did with its files, for the summary at its end.
struct UploadSummary {
    struct Failure {
        QString name;
        QString message;
    };

    QStringList uploaded; // file names, in the order they were committed
    QList<Failure> failures; // in the order they failed
    QStringList cancelled;

    bool isEmpty() const { return uploaded.isEmpty() && failures.isEmpty() && cancelled.isEmpty(); }
    // "3 files uploaded"; "2 uploaded, 1 failed" (and "…, 1 cancelled").
    QString headline() const;
    // "name: cause" for each failure, one a line; the uploaded files' names
    // when nothing failed.
    QString details() const;
    // One line: "3 files uploaded", or "2 uploaded, 1 failed: name: cause"
    // (further failures after "; ").
    QString text() const;
};

// The history of one upload session: each file's end (committed, failed with
// its cause, cancelled) goes into the uploader's history file as it comes,
// with its name, kind, receiver, size, time taken and the file it was sent
// from; files the session leaves without an end of their own are recorded
// when it closes. The summary of the whole session is kept for its end.
// The window's logic (UploadProgressWindowController) owns it, so that the
// window and tarn-upload record alike. Main thread only.
class UploadSessionHistory {
public:
    // `historyPath` empty: nothing is written, the summary is still kept.
    // `receiver`: whom the files go to (an organisation, a release).
    UploadSessionHistory(const QString& historyPath, const QString& receiver);

    // The session's files, as they are when it starts (a committed asset's
    // record is deleted at its commit). The clock of the first file starts.
    void begin(const QList<Asset*>& assets);
    // A file's end; one file ends once, later ends of it are ignored. The
    // next file's clock starts.
    void assetEnded(const QString& fileName, TransferHistoryEntry::Outcome outcome, const QString& message);
    // The session closed: each file without an end is recorded with
    // `outcome` and `message` (cancelled, or failed with the session's
    // cause).
    void endSession(TransferHistoryEntry::Outcome outcome, const QString& message);

    const UploadSummary& summary() const { return m_summary; }
    bool hasEnded(const QString& fileName) const;

private:
    struct File {
        QString name;
        QString kind;
        QString source;
        qint64 bytes = 0;
        bool ended = false;
    };

    void record(File& file, TransferHistoryEntry::Outcome outcome, const QString& message);

    QString m_path;
    QString m_receiver;
    QList<File> m_files;
    QElapsedTimer m_clock;
    UploadSummary m_summary;
};
