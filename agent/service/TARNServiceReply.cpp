#include "service/TARNServiceReply.h"

#include "core/XmlAdditions.h"

const QString TARNServiceReply::errorDomain = QStringLiteral("TARNAgentServiceError");

TARNServiceReply TARNServiceReply::read(const QByteArray& body, const std::optional<UrlResponse>& response,
                                        const std::optional<UrlError>& error)
{
    TARNServiceReply reply;
    reply.m_body = body;
    reply.m_response = response;
    // A transport error wins: the body is kept but not parsed, so its content cannot make the call
    // an answer or a refusal.
    if (error) {
        reply.m_error = error;
    } else if (body.isEmpty()) {
        reply.m_error = UrlError{errorDomain, NoData, QStringLiteral("The service answered without data")};
    } else {
        QString parseError;
        std::unique_ptr<pugi::xml_document> document = tarnXmlDocumentWithContentsOfData(body, &parseError);
        if (document)
            reply.m_document = std::move(document);
        else
            reply.m_error = UrlError{errorDomain, NotXml, parseError};
    }
    return reply;
}

pugi::xml_node TARNServiceReply::root() const
{
    return m_document ? m_document->document_element() : pugi::xml_node();
}

bool TARNServiceReply::isRefused() const
{
    // The empty root of a failed reply tests false, so a failure is not a refusal.
    return root() && qstrcmp(root().name(), "Error") == 0;
}

QString TARNServiceReply::errorCode() const
{
    return isRefused() ? safeStringValueForName(root(), QStringLiteral("ErrorCode")) : QString();
}

QString TARNServiceReply::message() const
{
    return isRefused() ? safeStringValueForName(root(), QStringLiteral("Message")) : QString();
}
