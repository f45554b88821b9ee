#pragma once

#include "core/UrlError.h"
#include "core/UrlResponse.h"

#include <QByteArray>
#include <QString>

#include <pugixml.hpp>

#include <memory>
#include <optional>

// One reply of the agent's web service, read the way every caller reads it:
// a transport failure, no data or data that is no XML is a failed call; a
// document whose root is "Error" is a call the service refused; any other
// root is the answer. The service reports refusals in the body, whatever the
// HTTP status, so a refusal is never a transport failure.
class TARNServiceReply {
public:
    // The domain of the failures found in the data rather than by the
    // transport (those keep the transport's domain).
    static const QString errorDomain;
    enum ErrorCode { NoData = 1, NotXml = 2 };

    static TARNServiceReply read(const QByteArray& body, const std::optional<UrlResponse>& response,
                                 const std::optional<UrlError>& error);

    // The data as it came, null when the transport failed.
    const QByteArray& body() const { return m_body; }
    const std::optional<UrlResponse>& response() const { return m_response; }
    // Set exactly when the call failed.
    const std::optional<UrlError>& error() const { return m_error; }

    bool failed() const { return !m_document; }
    // The parsed reply, shared by the copies of this reply; null when failed.
    const std::shared_ptr<pugi::xml_document>& document() const { return m_document; }
    // The document's root element; an empty node when failed.
    pugi::xml_node root() const;
    // True when the root element is "Error".
    bool isRefused() const;
    // "ErrorCode" and "Message" of a refusal; null texts otherwise.
    QString errorCode() const;
    QString message() const;

private:
    QByteArray m_body;
    std::optional<UrlResponse> m_response;
    std::optional<UrlError> m_error;
    std::shared_ptr<pugi::xml_document> m_document;
};
