#include "devserver/WebService.h"

#include "core/Logging.h"
#include "devserver/DevServerState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <pugixml.hpp>

#include <algorithm>
#include <functional>
#include <sstream>

namespace {

const QString webRoot = QStringLiteral("/TARN.WebApp.Public");
const QString loginPath = webRoot + QStringLiteral("/Manager/Login/AgentLogin.aspx");
const QString forgottenPasswordPath = webRoot + QStringLiteral("/Manager/Login/ForgetPassword.aspx");
const QString landingPath = webRoot + QStringLiteral("/Manager/Agent/LaunchPage/AgentLaunchPage.aspx");
const QString helpPath = webRoot + QStringLiteral("/Help/AgentHelp.aspx");
const QString qaReportPath = webRoot + QStringLiteral("/Manager/Agent/VideoUpload/VideoQA2.aspx");
const QString imagesPath = webRoot + QStringLiteral("/Images/");
const QString agentServicesPath = webRoot + QStringLiteral("/Services/AgentServices.asmx/");
const QString downloadServicesPath = webRoot + QStringLiteral("/Services/AgentDownloadServices.asmx/");
// The agent services whose calls the upload journal keeps.
const QStringList uploadOperations = {QStringLiteral("SaveAssetMetaData_Transitional"),
                                      QStringLiteral("CommitUploadNew_Transitional"), QStringLiteral("AbortUploadNew")};

// A form body as the clients send it: "name=value" pairs joined by "&", each
// value percent-encoded. The first value of a name counts.
QHash<QString, QString> parseForm(const QByteArray& body)
{
    QHash<QString, QString> form;
    for (const QByteArray& pair : body.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        // Skips pairs without a name: "=x" and a bare "x" are left out, while "x=" is kept with an
        // empty value.
        if (equals <= 0)
            continue;
        // The plus signs have to become spaces before the percent-decoding, or an encoded plus
        // would become a space too: "a+b%2Bc" gives "a b+c".
        const auto decode = [](QByteArray text) { return QUrl::fromPercentEncoding(text.replace('+', ' ')); };
        const QString name = decode(pair.left(equals));
        if (!form.contains(name))
            form.insert(name, decode(pair.mid(equals + 1)));
    }
    return form;
}

QByteArray xmlText(const pugi::xml_document& document)
{
    std::ostringstream text;
    document.save(text, "", pugi::format_raw | pugi::format_no_declaration);
    return QByteArray::fromStdString(text.str());
}

// Apart from an unknown operation, which gets status 404, the services send their errors with
// status 200. A client has to look at the root element to tell an error from an answer.
QByteArray errorEnvelope(const QString& code, const QString& message)
{
    pugi::xml_document document;
    pugi::xml_node error = document.append_child("Error");
    error.append_child("ErrorCode").text().set(code.toUtf8().constData());
    error.append_child("Message").text().set(message.toUtf8().constData());
    return xmlText(document);
}

QByteArray singleValue(const char* root, const QString& value)
{
    pugi::xml_document document;
    document.append_child(root).text().set(value.toUtf8().constData());
    return xmlText(document);
}

// The agent token of an identity block, or nothing when the block is no XML.
QString tokenOfContactInfo(const QString& contactInfoXML)
{
    pugi::xml_document document;
    const QByteArray text = contactInfoXML.toUtf8();
    if (!document.load_buffer(text.constData(), size_t(text.size())))
        return QString();
    // pugixml lets a lookup go on from a missing node, so a block without either element gives an
    // empty token and no crash.
    return QString::fromUtf8(document.child("ContactSchema").child("AgentTokenID").text().as_string());
}

// An empty token fails as well, so a login page opened without one stops at its error text. No
// token reaches bindToken() from the login page without passing here.
bool isUsableToken(const QString& token)
{
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9-]{1,64}$"));
    return shape.match(token).hasMatch();
}

// The title is escaped here but the body goes in as it stands, so callers escape what comes from a
// request or the configuration. Both are filled in by one arg() call, which keeps a "%1" inside
// the body from being taken for a place marker.
QByteArray page(const QString& title, const QString& body)
{
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title>"
                          "<style>body{font-family:sans-serif;margin:2em;max-width:40em}"
                          "label{display:block;margin:.5em 0}table{border-collapse:collapse}"
                          "td,th{border:1px solid #999;padding:.2em .6em;text-align:left}"
                          ".error{color:#a00}</style></head><body><h1>%1</h1>\n%2\n</body></html>\n")
        .arg(title.toHtmlEscaped(), body)
        .toUtf8();
}

// What an answer replaced by an HTTP error carries instead.
QByteArray errorPage(int status)
{
    return page(QStringLiteral("Service error"),
                QStringLiteral("<p>The service could not answer (HTTP status %1).</p>").arg(status));
}

// For answers written to the socket without a responder. Both users end the connection right after
// it, which "Connection: close" announces. Any status but 200 gets the word "Error", since clients
// go by the number.
QByteArray rawHttpReply(int status, const QByteArray& contentType, const QByteArray& body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error")
        + "\r\nContent-Type: " + contentType + "\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

// Streams `length` bytes of a file from `offset` over an answering socket,
// after the head `head`, in bounded pieces, so that a large delivery never
// sits in memory.
class FileStream : public QObject {
public:
    // `cutAfter`, when not negative, ends the answer after that many bytes
    // of the file, short of the length its header announces.
    // `ended` is told, when the answer's connection goes, how many bytes of
    // the file were handed to it.
    FileStream(QTcpSocket* socket, const QString& path, QByteArray head, qint64 offset, qint64 length,
               qint64 cutAfter = -1, std::function<void(qint64 sent)> ended = {})
        : QObject(socket)
        , m_socket(socket)
        , m_file(path)
        , m_head(std::move(head))
        , m_offset(offset)
        , m_left(length)
        , m_cutAfter(cutAfter)
        , m_ended(std::move(ended))
    {
    }

    ~FileStream() override
    {
        if (m_ended)
            m_ended(m_sent);
    }

    bool start()
    {
        if (!m_file.open(QIODevice::ReadOnly) || !m_file.seek(m_offset))
            return false;
        m_socket->write(m_head);
        connect(m_socket, &QTcpSocket::bytesWritten, this, &FileStream::pump);
        pump();
        return true;
    }

private:
    void pump()
    {
        constexpr qint64 piece = 256 * 1024;
        const auto cut = [this] { return m_cutAfter >= 0 && m_sent >= m_cutAfter; };
        while (m_socket->bytesToWrite() < 4 * piece && m_left > 0 && !cut()) {
            const qint64 wanted = std::min(piece, m_left);
            const QByteArray data = m_file.read(m_cutAfter >= 0 ? std::min(wanted, m_cutAfter - m_sent) : wanted);
            if (data.isEmpty())
                break;
            m_socket->write(data);
            m_left -= data.size();
            m_sent += data.size();
        }
        if (m_left <= 0 || m_file.atEnd() || cut()) {
            disconnect(m_socket, &QTcpSocket::bytesWritten, this, &FileStream::pump);
            m_socket->disconnectFromHost();
        }
    }

    QTcpSocket* m_socket;
    QFile m_file;
    QByteArray m_head;
    qint64 m_offset;
    qint64 m_left;
    qint64 m_cutAfter = -1;
    qint64 m_sent = 0;
    std::function<void(qint64)> m_ended;
};

bool isDecimal(const QByteArray& text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What a file URL answers: a redirect, the whole file (200), a part of it
// (206) or a refusal of the part asked for (416).
struct FileAnswer {
    int status = 200;
    QByteArray location; // of a redirect
    qint64 offset = 0;
    qint64 length = 0;
    qint64 size = 0;

    QByteArray head() const
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status);
        if (status == 302)
            return head + " Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        if (status == 416)
            return head + " Range Not Satisfiable\r\nContent-Range: bytes */" + QByteArray::number(size)
                + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        head += status == 206 ? " Partial Content\r\nContent-Range: bytes " + QByteArray::number(offset) + '-'
                + QByteArray::number(offset + length - 1) + '/' + QByteArray::number(size)
                              : QByteArray(" OK");
        return head + "\r\nContent-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\nContent-Length: "
            + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
    }
};

// The answer to a "Range" header for a file of `size` bytes: one range
// "bytes=N-", "bytes=N-M" or "bytes=-K" is served as a part, or refused when
// it starts past the end; a header the stand-in does not read (several
// ranges, another unit, a malformed one) is ignored, as a server may, and
// the whole file sent.
FileAnswer answerToRange(const QByteArray& header, qint64 size)
{
    const FileAnswer whole{200, {}, 0, size, size};
    const QByteArray text = header.trimmed();
    if (!text.toLower().startsWith("bytes=") || text.contains(','))
        return whole;
    const QByteArray range = text.mid(6).trimmed();
    const qsizetype dash = range.indexOf('-');
    if (dash < 0)
        return whole;
    const QByteArray from = range.left(dash).trimmed();
    const QByteArray to = range.mid(dash + 1).trimmed();
    const FileAnswer refused{416, {}, 0, 0, size};
    if (from.isEmpty()) {
        // The last K bytes.
        if (!isDecimal(to))
            return whole;
        const qint64 count = std::min(to.toLongLong(), size);
        if (count <= 0)
            return refused;
        return {206, {}, size - count, count, size};
    }
    if (!isDecimal(from) || (!to.isEmpty() && !isDecimal(to)))
        return whole;
    const qint64 first = from.toLongLong();
    const qint64 last = to.isEmpty() ? size - 1 : std::min(to.toLongLong(), size - 1);
    if (!to.isEmpty() && to.toLongLong() < first)
        return whole;
    if (first >= size)
        return refused;
    return {206, {}, first, last - first + 1, size};
}

QByteArray headerValue(const QHttpServerRequest& request, const QByteArray& name)
{
    for (const auto& [key, value] : request.headers())
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

} // namespace

WebService::WebService(DevServerState& state, Outbox& outbox, FaultSwitches& faults, const ServiceEndpoints& endpoints,
                       QObject* parent)
    : QAbstractHttpServer(parent)
    , m_endpoints(endpoints)
    , m_state(state)
    , m_outbox(outbox)
    , m_faults(faults)
{
}

void WebService::send(const QHttpServerRequest& request, QTcpSocket* socket, const QString& target, Reply reply)
{
    respond(request, socket, target, [&reply] { return reply; });
}

int WebService::respond(const QHttpServerRequest& request, QTcpSocket* socket, const QString& target,
                        const std::function<Reply()>& answer)
{
    const int status = target.isEmpty() ? 0 : m_faults.takeError(target);
    const Reply reply = status ? Reply{status, "text/html; charset=utf-8", errorPage(status)} : answer();
    const int delay = target.isEmpty() ? 0 : m_faults.takeDelay(target);
    if (delay > 0) {
        // A held-back answer is written by hand once the time is up and ends
        // the connection, since the request it answers is gone by then.
        QTimer::singleShot(delay, socket, [socket, reply] {
            socket->write(rawHttpReply(reply.status, reply.contentType, reply.body));
            socket->disconnectFromHost();
        });
        return status;
    }
    makeResponder(request, socket)
        .write(reply.body, {{"Content-Type", reply.contentType}}, QHttpServerResponder::StatusCode(reply.status));
    return status;
}

void WebService::recordError(const QString& journal, const QString& operation, const QHash<QString, QString>& form,
                             int status)
{
    QJsonObject entry{{QStringLiteral("operation"), operation}, {QStringLiteral("errorStatus"), status}};
    for (const char* field :
         {"mediaID", "mediaValueID", "metaTypeID", "releaseID", "schemaID", "downloadFormatID", "uploadToken"})
        if (form.contains(QLatin1String(field)))
            entry.insert(QLatin1String(field), form.value(QLatin1String(field)));
    // The upload calls name their asset as their journal entries do.
    for (const char* field : {"assetToken", "UploadGuid"})
        if (form.contains(QLatin1String(field)))
            entry.insert(QStringLiteral("assetToken"), form.value(QLatin1String(field)));
    m_state.record(journal, entry);
}

// Qt calls this when handleRequest() has returned false.
void WebService::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    makeResponder(request, socket)
        .write(page(QStringLiteral("Not found"), QStringLiteral("<p>Nothing is here.</p>")),
               {{"Content-Type", "text/html; charset=utf-8"}}, QHttpServerResponder::StatusCode::NotFound);
}

bool WebService::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const QString path = request.url().path();
    if (path.startsWith(QLatin1String("/devserver/"))) {
        send(request, socket, QString(), control(request, path));
        return true;
    }
    if (path.startsWith(QLatin1String("/files/")))
        return serveFile(request, socket, path);

    // The pages, each by the name a delay fault gives it.
    const struct {
        const QString& path;
        const char* name;
        std::function<Reply()> answer;
    } pages[] = {
        {loginPath, "AgentLogin", [&] { return loginPage(request); }},
        {forgottenPasswordPath, "ForgetPassword", [&] { return forgottenPasswordPage(); }},
        {landingPath, "AgentLaunchPage", [&] { return landingPage(request); }},
        {helpPath, "AgentHelp", [&] { return helpPage(); }},
        {qaReportPath, "VideoQA2", [&] { return qaReportPage(request); }},
    };
    for (const auto& page : pages) {
        if (path == page.path) {
            respond(request, socket, QLatin1String(page.name), page.answer);
            return true;
        }
    }
    if (path.startsWith(imagesPath)) {
        send(request, socket, QStringLiteral("Images"), image(request, path.mid(imagesPath.size())));
        return true;
    }

    // The web services, each by its operation's name. A call answered with
    // an error is not carried out, and is journalled with its status.
    if (path.startsWith(agentServicesPath)) {
        const QString operation = path.mid(agentServicesPath.size());
        const QHash<QString, QString> form = parseForm(request.body());
        const int status = respond(request, socket, operation, [&] {
            return operation == QLatin1String("GetAgentConfiguration_Transitional")
                ? configuration(request.query().queryItemValue(QStringLiteral("agentTokenID")))
                : agentService(operation, form);
        });
        if (status && uploadOperations.contains(operation))
            recordError(QStringLiteral("upload-calls"), operation, form, status);
        return true;
    }
    if (path.startsWith(downloadServicesPath)) {
        const QString operation = path.mid(downloadServicesPath.size());
        const QHash<QString, QString> form = parseForm(request.body());
        if (const int status = respond(request, socket, operation, [&] { return downloadService(operation, form); }))
            recordError(QStringLiteral("download-calls"), operation, form, status);
        return true;
    }
    return false;
}

WebService::Reply WebService::loginPage(const QHttpServerRequest& request)
{
    // The agent writes its query with "+" between the fields, not "&":
    // u=<token>+AgentVersion=<v>+AgentType=1[+AutoLoginToken=<user>,<password>]
    QHash<QString, QString> query;
    // Split while still encoded and decoded value by value, so that a "+" or "&" written as "%2B"
    // or "%26" inside a password does not cut it. "u=abc+AgentType=1" gives the two fields u and
    // AgentType.
    for (const QString& field :
         request.url().query(QUrl::FullyEncoded).split(QRegularExpression(QStringLiteral("[+&]")))) {
        const qsizetype equals = field.indexOf(QLatin1Char('='));
        if (equals > 0)
            query.insert(field.left(equals), QUrl::fromPercentEncoding(field.mid(equals + 1).toUtf8()));
    }
    QString token = query.value(QStringLiteral("u"));
    QString user;
    QString password;
    QString failure;
    bool attempted = false;
    if (request.method() == QHttpServerRequest::Method::Post) {
        const QHash<QString, QString> form = parseForm(request.body());
        // A posted form replaces what the query held, the token included; the page carries it
        // along in the hidden field "u".
        token = form.value(QStringLiteral("u"));
        user = form.value(QStringLiteral("username"));
        password = form.value(QStringLiteral("password"));
        attempted = true;
    } else if (query.contains(QStringLiteral("AutoLoginToken"))) {
        const QString credential = query.value(QStringLiteral("AutoLoginToken"));
        // Only the first comma divides, so a password may contain commas but a user name may not:
        // "agent1,a,b" is the user "agent1" with the password "a,b". Without a comma the whole
        // text is the user name, and the empty password then fails below.
        const qsizetype comma = credential.indexOf(QLatin1Char(','));
        user = credential.left(comma);
        password = comma < 0 ? QString() : credential.mid(comma + 1);
        attempted = true;
    }
    // Checked before the credentials: signing in means binding a token, so without a usable one
    // there is nothing to sign in.
    if (!isUsableToken(token))
        return {400, "text/html; charset=utf-8",
                page(QStringLiteral("Login to TARN"),
                     QStringLiteral("<p class=\"error\">This login link carries no agent token. "
                                    "Open the login from the agent.</p>"))};
    if (attempted) {
        const DevServerUser* account = m_state.config().userNamed(user);
        // An empty password is refused even for a user who is configured with an empty one.
        if (account && !password.isEmpty() && account->password == password) {
            m_state.bindToken(token, account->name);
            tarnLog("Agent token signed in for %s", qPrintable(account->name));
            return {200, "text/html; charset=utf-8",
                    page(QStringLiteral("Signed in"),
                         QStringLiteral("<p>Signed in as %1. This window closes by itself.</p>"
                                        "<script>window.close();</script>")
                             .arg(account->contactName.toHtmlEscaped()))};
        }
        // The text is the same for an unknown user and for a wrong password. The form comes back
        // with the user name filled in and the password left out.
        failure = QStringLiteral("<p class=\"error\">The user name or password is not correct.</p>");
    }
    return {200, "text/html; charset=utf-8",
            page(QStringLiteral("Login to TARN"),
                 failure
                     + QStringLiteral("<form method=\"post\" action=\"%1\">"
                                      "<input type=\"hidden\" name=\"u\" value=\"%2\">"
                                      "<label>User name <input name=\"username\" value=\"%3\" autofocus></label>"
                                      "<label>Password <input name=\"password\" type=\"password\"></label>"
                                      "<button type=\"submit\">Sign in</button></form>"
                                      "<p><a href=\"%4\">Forgot your password?</a></p>")
                           .arg(loginPath, token.toHtmlEscaped(), user.toHtmlEscaped(), forgottenPasswordPath))};
}

WebService::Reply WebService::forgottenPasswordPage() const
{
    return {200, "text/html; charset=utf-8",
            page(QStringLiteral("Forgotten password"),
                 QStringLiteral("<p>This is the local service stand-in: passwords are in its configuration "
                                "file.</p>"))};
}

WebService::Reply WebService::landingPage(const QHttpServerRequest& request) const
{
    const QString token = request.query().queryItemValue(QStringLiteral("agentTokenID"));
    const DevServerUser* user = nullptr;
    const DevServerState::TokenState state = m_state.tokenState(token, &user);
    // `user` is read only for a valid token. Unknown and expired ones get the same page, also with
    // status 200.
    const QString body = state == DevServerState::TokenState::Valid
        ? QStringLiteral("<p>Welcome, %1.</p>").arg(user->contactName.toHtmlEscaped())
        : QStringLiteral("<p>You are not signed in.</p>");
    return {200, "text/html; charset=utf-8", page(QStringLiteral("TARN"), body)};
}

WebService::Reply WebService::helpPage() const
{
    return {200, "text/html; charset=utf-8",
            page(QStringLiteral("TARN help"),
                 QStringLiteral("<p>Help for the TARN agent and uploader, served by the local stand-in.</p>"))};
}

WebService::Reply WebService::image(const QHttpServerRequest& request, const QString& name) const
{
    QFile file(m_state.path(QStringLiteral("images/") + name));
    // The order counts: the file is opened only after the method and the name have passed, and
    // creating the QFile above does not touch the disk.
    if (request.method() != QHttpServerRequest::Method::Get || !DevServerState::isSafeComponent(name)
        || !file.open(QIODevice::ReadOnly))
        return {404, "text/html; charset=utf-8",
                page(QStringLiteral("Not found"), QStringLiteral("<p>No such image.</p>"))};
    // Lower case, so that "LOGO.PNG" is sent as image/png too. Other endings go out as plain
    // bytes.
    const QString extension = QFileInfo(name).suffix().toLower();
    const QByteArray contentType = extension == QLatin1String("jpg") || extension == QLatin1String("jpeg")
        ? "image/jpeg"
        : extension == QLatin1String("png") ? "image/png"
                                            : "application/octet-stream";
    return {200, contentType, file.readAll()};
}

WebService::Reply WebService::qaReportPage(const QHttpServerRequest& request) const
{
    QString rows;
    // One row for each pair in the order sent, repeated names included. The escaping has to happen
    // here because page() takes the body as it is.
    for (const auto& [name, value] : request.query().queryItems(QUrl::FullyDecoded))
        rows += QStringLiteral("<tr><th>%1</th><td>%2</td></tr>").arg(name.toHtmlEscaped(), value.toHtmlEscaped());
    return {200, "text/html; charset=utf-8",
            page(QStringLiteral("Video QA report"),
                 QStringLiteral("<p>The parameters of this report:</p><table id=\"parameters\">%1</table>").arg(rows))};
}

// Nothing means that the token is valid and the caller may go on and use `user`. Otherwise the
// caller returns the reply unchanged and must not read `user`. The two refusals differ in their
// code, so an agent can tell a session that has run out from one that never was.
std::optional<WebService::Reply> WebService::refusalForToken(const QString& token, const DevServerUser** user) const
{
    switch (m_state.tokenState(token, user)) {
    case DevServerState::TokenState::Unknown:
        return Reply{
            200, "text/xml; charset=utf-8",
            errorEnvelope(QStringLiteral("INVALID_TOKEN"), QStringLiteral("The agent token is not signed in."))};
    case DevServerState::TokenState::Expired:
        return Reply{200, "text/xml; charset=utf-8",
                     errorEnvelope(QStringLiteral("TOKEN_EXPIRED"), QStringLiteral("The session has expired."))};
    case DevServerState::TokenState::Valid:
        break;
    }
    return std::nullopt;
}

void WebService::expireIfSwitchedOn(const QString& operation, const QString& token)
{
    if (m_state.tokenState(token) == DevServerState::TokenState::Valid && m_faults.takeExpireToken(operation))
        m_state.expireToken(token);
}

WebService::Reply WebService::configuration(const QString& token)
{
    expireIfSwitchedOn(QStringLiteral("GetAgentConfiguration_Transitional"), token);
    const DevServerUser* user = nullptr;
    if (std::optional<Reply> refusal = refusalForToken(token, &user))
        return *refusal;
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("AgentConfiguration");
    const auto add = [&root](const char* name, const QString& value) {
        root.append_child(name).text().set(value.toUtf8().constData());
    };
    // The genres travel as one text: each quoted, "," between them, "&"
    // written "$amp;".
    const auto genres = [](const QStringList& list) {
        QStringList quoted;
        for (QString genre : list)
            quoted << QLatin1Char('"') + genre.replace(QLatin1Char('&'), QStringLiteral("$amp;")) + QLatin1Char('"');
        return quoted.join(QLatin1Char(','));
    };
    add("AudioGenre", genres(user->audioGenres));
    add("VideoGenre", genres(user->videoGenres));
    pugi::xml_node permissions = root.append_child("Permissions");
    for (const auto& [allowed, id] :
         {std::pair{user->canRelease, "78"}, {user->canUpload, "80"}, {user->useAspera, "82"}})
        if (allowed)
            permissions.append_child("PermissionID").text().set(id);
    add("AsperaPublicKeyIdentity", user->asperaIdentity);
    add("AsperaPublicKeyPassphrase", user->asperaPassphrase);
    // The stand-in's own Aspera server, when it runs, takes the Aspera users'
    // uploads.
    add("AsperaHost",
        m_endpoints.asperaPort != 0 && user->useAspera
            ? QStringLiteral("%1:%2").arg(m_endpoints.host).arg(m_endpoints.asperaPort)
            : user->asperaHost);
    add("DownloadSocketHost", m_endpoints.host);
    add("DownloadSocketPort", QString::number(m_endpoints.downloadPort));
    add("UploadSocketHost", m_endpoints.host);
    add("UploadSocketPort", QString::number(m_endpoints.uploadControlPort));
    add("UploadSocketHost2", m_endpoints.host);
    add("UploadSocketPort2", QString::number(m_endpoints.uploadControlPort));
    add("ManagerLimeLightHostURl", m_endpoints.baseUrl());
    add("ManagerLimeLightLocationID", QString::number(user->locationId));
    add("ProductTypeID", user->productType);
    add("ContactID", user->contactId);
    add("ContactName", user->contactName);
    add("WebsiteHelpUrl", m_endpoints.baseUrl() + helpPath);
    add("AgentTokenTimeoutMinutes", QString::number(m_state.config().sessionMinutes));
    add("ContactListID", user->contactListId);
    pugi::xml_node organizations = root.append_child("ContactListIDs");
    for (const DevServerUser::Organization& organization : user->organizations)
        organizations.append_child("ContactListDetails")
            .text()
            .set(
                (organization.name.isEmpty() ? organization.id : organization.name + QLatin1Char(' ') + organization.id)
                    .toUtf8()
                    .constData());
    return {200, "text/xml; charset=utf-8", xmlText(document)};
}

WebService::Reply WebService::agentService(const QString& operation, const QHash<QString, QString>& form)
{
    if (operation == QLatin1String("GetUnsecureWebsiteHelpUrl"))
        return {200, "text/xml; charset=utf-8", singleValue("string", helpPath)};
    const bool save = operation == QLatin1String("SaveAssetMetaData_Transitional");
    const bool commit = operation == QLatin1String("CommitUploadNew_Transitional");
    const bool abort = operation == QLatin1String("AbortUploadNew");
    if (!save && !commit && !abort)
        return {404, "text/xml; charset=utf-8",
                errorEnvelope(QStringLiteral("UNKNOWN_OPERATION"), QStringLiteral("No such operation."))};

    const QString token = tokenOfContactInfo(form.value(QStringLiteral("contactInfoXML")));
    expireIfSwitchedOn(operation, token);
    const DevServerUser* user = nullptr;
    if (std::optional<Reply> refusal = refusalForToken(token, &user))
        return *refusal;
    if (!user->canUpload)
        return {200, "text/xml; charset=utf-8",
                errorEnvelope(QStringLiteral("NO_PERMISSION"), QStringLiteral("This contact may not upload."))};

    const QString uploadToken = form.value(QStringLiteral("uploadToken"));
    const QString assetToken = form.value(save ? QStringLiteral("assetToken") : QStringLiteral("UploadGuid"));
    if (!DevServerState::isSafeComponent(uploadToken) || !DevServerState::isSafeComponent(assetToken))
        return {200, "text/xml; charset=utf-8",
                errorEnvelope(QStringLiteral("INVALID_REQUEST"),
                              QStringLiteral("The upload or asset token is not usable."))};
    const QString folder = m_state.path(QStringLiteral("inbox/%1/%2").arg(uploadToken, assetToken));

    QJsonObject entry{{QStringLiteral("operation"), operation},
                      {QStringLiteral("user"), user->name},
                      {QStringLiteral("uploadToken"), uploadToken},
                      {QStringLiteral("assetToken"), assetToken}};
    Reply reply{200, "text/xml; charset=utf-8", singleValue("Success", QStringLiteral("true"))};
    if (save) {
        pugi::xml_document metadata;
        const QByteArray text = form.value(QStringLiteral("assetMetaDataXML")).toUtf8();
        if (!metadata.load_buffer(text.constData(), size_t(text.size())) || !metadata.document_element())
            return {200, "text/xml; charset=utf-8",
                    errorEnvelope(QStringLiteral("INVALID_METADATA"), QStringLiteral("The asset metadata is no XML."))};
        QDir().mkpath(folder);
        metadata.save_file((folder + QStringLiteral("/metadata.xml")).toLocal8Bit().constData(), "  ");
        entry.insert(QStringLiteral("assetHash"), form.value(QStringLiteral("assetHash")));
        entry.insert(QStringLiteral("assetTotalChunks"), form.value(QStringLiteral("assetTotalChunks")));
    } else if (commit) {
        if (!QFile::exists(folder + QStringLiteral("/metadata.xml")))
            return {200, "text/xml; charset=utf-8",
                    errorEnvelope(QStringLiteral("UNKNOWN_ASSET"),
                                  QStringLiteral("No metadata was saved for this asset."))};
        const QString mediaId = QString::number(qHash(uploadToken + assetToken) % 100000000 + 1);
        QFile marker(folder + QStringLiteral("/committed"));
        if (marker.open(QIODevice::WriteOnly))
            marker.write(mediaId.toUtf8());
        entry.insert(QStringLiteral("mediaID"), mediaId);
        reply.body = singleValue("MediaID", mediaId);
    } else {
        if (QDir(folder).exists()) {
            QFile marker(folder + QStringLiteral("/aborted"));
            if (marker.open(QIODevice::WriteOnly))
                marker.close();
        }
    }
    m_state.record(QStringLiteral("upload-calls"), entry);
    return reply;
}

WebService::Reply WebService::downloadService(const QString& operation, const QHash<QString, QString>& form)
{
    static const QStringList operations = {QStringLiteral("AutoDownload"),
                                           QStringLiteral("DownloadAsset"),
                                           QStringLiteral("GetAssetXml"),
                                           QStringLiteral("GetFlipFactoryAssetXml"),
                                           QStringLiteral("DownloadAsset_Completed"),
                                           QStringLiteral("DownloadAsset_Failed"),
                                           QStringLiteral("DownloadAsset_Cancelled")};
    if (!operations.contains(operation))
        return {404, "text/xml; charset=utf-8",
                errorEnvelope(QStringLiteral("UNKNOWN_OPERATION"), QStringLiteral("No such operation."))};
    const QString token = tokenOfContactInfo(form.value(QStringLiteral("contactInfoXML")));
    expireIfSwitchedOn(operation, token);
    const DevServerUser* user = nullptr;
    if (std::optional<Reply> refusal = refusalForToken(token, &user)) {
        // Refused calls are kept too: a test asks whether an agent went on
        // polling after its session ended.
        m_state.record(QStringLiteral("download-calls"),
                       {{QStringLiteral("operation"), operation}, {QStringLiteral("refused"), true}});
        return *refusal;
    }

    QJsonObject entry{{QStringLiteral("operation"), operation}, {QStringLiteral("user"), user->name}};
    for (const char* field : {"mediaID", "mediaValueID", "metaTypeID", "releaseID", "schemaID", "downloadFormatID"})
        if (form.contains(QLatin1String(field)))
            entry.insert(QLatin1String(field), form.value(QLatin1String(field)));
    const auto recorded = [&](Reply reply) {
        m_state.record(QStringLiteral("download-calls"), entry);
        return reply;
    };

    if (operation == QLatin1String("AutoDownload"))
        return recorded({200, "text/xml; charset=utf-8", singleValue("Success", QStringLiteral("true"))});

    QString error;
    if (operation == QLatin1String("DownloadAsset")) {
        const std::optional<Delivery> delivery = m_outbox.next(&error);
        if (!error.isEmpty())
            tarnLog("Deliveries passed over:\n%s", qPrintable(error.trimmed()));
        if (!delivery) {
            return recorded({200, "text/xml; charset=utf-8",
                             errorEnvelope(QStringLiteral("NO_ASSETS"), QStringLiteral("No assets are waiting."))});
        }
        const QString ticket = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_tickets.insert(ticket, delivery->mediaValueId);
        m_lastOffered.insert(token, delivery->mediaValueId);
        const QString name = QString::fromUtf8(QUrl::toPercentEncoding(delivery->deliveredName));
        const QString fileUrl = delivery->urlStyle == QLatin1String("plain")
            ? QStringLiteral("%1/files/%2/%3/%4").arg(m_endpoints.baseUrl(), delivery->mediaValueId, ticket, name)
            : QStringLiteral("%1/files/%2/%3?ticket=%4")
                  .arg(m_endpoints.baseUrl(), delivery->mediaValueId, name, ticket);
        entry.insert(QStringLiteral("mediaValueID"), delivery->mediaValueId);
        entry.insert(QStringLiteral("file"), delivery->fileName);
        return recorded(
            {200, "text/xml; charset=utf-8", m_outbox.downloadXml(*delivery, fileUrl, m_faults.takeCorruptMD5())});
    }

    // An agent asks for the description after it has reported the delivery
    // completed, when it is no longer waiting.
    const bool describe
        = operation == QLatin1String("GetAssetXml") || operation == QLatin1String("GetFlipFactoryAssetXml");
    const std::optional<Delivery> delivery
        = m_outbox.byMediaValueId(form.value(QStringLiteral("mediaValueID")), &error, describe);
    if (!delivery)
        return recorded({200, "text/xml; charset=utf-8",
                         errorEnvelope(QStringLiteral("UNKNOWN_ASSET"), QStringLiteral("No such asset is waiting."))});
    entry.insert(QStringLiteral("file"), delivery->fileName);
    if (operation == QLatin1String("GetAssetXml") || operation == QLatin1String("GetFlipFactoryAssetXml"))
        return recorded({200, "text/xml; charset=utf-8",
                         m_outbox.assetXml(*delivery, operation == QLatin1String("GetFlipFactoryAssetXml"))});
    if (operation == QLatin1String("DownloadAsset_Completed"))
        m_outbox.markCompleted(*delivery);
    else
        m_outbox.holdBack(*delivery);
    return recorded({200, "text/xml; charset=utf-8", singleValue("Success", QStringLiteral("true"))});
}

bool WebService::serveFile(const QHttpServerRequest& request, QTcpSocket* socket, const QString& path)
{
    // "/files/<media value>/<name>?ticket=<ticket>", or for a URL without a
    // query "/files/<media value>/<ticket>/<name>".
    const QStringList parts = path.split(QLatin1Char('/'));
    QString ticket = request.query().queryItemValue(QStringLiteral("ticket"));
    if (parts.size() == 5)
        ticket = parts[3];
    const QString mediaValueId = parts.value(2);
    QString error;
    const std::optional<Delivery> delivery
        = parts.size() >= 4 && parts.size() <= 5 && m_tickets.value(ticket) == mediaValueId && !mediaValueId.isEmpty()
        ? m_outbox.byMediaValueId(mediaValueId, &error)
        : std::nullopt;
    if (!delivery || delivery->deliveredName != parts.constLast()) {
        send(request, socket, QString(), {404, "text/plain; charset=utf-8", "No such file.\n"});
        return true;
    }
    const int status = m_faults.takeError(QStringLiteral("files"));
    // A delivery may redirect first: to itself a given number of times
    // (counted in "hop"), then where it names.
    QUrlQuery query(request.url());
    const int hop = query.queryItemValue(QStringLiteral("hop")).toInt();
    const QByteArray range = headerValue(request, "Range");
    FileAnswer answer;
    if (hop < delivery->redirectHops) {
        query.removeAllQueryItems(QStringLiteral("hop"));
        query.addQueryItem(QStringLiteral("hop"), QString::number(hop + 1));
        answer
            = {302,
               (request.url().path(QUrl::FullyEncoded) + QLatin1Char('?') + query.query(QUrl::FullyEncoded)).toUtf8()};
    } else if (!delivery->redirectTo.isEmpty()) {
        answer = {302, delivery->redirectTo.toUtf8()};
    } else if (range.isEmpty() || delivery->rangeStyle == QLatin1String("ignore")) {
        answer = {200, {}, 0, delivery->deliveredSize, delivery->deliveredSize};
    } else if (delivery->rangeStyle == QLatin1String("fromStart")) {
        answer = {206, {}, 0, delivery->deliveredSize, delivery->deliveredSize};
    } else {
        answer = answerToRange(range, delivery->deliveredSize);
    }
    QJsonObject entry{{QStringLiteral("file"), delivery->deliveredName},
                      {QStringLiteral("status"), status ? status : answer.status}};
    if (!range.isEmpty())
        entry.insert(QStringLiteral("range"), QString::fromLatin1(range));
    if (!status && (answer.status == 200 || answer.status == 206)) {
        entry.insert(QStringLiteral("offset"), answer.offset);
        entry.insert(QStringLiteral("length"), answer.length);
    }
    m_state.record(QStringLiteral("file-requests"), entry);

    const int delay = m_faults.takeDelay(QStringLiteral("files"));
    const qint64 cutAfter = status ? -1 : m_faults.takeFileTruncation();
    const QPointer<QTcpSocket> guarded(socket);
    const QString file = delivery->deliveredPath;
    DevServerState* const state = &m_state;
    const QString name = delivery->deliveredName;
    QTimer::singleShot(delay, socket, [guarded, file, status, answer, cutAfter, state, name] {
        if (status) {
            guarded->write(rawHttpReply(status, "text/html; charset=utf-8", errorPage(status)));
            guarded->disconnectFromHost();
            return;
        }
        if (answer.status != 200 && answer.status != 206) {
            guarded->write(answer.head());
            guarded->disconnectFromHost();
            return;
        }
        // What each answer really handed over, for measuring what a client
        // fetched twice.
        const auto ended = [state, name, offset = answer.offset](qint64 sent) {
            state->record(
                QStringLiteral("file-transfers"),
                {{QStringLiteral("file"), name}, {QStringLiteral("offset"), offset}, {QStringLiteral("sent"), sent}});
        };
        auto* stream = new FileStream(guarded, file, answer.head(), answer.offset, answer.length, cutAfter, ended);
        if (!stream->start()) {
            guarded->write(rawHttpReply(500, "text/plain; charset=utf-8", "The file cannot be read.\n"));
            guarded->disconnectFromHost();
        }
    });
    return true;
}

WebService::Reply WebService::control(const QHttpServerRequest& request, const QString& path)
{
    const auto json = [](int status, const QJsonDocument& document) {
        return Reply{status, "application/json", document.toJson()};
    };
    // Anyone who can reach the control endpoints can end sessions and break
    // transfers: only this machine may.
    if (!request.remoteAddress().isLoopback())
        return json(403,
                    QJsonDocument(QJsonObject{{QStringLiteral("error"), QStringLiteral("control is local only")}}));

    const bool post = request.method() == QHttpServerRequest::Method::Post;
    if (path == QLatin1String("/devserver/faults")) {
        if (request.method() == QHttpServerRequest::Method::Delete)
            m_faults.clear();
        if (post) {
            QHash<QString, QString> form = parseForm(request.body());
            if (form.remove(QStringLiteral("clear")))
                m_faults.clear();
            for (auto it = form.begin(); it != form.end(); ++it) {
                QString error;
                if (!m_faults.set(it.key(), it.value(), &error))
                    return json(400, QJsonDocument(QJsonObject{{QStringLiteral("error"), error}}));
            }
        }
        return json(200, QJsonDocument(m_faults.toJson()));
    }
    if (path == QLatin1String("/devserver/sessions") && post) {
        // A token tied to a user without the login page, for command-line
        // clients and scripts that have no browser to sign in with.
        const DevServerUser* user = m_state.config().userNamed(parseForm(request.body()).value(QStringLiteral("user")));
        if (!user)
            return json(404, QJsonDocument(QJsonObject{{QStringLiteral("error"), QStringLiteral("no such user")}}));
        const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        m_state.bindToken(token, user->name);
        tarnLog("Agent token issued for %s", qPrintable(user->name));
        return json(200, QJsonDocument(QJsonObject{{QStringLiteral("token"), token}}));
    }
    if (path == QLatin1String("/devserver/expire-tokens") && post) {
        m_state.expireTokens(parseForm(request.body()).value(QStringLiteral("user")));
        return json(200, QJsonDocument(QJsonObject{{QStringLiteral("expired"), true}}));
    }
    if (path == QLatin1String("/devserver/download-calls") || path == QLatin1String("/devserver/upload-calls")
        || path == QLatin1String("/devserver/file-requests") || path == QLatin1String("/devserver/file-transfers"))
        return json(200, QJsonDocument(m_state.journal(path.mid(QStringLiteral("/devserver/").size()))));
    return json(404, QJsonDocument(QJsonObject{{QStringLiteral("error"), QStringLiteral("no such control")}}));
}
