#pragma once

#include "service/TARNServiceReply.h"

#include <QString>

// Why a call to the web service did not give its answer, in words a user can
// act on: the service could not be reached, the secure connection was
// refused, the service failed or refused the call, or the session is over.
// Built from a reply alone, so the engine and every front end show the same
// cause.
class ServiceFailure {
public:
    enum class Kind {
        // The call was answered.
        None,
        // No connection: the host name was not found, the connection was
        // refused or broken, or the service did not answer in time.
        Unreachable,
        // The TLS handshake failed or the certificate did not verify.
        TlsRefused,
        // The service answered with an HTTP error status, an "Error" reply
        // other than an ended session, or data that could not be read.
        ServiceError,
        // The service no longer knows the agent token ("TOKEN_EXPIRED",
        // "INVALID_TOKEN").
        SignedOut,
    };

    // The cause of `reply`'s failure; Kind::None for an answer. `host` is the
    // service host the call went to, named in the texts of a failed connection.
    static ServiceFailure of(const TARNServiceReply& reply, const QString& host);

    Kind kind() const { return m_kind; }
    bool isFailure() const { return m_kind != Kind::None; }
    // The HTTP status of a service error answered with one; 0 otherwise.
    int httpStatus() const { return m_httpStatus; }
    // One sentence for the user; empty for Kind::None.
    const QString& text() const { return m_text; }

private:
    Kind m_kind = Kind::None;
    int m_httpStatus = 0;
    QString m_text;
};
