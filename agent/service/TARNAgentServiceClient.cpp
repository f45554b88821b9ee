#include "service/TARNAgentServiceClient.h"

#include "core/Defaults.h"
#include "core/FileUtilities.h"
#include "core/ServiceSettings.h"
#include "core/SettingsKeys.h"
#include "core/StringAdditions.h"

#include <QHostInfo>
#include <QTimer>
#include <QUrl>

#include <sstream>

const QString TARNAgentServiceClient::reachabilityHostKey = SettingsKeys::networkReachabilityHost;

TARNAgentServiceClient::TARNAgentServiceClient(Defaults& defaults, ApplicationBundle bundle, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_bundle(std::move(bundle))
{
}

QString TARNAgentServiceClient::sessionId()
{
    // An empty token counts as none, so setSessionId with an empty text also leads to a new one
    // here.
    if (m_sessionId.isEmpty())
        m_sessionId = FileUtilities::uniqueString();
    return m_sessionId;
}

void TARNAgentServiceClient::clearSessionId()
{
    // The login dictionary stays as it is: its contact and location go on appearing in identity
    // blocks until setLoginInfo replaces them.
    m_sessionId.clear();
}

void TARNAgentServiceClient::setLoginInfo(const QVariantMap& loginInfo)
{
    m_loginInfo = loginInfo;
}

QString TARNAgentServiceClient::versionString() const
{
    return QStringLiteral("%1.%2.0").arg(
        m_bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString")).toString(),
        m_bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion")).toString());
}

QString TARNAgentServiceClient::contactInfoXML()
{
    // An absent location gives an empty element, while a present one is normalised to a whole
    // number: "42" stays "42", and text that is no number becomes "0".
    const QVariant locationId = m_loginInfo.value(QStringLiteral("limelightLocationID"));
    const std::pair<const char*, QString> children[] = {
        {"SchemaVersion", QStringLiteral("1")},
        {"AgentVersion", versionString()},
        {"AgentType", QStringLiteral("1")},
        {"AgentTokenID", sessionId()},
        {"ContactListID", m_loginInfo.value(QStringLiteral("contactListId")).toString()},
        {"LimelightLocationID", locationId.isValid() ? QString::number(locationId.toLongLong()) : QString()},
    };

    pugi::xml_document document;
    pugi::xml_node root = document.append_child("ContactSchema");
    // pugixml copies the text, so the temporary UTF-8 buffer need not outlive this statement. It
    // also escapes "&" and "<" on saving; the percent-encoding in formBodyForOperation is a second
    // layer on top.
    for (const auto& [name, value] : children)
        root.append_child(name).text().set(value.toUtf8().constData());

    // An empty value is written as an opening and a closing tag, the form the
    // service has always received.
    std::ostringstream stream;
    document.save(stream, "", pugi::format_raw | pugi::format_no_declaration | pugi::format_no_empty_element_tags,
                  pugi::encoding_utf8);
    return QString::fromStdString(stream.str());
}

QUrl TARNAgentServiceClient::urlForPath(const QString& pathWithQuery) const
{
    return QUrl(ServiceSettings::scheme(m_defaults) + QStringLiteral("://") + ServiceSettings::host(m_defaults)
                + pathWithQuery);
}

UrlRequest TARNAgentServiceClient::requestWithURLString(const QString& pathWithQuery, const QString& content) const
{
    UrlRequest request;
    request.request.setUrl(urlForPath(pathWithQuery));
    if (m_timeoutSeconds > 0)
        request.request.setTransferTimeout(qMax(1, qRound(m_timeoutSeconds * 1000)));
    request.verb = QByteArrayLiteral("POST");
    request.maximumBodyBytes = ServiceSettings::maximumReplyBytes(m_defaults);
    if (!content.isNull())
        request.body = content.toUtf8();
    return request;
}

QString TARNAgentServiceClient::formBodyForOperation(TARNAgentOperation operation,
                                                     const QHash<QString, QString>& values)
{
    const TARNAgentOperationDescriptor& descriptor = descriptorForOperation(operation);
    // Null rather than empty, so that requestWithURLString leaves the body unset.
    if (!descriptor.sendsContactInfo && descriptor.formFields.isEmpty())
        return QString();

    // Every value is percent-encoded, the identity block included, as the
    // uploader does for the same service: written as it stands, an "&" in a
    // value would start a field of its own and a "+" would arrive as a space.
    QStringList fields;
    if (descriptor.sendsContactInfo)
        fields << QStringLiteral("contactInfoXML=") + escapedUTF8String(contactInfoXML());
    for (const QString& field : descriptor.formFields) {
        const QString fixed = fixedFormValue(field);
        // A fixed value wins over one in `values`. For GetAssetXml with only mediaID "7" the
        // fields after the identity block read
        // "schemaID=1&mediaID=7&mediaValueID=&metaTypeID=&releaseID=".
        fields << field + QLatin1Char('=') + escapedUTF8String(fixed.isNull() ? values.value(field) : fixed);
    }
    return fields.join(QLatin1Char('&'));
}

UrlRequest TARNAgentServiceClient::requestForOperation(TARNAgentOperation operation,
                                                       const QHash<QString, QString>& values)
{
    return requestWithURLString(pathForOperation(operation), formBodyForOperation(operation, values));
}

std::shared_ptr<pugi::xml_document> TARNAgentServiceClient::webRequestWithUrlString(const QString& pathWithQuery,
                                                                                    const QString& content,
                                                                                    UrlError* error) const
{
    const UrlReply outcome = sendSynchronousRequest(requestWithURLString(pathWithQuery, content));
    const TARNServiceReply reply = TARNServiceReply::read(outcome.body, outcome.response, outcome.error);
    // `error` is written only on failure. A caller that reuses the variable must clear it first or
    // go by the returned document.
    if (reply.error() && error)
        *error = *reply.error();
    return reply.document();
}

void TARNAgentServiceClient::sendOperation(TARNAgentOperation operation, const QHash<QString, QString>& values,
                                           std::function<void(const TARNServiceReply& reply)> completion)
{
    // The request is complete before it is handed over, so a later change of token, login or
    // time-out doesn't affect it.
    sendAsynchronousRequest(requestForOperation(operation, values),
                            [completion = std::move(completion)](const QByteArray& body,
                                                                 const std::optional<UrlResponse>& response,
                                                                 const std::optional<UrlError>& error) {
                                // Captures the completion alone and not `this`, which is what lets
                                // the client be destroyed while the request is under way.
                                completion(TARNServiceReply::read(body, response, error));
                            });
}

QString TARNAgentServiceClient::reachabilityHost() const
{
    const QString host = m_defaults.stringForKey(reachabilityHostKey);
    if (!host.isEmpty())
        return host;
    // "tarnHost" may carry a port.
    return QUrl(QStringLiteral("//") + ServiceSettings::host(m_defaults)).host();
}

bool TARNAgentServiceClient::isNetworkAvailable() const
{
    const QString host = reachabilityHost();
    if (host.isEmpty())
        return false;
    // An answer without addresses counts as unavailable, as a failed lookup does. Success shows
    // that the name resolves, not that the service responds.
    const QHostInfo info = QHostInfo::fromName(host);
    return info.error() == QHostInfo::NoError && !info.addresses().isEmpty();
}

void TARNAgentServiceClient::checkNetworkAvailable(QObject* context, std::function<void(bool)> done) const
{
    const QString host = reachabilityHost();
    if (host.isEmpty()) {
        // Posted through the event loop instead of called directly, so `done` never runs before
        // this method has returned, just as with a real lookup.
        QTimer::singleShot(0, context, [done] { done(false); });
        return;
    }
    // `context` also bounds the callback's life: if it is destroyed before the lookup ends, `done`
    // is not called.
    QHostInfo::lookupHost(host, context, [done](const QHostInfo& info) {
        done(info.error() == QHostInfo::NoError && !info.addresses().isEmpty());
    });
}
