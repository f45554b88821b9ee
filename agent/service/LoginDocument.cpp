#include "service/LoginDocument.h"

#include "core/BackgroundExecution.h"
#include "core/Defaults.h"
#include "core/DistributedNotificationCenter.h"
#include "core/Localization.h"
#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "core/NotificationNames.h"
#include "core/ServiceSettings.h"
#include "core/SettingsKeys.h"
#include "core/XmlAdditions.h"
#include "service/CredentialStore.h"
#include "service/LoginPresenter.h"

#include <QPointer>
#include <QStringList>

#include <climits>

namespace {

const QString retrievalFailureMessage = QStringLiteral("Error retrieving login XML");
const QString missingElementExceptionName = QStringLiteral("TARNLoginConfigurationException");

// Required texts: the session key and the element of the reply it comes from.
struct RequiredText {
    const char* key;
    const char* element;
};

constexpr RequiredText requiredTexts[] = {
    {"asperaIdentity", "AsperaPublicKeyIdentity"},
    // The uploader reads the passphrase under this spelling.
    {"asperaPassphase", "AsperaPublicKeyPassphrase"},
    {"asperaHost", "AsperaHost"},
    {"downloadSocketHost", "DownloadSocketHost"},
    {"downloadSocketPort", "DownloadSocketPort"},
    {"uploadSocketHost", "UploadSocketHost"},
    {"uploadSocketPort", "UploadSocketPort"},
    {"uploadSocketHost2", "UploadSocketHost2"},
    {"uploadSocketPort2", "UploadSocketPort2"},
    // The service spells the element with a lower-case "l" at the end.
    {"limelightHost", "ManagerLimeLightHostURl"},
    {"contactID", "ContactID"},
    {"contactName", "ContactName"},
    {"helpUrl", "WebsiteHelpUrl"},
    {"timeout", "AgentTokenTimeoutMinutes"},
    {"contactListId", "ContactListID"},
};

QStringList genres(const QString& text)
{
    QString cleaned = text;
    cleaned.replace(QStringLiteral("$amp;"), QStringLiteral("&"));
    cleaned.remove(QLatin1Char('"'));
    return cleaned.split(QLatin1Char(','));
}

// The last piece of a "ContactListDetails" text is the organization's id,
// the pieces before it its name.
QVariantList organizations(const pugi::xml_node& contactListIds)
{
    QVariantList result;
    for (const pugi::xml_node& details : contactListIds.children("ContactListDetails")) {
        QStringList pieces = stringValueOfElement(details).split(QLatin1Char(' '));
        const QString id = pieces.takeLast();
        result.append(QVariantMap{{QStringLiteral("name"), pieces.join(QLatin1Char(' '))}, {QStringLiteral("id"), id}});
    }
    return result;
}

QString missingElementMessage(const char* element)
{
    return QStringLiteral("Exception during login\r\tname: %1\r\treason: %2\r\tuserInfo: %3")
        .arg(missingElementExceptionName,
             QStringLiteral("The agent configuration has no \"%1\" element.").arg(QLatin1String(element)),
             QStringLiteral("(null)"));
}

// The reply to apply, empty when the fetch failed. An answer other than 2xx
// is kept only when it is the service's own "Error" document, whose code and
// message say more than a failure page would.
QByteArray configurationReplyData(const UrlReply& reply)
{
    if (reply.error && reply.error->domain == UrlError::replyTooLargeDomain) {
        // This description names only the bound.
        tarnLog("The agent configuration could not be fetched: %s", qUtf8Printable(reply.error->description));
        return {};
    }
    if (reply.error) {
        // Not the error's description: it names the URL, and with it the
        // agent token.
        tarnLog("The agent configuration could not be fetched (%s error %d)", qUtf8Printable(reply.error->domain),
                reply.error->code);
        return {};
    }
    const int status = reply.response ? reply.response->statusCode : 0;
    if (status >= 200 && status <= 299)
        return reply.body;
    tarnLog("The agent configuration request was answered with HTTP status %d", status);
    const auto document = tarnXmlDocumentWithContentsOfData(reply.body);
    if (document && qstrcmp(document->document_element().name(), "Error") == 0)
        return reply.body;
    return {};
}

// Posted with a copy of the session so that the login still completes when
// the document has gone (its window closes before a slow reply comes back).
void postLoginNotifications(NotificationCenter& notifications, QObject* sender, const QVariantMap& loginInfo)
{
    notifications.postNotification(NotificationNames::loginComplete, sender, loginInfo);
    if (loginInfo.value(QStringLiteral("canDownload")).toBool())
        notifications.postNotification(NotificationNames::autoPollNow, sender);
}

} // namespace

LoginDocument::LoginDocument(const Defaults& defaults, NotificationCenter& notifications,
                             DistributedNotificationCenter& distributedNotifications, LoginPresenter& presenter,
                             CredentialStore* credentials, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_notifications(notifications)
    , m_distributedNotifications(distributedNotifications)
    , m_presenter(presenter)
    , m_credentials(credentials)
{
}

LoginDocument::~LoginDocument() = default;

QString LoginDocument::displayName() const
{
    return tarnLocalizedString(QStringLiteral("Login to TARN"));
}

void LoginDocument::loadBioPasswordLoginForm()
{
    // The URL is deliberately not logged: it may carry the stored password.
    m_presenter.loadLoginPage(loginPageUrl());
}

QUrl LoginDocument::loginPageUrl()
{
    // Read once: the auto-login decision and the URL must agree on the scheme
    // even when another process changes the setting in between.
    const QString scheme = ServiceSettings::loginScheme(m_defaults);
    // The separators are "+", which the login page expects, not "&".
    QString query = QStringLiteral("u=%1+AgentVersion=%2+AgentType=1").arg(m_sessionId, m_versionString);
    if (scheme == QLatin1String("https")) {
        const QString token = autoLoginToken();
        if (!token.isNull())
            query += QStringLiteral("+AutoLoginToken=") + token;
    } else if (m_isAutologinRequest && m_defaults.boolForKey(SettingsKeys::tarnUseAutoLogin)) {
        tarnLogLine(QStringLiteral("Automatic login needs the login page over https; the stored sign-in was not used"));
    }

    QUrl url;
    url.setScheme(scheme);
    // "tarnHost" may carry a port, as it does for the web-service calls.
    url.setAuthority(ServiceSettings::host(m_defaults));
    url.setPath(ServiceSettings::webApplicationRootPath + QStringLiteral("/Manager/Login/AgentLogin.aspx"));
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

bool LoginDocument::offersStoredSignIn(const Defaults& defaults, CredentialStore* credentials)
{
    if (!credentials || !defaults.boolForKey(SettingsKeys::tarnUseAutoLogin)
        || ServiceSettings::loginScheme(defaults) != QLatin1String("https"))
        return false;
    const QString account = defaults.stringForKey(SettingsKeys::tarnManagerUsername);
    return !account.isEmpty() && !credentials->passwordForAccount(CredentialStore::loginService, account).isNull();
}

QString LoginDocument::autoLoginToken()
{
    if (!m_isAutologinRequest || !m_credentials || !m_defaults.boolForKey(SettingsKeys::tarnUseAutoLogin))
        return {};
    const QString account = m_defaults.stringForKey(SettingsKeys::tarnManagerUsername);
    if (account.isEmpty())
        return {};
    const QString password = m_credentials->passwordForAccount(CredentialStore::loginService, account);
    if (password.isNull())
        return {};
    // Everything but the unreserved characters is escaped, so that neither
    // value can end the token early (",", "+"), start another field or be
    // read as a space by the page.
    return QString::fromLatin1(QUrl::toPercentEncoding(account)) + QLatin1Char(',')
        + QString::fromLatin1(QUrl::toPercentEncoding(password));
}

bool LoginDocument::acceptNavigationTo(const QUrl& url)
{
    if (!url.path().contains(QStringLiteral("ForgetPassword.aspx")))
        return true;
    m_presenter.openInBrowser(url);
    return false;
}

QUrl LoginDocument::agentConfigurationUrl() const
{
    QUrl url;
    url.setScheme(ServiceSettings::scheme(m_defaults));
    // "tarnHost" may carry a port, as it does for the web-service calls.
    url.setAuthority(ServiceSettings::host(m_defaults));
    url.setPath(ServiceSettings::agentServicesPath + QStringLiteral("/GetAgentConfiguration_Transitional"));
    url.setQuery(QStringLiteral("agentTokenID=") + QString::fromLatin1(QUrl::toPercentEncoding(m_sessionId)),
                 QUrl::StrictMode);
    return url;
}

bool LoginDocument::loadAgentConfiguration()
{
    if (!m_networkCheck)
        tarnLogLine(QStringLiteral("The login has no network check; the network counts as unusable"));
    if (!m_networkCheck || !m_networkCheck()) {
        m_presenter.showAlert(QStringLiteral("NetworkUnavailableMessageText"),
                              QStringLiteral("NetworkUnavailableInformativeText"), {},
                              {QStringLiteral("OKButtonText")});
        return false;
    }

    UrlRequest request;
    request.request.setUrl(agentConfigurationUrl());
    request.request.setTransferTimeout(
        static_cast<int>(qBound(1.0, ServiceSettings::urlTimeoutSeconds(m_defaults) * 1000.0, double(INT_MAX))));
    request.maximumBodyBytes = ServiceSettings::maximumReplyBytes(m_defaults);
    // The URL is not logged: it carries the agent token.
    return loadAgentConfigurationFromData(configurationReplyData(sendSynchronousRequest(request)));
}

bool LoginDocument::loadAgentConfigurationFromData(const QByteArray& reply)
{
    QString message;
    std::optional<QVariantMap> loaded;
    const auto document = tarnXmlDocumentWithContentsOfData(reply);
    if (!document) {
        message = retrievalFailureMessage;
    } else {
        const pugi::xml_node root = document->document_element();
        if (qstrcmp(root.name(), "Error") == 0) {
            // A part the service left out shows as nothing rather than as a
            // placeholder.
            message = safeStringValueForName(root, QStringLiteral("ErrorCode")) + QLatin1Char('\n')
                + safeStringValueForName(root, QStringLiteral("Message"));
        } else {
            tarnLogLine(QStringLiteral("Loading Agent Configuration dictionary"));
            loaded = loadLoginInfofromXMLElement(root, &message);
        }
    }

    if (!loaded) {
        tarnLog("Unexpected login error occurred: %s", qUtf8Printable(message));
        showLoginErrorAlert(message);
        return false;
    }

    m_loginInfo = *loaded;
    emit loginInfoLoaded(m_loginInfo);
    // A bus that is down is logged by the centre; the agent's own session
    // stands regardless, and the uploader asks again when it needs it.
    m_distributedNotifications.postNotificationName(NotificationNames::loginCredentials, m_loginInfo, true);
    if (m_defaults.boolForKey(SettingsKeys::enableAutoDownload))
        enableAutoDownloads();
    else
        postSuccessfullLoginNotifications();
    return true;
}

std::optional<QVariantMap> LoginDocument::loadLoginInfofromXMLElement(const pugi::xml_node& root,
                                                                      QString* failure) const
{
    QVariantMap info;
    for (const RequiredText& entry : requiredTexts) {
        const QString value = safeStringValueForName(root, QLatin1String(entry.element));
        if (value.isNull()) {
            if (failure)
                *failure = missingElementMessage(entry.element);
            return std::nullopt;
        }
        info.insert(QLatin1String(entry.key), value);
    }

    for (const auto& [key, element] :
         {std::pair{"audioGenres", "AudioGenre"}, std::pair{"videoGenres", "VideoGenre"}}) {
        const QString text = safeStringValueForName(root, QLatin1String(element));
        if (!text.isNull())
            info.insert(QLatin1String(key), genres(text));
    }

    QStringList permissionIds;
    for (const pugi::xml_node& permission :
         safeElementForName(root, QStringLiteral("Permissions")).children("PermissionID"))
        permissionIds.append(stringValueOfElement(permission));
    info.insert(QStringLiteral("canDownload"), true);
    info.insert(QStringLiteral("canRelease"), permissionIds.contains(QStringLiteral("78")));
    info.insert(QStringLiteral("canUpload"), permissionIds.contains(QStringLiteral("80")));
    info.insert(QStringLiteral("useAspera"), permissionIds.contains(QStringLiteral("82")));

    // A text that is no whole decimal number counts as no location.
    bool isNumber = false;
    const qlonglong locationId
        = safeStringValueForName(root, QStringLiteral("ManagerLimeLightLocationID")).toLongLong(&isNumber, 10);
    info.insert(QStringLiteral("limelightLocationID"), isNumber ? locationId : 0);

    const QString productType = safeStringValueForName(root, QStringLiteral("ProductTypeID"));
    info.insert(QStringLiteral("productType"), productType.isNull() ? QStringLiteral("4") : productType);

    const pugi::xml_node contactListIds = safeElementForName(root, QStringLiteral("ContactListIDs"));
    if (contactListIds.child("ContactListDetails"))
        info.insert(QStringLiteral("organizations"), organizations(contactListIds));

    info.insert(QStringLiteral("loginMenuItemText"),
                filledFormat(tarnLocalizedString(QStringLiteral("LogoffMenuItemText")),
                             {info.value(QStringLiteral("contactName")).toString()}));
    info.insert(QStringLiteral("sessionId"), m_sessionId);
    return info;
}

void LoginDocument::enableAutoDownloads()
{
    QPointer<LoginDocument> document(this);
    NotificationCenter& notifications = m_notifications;
    const QVariantMap loginInfo = m_loginInfo;
    // The reply is only logged: a failing call still completes the login.
    const ReplyHandler handler = [document, &notifications, loginInfo](const QByteArray& reply, const QString& error) {
        tarnLog("Raw response: %s, %s", qUtf8Printable(QString::fromUtf8(reply)),
                error.isNull() ? "(null)" : qUtf8Printable(error));
        postLoginNotifications(notifications, document.data(), loginInfo);
    };
    if (m_autoDownloadSender)
        m_autoDownloadSender(handler);
    else
        handler(QByteArray(), QStringLiteral("No web-service client to send AutoDownload"));
}

void LoginDocument::postSuccessfullLoginNotifications()
{
    postLoginNotifications(m_notifications, this, m_loginInfo);
}

void LoginDocument::showLoginErrorAlert(const QString& message)
{
    m_presenter.showAlert(QStringLiteral("LoginErrorMessageText"), QStringLiteral("LoginErrorInformativeText"),
                          {message}, {QStringLiteral("OKButtonText")});
}
