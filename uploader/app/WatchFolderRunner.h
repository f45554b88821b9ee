#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class Defaults;

// The watch folder as the window application runs it: `tarn-upload --watch`
// as a child process (an argument list, never a shell), so that a dropped
// file goes through the very run the command line gives it, and the window's
// own catalogue, sheets and busy state are left to the user. Its JSON lines
// become a status text. The child keeps its caches apart from the window's
// (the window's start empties its own caches folder, and the child's would
// empty the window's copies), and asks the agent for the credentials as
// tarn-upload does.
//
// Lives on the main thread.
class WatchFolderRunner : public QObject {
    Q_OBJECT

public:
    // `program` is tarn-upload's path.
    explicit WatchFolderRunner(const QString& program, QObject* parent = nullptr);
    ~WatchFolderRunner() override;

    // Where tarn-upload is for a program in `applicationFolder`: beside it,
    // else the build tree's, else on the PATH; TARN_UPLOAD_PROGRAM names
    // another.
    static QString findProgram(const QString& applicationFolder);

    // Arguments put before the run's own (a test's --session and --host).
    void setExtraArguments(const QStringList& arguments) { m_extraArguments = arguments; }
    void setSettleSeconds(double seconds) { m_settleSeconds = seconds; }

    // Starts watching `folder` (stopping a watch of another first).
    void start(const QString& folder);
    // SIGTERM: the child stops once the file under way has ended.
    void stop();
    // Starts or stops as the user's settings say ("TARNWatchFolder",
    // "TARNWatchFolderEnabled").
    void applySettings(const Defaults& defaults);

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    const QString& folder() const { return m_folder; }
    const QString& statusText() const { return m_status; }
    int sentCount() const { return m_sent; }
    int failedCount() const { return m_failed; }

signals:
    void statusChanged(const QString& text);
    // One file ended: "sent" or "failed", with the reason.
    void fileFinished(const QString& name, const QString& outcome, const QString& reason);

private:
    void readLines();
    void ended(int exitCode, QProcess::ExitStatus status);
    void setStatus(const QString& text);

    const QString m_program;
    QProcess m_process;
    QString m_folder;
    QString m_pendingFolder; // to start once the running watch has stopped
    QStringList m_extraArguments;
    double m_settleSeconds = 10;
    QString m_status;
    QByteArray m_errors;
    int m_sent = 0;
    int m_failed = 0;
};
