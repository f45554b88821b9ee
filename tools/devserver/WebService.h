#pragma once

#include "devserver/FaultSwitches.h"
#include "devserver/Outbox.h"
#include "devserver/ServiceEndpoints.h"

#include <QAbstractHttpServer>
#include <QHash>

#include <functional>
#include <optional>

class DevServerState;
struct DevServerUser;

// The service's web side: the agent and uploader web services, the login,
// landing, help and QA report pages, the assets' pictures, the file URLs of
// the deliveries, and the stand-in's own control endpoints under
// "/devserver/" (answered only to clients on this machine).
class WebService : public QAbstractHttpServer {
    Q_OBJECT

public:
    WebService(DevServerState& state, Outbox& outbox, FaultSwitches& faults, const ServiceEndpoints& endpoints,
               QObject* parent = nullptr);

    // The last delivery offered to `token`, for a socket request that names
    // no file the outbox knows.
    QString lastOfferedTo(const QString& token) const { return m_lastOffered.value(token); }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Reply {
        int status = 200;
        QByteArray contentType = "text/xml; charset=utf-8";
        QByteArray body;
    };

    // Answers `request` with `reply`, unless a fault switched on for
    // `target` holds the answer back or replaces it with an error.
    void send(const QHttpServerRequest& request, QTcpSocket* socket, const QString& target, Reply reply);
    // As `send`, with the answer `answer` makes; an answer replaced by an
    // error is never made, so that the operation it stands for changes
    // nothing. Returns the error status answered instead, or 0.
    int respond(const QHttpServerRequest& request, QTcpSocket* socket, const QString& target,
                const std::function<Reply()>& answer);
    // Journals a web-service call that was answered with the HTTP error
    // `status` instead of being carried out.
    void recordError(const QString& journal, const QString& operation, const QHash<QString, QString>& form, int status);

    Reply loginPage(const QHttpServerRequest& request);
    Reply forgottenPasswordPage() const;
    Reply landingPage(const QHttpServerRequest& request) const;
    Reply helpPage() const;
    Reply qaReportPage(const QHttpServerRequest& request) const;
    // The picture "<state>/images/<name>", an asset's primary graphic.
    Reply image(const QHttpServerRequest& request, const QString& name) const;
    // The "Error" answer for a token that is not signed in or has expired;
    // nothing, with `user` set, for a valid one.
    std::optional<Reply> refusalForToken(const QString& token, const DevServerUser** user) const;
    // Ends the session of `token` when a fault is switched on for
    // `operation`, so that the call is refused as an expired one.
    void expireIfSwitchedOn(const QString& operation, const QString& token);
    Reply configuration(const QString& token);
    Reply agentService(const QString& operation, const QHash<QString, QString>& form);
    Reply downloadService(const QString& operation, const QHash<QString, QString>& form);
    Reply control(const QHttpServerRequest& request, const QString& path);
    bool serveFile(const QHttpServerRequest& request, QTcpSocket* socket, const QString& path);

    const ServiceEndpoints& m_endpoints;
    DevServerState& m_state;
    Outbox& m_outbox;
    FaultSwitches& m_faults;
    QHash<QString, QString> m_lastOffered; // agent token -> media value identifier
    QHash<QString, QString> m_tickets; // file URL ticket -> media value identifier
};
