#pragma once

#include "app/WatchFolder.h"
#include "core/ApplicationBundle.h"
#include "tarn-upload/LogFile.h"
#include "tarn-upload/UploadOptions.h"
#include "tarn-upload/UploadReport.h"

#include <QHash>

#include <QObject>
#include <QTemporaryDir>

#include <memory>

class Console;
class SignalWatcher;

// tarn-upload --watch DIR: the uploader's watch folder, whose sender is one
// tarn-upload run (CommandLineUpload) per file, so that a dropped file goes
// through exactly what a file named on the command line goes through. One
// line per file on standard output (a JSON object per line with --json).
// SIGINT or SIGTERM stops it once the file under way has ended.
class CommandLineWatch : public QObject {
    Q_OBJECT

public:
    CommandLineWatch(const UploadOptions& options, const ApplicationBundle& bundle, Console& console,
                     QObject* parent = nullptr);
    ~CommandLineWatch() override;

    // 0 after a clean stop, 1 when the folder cannot be watched, 2 for a
    // session file that cannot be read.
    int exec();

private:
    void send(const QString& path, const QString& metadataFile, const WatchFolder::Finished& finished);
    void tell(const QString& name, WatchFolder::Outcome outcome, const QString& reason, const QString& movedTo);

    const UploadOptions m_options;
    const ApplicationBundle m_bundle;
    Console& m_console;
    SignalWatcher* m_signals = nullptr;
    LogFile m_log;
    QTemporaryDir m_scratch;
    std::unique_ptr<WatchFolder> m_watch;
    // What each file's run reported, by name, until its line is printed.
    QHash<QString, UploadReport::Asset> m_reports;
};
