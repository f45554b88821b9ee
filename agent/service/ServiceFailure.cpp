#include "service/ServiceFailure.h"

#include "core/Localization.h"

#include <QNetworkReply>

namespace {

QString localized(const char* key, const QStringList& values = {})
{
    return filledFormat(tarnLocalizedString(QLatin1String(key)), values);
}

bool isExpiredSessionCode(const QString& code)
{
    return code == QLatin1String("TOKEN_EXPIRED") || code == QLatin1String("INVALID_TOKEN");
}

} // namespace

ServiceFailure ServiceFailure::of(const TARNServiceReply& reply, const QString& host)
{
    ServiceFailure failure;
    const int status = reply.response() ? reply.response()->statusCode : 0;

    if (reply.isRefused()) {
        const QString code = reply.errorCode();
        if (isExpiredSessionCode(code)) {
            failure.m_kind = Kind::SignedOut;
            failure.m_text = localized("ServiceFailureSignedOut");
            return failure;
        }
        failure.m_kind = Kind::ServiceError;
        const QString message = reply.message().trimmed();
        failure.m_text = localized("ServiceFailureRefused", {message.isEmpty() ? code : message});
        return failure;
    }

    if (const std::optional<UrlError>& error = reply.error();
        error && error->domain == QLatin1String("QNetworkReply")) {
        using E = QNetworkReply::NetworkError;
        switch (static_cast<E>(error->code)) {
        case E::HostNotFoundError:
            failure.m_kind = Kind::Unreachable;
            failure.m_text = localized("ServiceFailureHostNotFound", {host});
            return failure;
        case E::ConnectionRefusedError:
            failure.m_kind = Kind::Unreachable;
            failure.m_text = localized("ServiceFailureConnectionRefused", {host});
            return failure;
        case E::TimeoutError:
        case E::OperationCanceledError:
            // A transfer time-out ends the request as cancelled.
            failure.m_kind = Kind::Unreachable;
            failure.m_text = localized("ServiceFailureTimedOut", {host});
            return failure;
        case E::SslHandshakeFailedError:
            failure.m_kind = Kind::TlsRefused;
            failure.m_text = localized("ServiceFailureTlsRefused", {host, error->description});
            return failure;
        default:
            break;
        }
        if (!reply.response()) {
            failure.m_kind = Kind::Unreachable;
            failure.m_text = localized("ServiceFailureUnreachable", {host, error->description});
            return failure;
        }
    }

    if (status >= 400) {
        failure.m_kind = Kind::ServiceError;
        failure.m_httpStatus = status;
        failure.m_text = localized("ServiceFailureHttpStatus", {QString::number(status)});
        return failure;
    }

    if (reply.failed()) {
        failure.m_kind = Kind::ServiceError;
        failure.m_text
            = localized("ServiceFailureUnreadable", {reply.error() ? reply.error()->description : QString()});
    }
    return failure;
}
