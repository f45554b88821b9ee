#pragma once

#include "core/ApplicationBundle.h"
#include "core/BackgroundExecution.h"
#include "service/TARNAgentOperation.h"
#include "service/TARNServiceReply.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <pugixml.hpp>

#include <functional>
#include <memory>

class Defaults;

// The agent's side of the web service: where an operation goes, the identity
// block and form body it carries, and sending it synchronously or not. The
// scheme and host are read from the defaults for every request, so a change
// reaches the next call without a restart. Lives on, and is called from, the
// main thread.
class TARNAgentServiceClient : public QObject {
    Q_OBJECT

public:
    // The user default naming the host whose lookup tells whether the network
    // is usable; the service host ("tarnHost") when it is not set, so that a
    // station on a closed network without public names still polls.
    static const QString reachabilityHostKey;

    TARNAgentServiceClient(Defaults& defaults, ApplicationBundle bundle, QObject* parent = nullptr);

    // Identity

    // The agent token: a lower-case UUID text made on first use and kept
    // until clearSessionId (logoff); the next use then makes a new one.
    QString sessionId();
    void clearSessionId();
    // Takes `agentToken`, one already tied to a user elsewhere (a command
    // line given a token), as the agent token from now on.
    void setSessionId(const QString& agentToken) { m_sessionId = agentToken; }

    // The session dictionary the identity block draws on ("contactListId",
    // "limelightLocationID"); empty before a login.
    const QVariantMap& loginInfo() const { return m_loginInfo; }
    void setLoginInfo(const QVariantMap& loginInfo);

    // The agent's information file and resources.
    const ApplicationBundle& bundle() const { return m_bundle; }

    // "<CFBundleShortVersionString>.<CFBundleVersion>.0" from the information file.
    QString versionString() const;

    // The identity block heading every form body, rebuilt at each call so it
    // carries the current token and session: compact XML, root "ContactSchema".
    QString contactInfoXML();

    // Building requests

    // The scheme ("useHttps"), "://", the host ("tarnHost", which may carry
    // a port) and `pathWithQuery` as given.
    QUrl urlForPath(const QString& pathWithQuery) const;

    // A POST of `content` (when not null) as a form body, without headers of
    // its own and with the platform's time-out unless setTimeoutInterval
    // chose one. A reply longer than "maximumServiceReplySize" fails it
    // (ServiceSettings::maximumReplyBytes).
    UrlRequest requestWithURLString(const QString& pathWithQuery, const QString& content = QString()) const;

    // "contactInfoXML=<block>" (for the operations that carry it) followed by
    // "&<field>=<value>" for each of the operation's fields in order. Every
    // value is percent-encoded for a form body, the identity block's XML
    // included; a field missing from `values` is sent empty, "schemaID" is
    // always "1". Null for an operation without a body.
    QString formBodyForOperation(TARNAgentOperation operation, const QHash<QString, QString>& values = {});

    // requestWithURLString for the operation's path and form body.
    UrlRequest requestForOperation(TARNAgentOperation operation, const QHash<QString, QString>& values = {});

    // Sending

    // Sends the request and blocks until the reply: the parsed document,
    // also when the service refused the call (root "Error"), or null with
    // `error` set when the transport failed or the data was empty or no XML.
    std::shared_ptr<pugi::xml_document> webRequestWithUrlString(const QString& pathWithQuery, const QString& content,
                                                                UrlError* error = nullptr) const;

    // Sends the operation from a background thread; `completion` receives the
    // reply on the calling thread, whose event loop must run. The completion
    // does not depend on this object staying alive.
    void sendOperation(TARNAgentOperation operation, const QHash<QString, QString>& values,
                       std::function<void(const TARNServiceReply& reply)> completion);

    // The host whose lookup tells whether the network is usable.
    QString reachabilityHost() const;
    // Whether the network is usable: reachabilityHost resolves. Blocks for
    // the lookup.
    bool isNetworkAvailable() const;
    // The same without blocking: `done` receives the answer on `context`'s
    // thread once the lookup has ended.
    void checkNetworkAvailable(QObject* context, std::function<void(bool available)> done) const;

    // The transfer time-out of the requests built from now on, in seconds; 0
    // (the initial value) leaves the platform's default of 60 seconds.
    void setTimeoutInterval(double seconds) { m_timeoutSeconds = seconds; }
    double timeoutInterval() const { return m_timeoutSeconds; }

private:
    Defaults& m_defaults;
    const ApplicationBundle m_bundle;
    QString m_sessionId;
    QVariantMap m_loginInfo;
    double m_timeoutSeconds = 0;
};
