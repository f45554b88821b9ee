#pragma once

#include <QJsonObject>
#include <QString>

// The faults a test can switch on while the stand-in runs, by name, from the
// command line ("--fault NAME=VALUE") or the control endpoint. Every fault
// applies a given number of times ("...Times", 1 unless set; -1 for every
// time) and then switches itself off. Lives on the main thread.
class FaultSwitches {
public:
    // Sets one switch; false with `error` set for an unknown name or a value
    // that is not of its kind.
    bool set(const QString& name, const QString& value, QString* error);
    void clear();
    QJsonObject toJson() const;

    // The socket download server: reset a connection after this many bytes
    // of the file; -1 when the fault is off.
    qint64 takeDownloadDrop();
    // The upload data port: reset a connection after this many bytes
    // received; -1 when the fault is off.
    qint64 takeUploadDrop();
    // The protocol error code to answer to `command` of the upload control
    // port, or 0.
    int takeUploadError(const QString& command);
    // How long to hold back the answer to `target` (a web-service operation,
    // a page name or an upload command), in milliseconds, or 0.
    int takeDelay(const QString& target);
    // The HTTP error status to answer `target` (a web-service operation, a
    // page name or "files") with instead of its answer, or 0.
    int takeError(const QString& target);
    // Whether the next answer that carries an MD5 (an upload's verification,
    // a delivery's offer) carries a wrong one.
    bool takeCorruptMD5();
    // Whether the next data port is announced but not listened on.
    bool takeRefuseDataPort();
    // Whether the next upload command is left unanswered, its control
    // connection closed without a data port.
    bool takeNoDataPort();
    // Whether the session of the token that calls `operation` (a web-service
    // operation) ends with this call.
    bool takeExpireToken(const QString& operation);
    // A file URL's answer: end it after this many bytes of its body; -1 when
    // the fault is off.
    qint64 takeFileTruncation();
    // The Aspera server: reset a transfer's connection after this many bytes
    // received; -1 when the fault is off.
    qint64 takeAsperaDrop();
    // Whether the next Aspera login is refused (the passphrase is not taken).
    bool takeAsperaRefuseLogin();
    // Whether the next Aspera transfer stops moving (its connection held
    // open, nothing passed on).
    bool takeAsperaStall();

private:
    struct Switch {
        qint64 value = 0;
        int times = 0;
        bool take();
    };

    Switch m_downloadDrop;
    Switch m_uploadDrop;
    Switch m_uploadError;
    QString m_uploadErrorCommand;
    Switch m_delay;
    QString m_delayTarget;
    Switch m_error;
    QString m_errorTarget;
    Switch m_corruptMD5;
    Switch m_refuseDataPort;
    Switch m_noDataPort;
    Switch m_expireToken;
    QString m_expireTokenTarget;
    Switch m_truncateFile;
    Switch m_asperaDrop;
    Switch m_asperaRefuseLogin;
    Switch m_asperaStall;
};
