#pragma once

#include "devserver/DevServerState.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>

// One file of the outbox as the agents are offered it. Its sidecar
// "<file>.download.xml", when there is one, is the "Download" answer to send,
// with any of its asset's fields left out filled in here; without one the
// asset's kind comes from the file and its title from the name. The sidecar's
// root may carry the attributes encrypted="true" (deliver the file encrypted)
// and url="tarn", "limelight" or "plain" (which URL element to send, and
// "plain" for a URL without a query); ranges="ignore" or "fromStart" and
// redirects="N", redirectTo="URL" change how its file URL answers.
struct Delivery {
    QString fileName; // in the outbox
    QString mediaId;
    QString mediaValueId;
    QString releaseId;
    bool encrypted = false;
    QString urlStyle;
    // How its file URL answers a range request: "honour" (the default),
    // "ignore" (the whole file, as a server without ranges does) or
    // "fromStart" (a part from byte 0, whatever part was asked for).
    QString rangeStyle;
    // Its file URL first redirects `redirectHops` times to itself, then to
    // `redirectTo` when that is set, and only then serves the file.
    int redirectHops = 0;
    QString redirectTo;
    // What goes over the wire: the file itself, or its encrypted copy named
    // "<file>.tarn".
    QString deliveredName;
    QString deliveredPath;
    qint64 deliveredSize = 0;
    QString md5;
    // The "Download" document, without its URL (see Outbox::downloadXml).
    QByteArray downloadTemplate;
};

// The deliveries waiting in the outbox folder, offered one per poll in the
// order of their names. A delivery leaves the outbox only when an agent
// reports it completed; one reported failed or cancelled is held back for a
// while. Lives on the main thread.
class Outbox {
public:
    explicit Outbox(DevServerState& state);

    // The first waiting delivery, hashed and, when marked so, encrypted (both
    // done once and kept while the file is unchanged). Nothing when none
    // waits; `error` gathers a line for each delivery passed over because it
    // could not be prepared.
    std::optional<Delivery> next(QString* error);

    // A waiting delivery by its identifier or by the name it goes by on the
    // wire (as sent, or percent-encoded as in its URL).
    std::optional<Delivery> byMediaValueId(const QString& mediaValueId, QString* error,
                                           bool includingDelivered = false);
    std::optional<Delivery> byDeliveredName(const QString& name, QString* error);

    // The "Download" answer for `delivery`, its file at `fileUrl`; with
    // `wrongMD5` its "CRCCheck" is not the MD5 of the file served.
    QByteArray downloadXml(const Delivery& delivery, const QString& fileUrl, bool wrongMD5 = false) const;
    // The asset's description document for the sidecar requests.
    QByteArray assetXml(const Delivery& delivery, bool flipFactory) const;

    // Moves the delivery and its sidecar to "delivered/".
    void markCompleted(const Delivery& delivery);
    // Keeps the delivery from being offered for the configured time.
    void holdBack(const Delivery& delivery);

private:
    QStringList waitingFiles() const;
    std::optional<Delivery> prepare(const QString& fileName, QString* error, const QString& folder = "outbox");

    struct Prepared {
        qint64 size = 0;
        QDateTime modified;
        bool encrypted = false;
        QString deliveredPath;
        qint64 deliveredSize = 0;
        QString md5;
    };

    DevServerState& m_state;
    QHash<QString, Prepared> m_prepared;
    QHash<QString, QDateTime> m_heldUntil;
};
