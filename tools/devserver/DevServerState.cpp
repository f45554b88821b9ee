#include "devserver/DevServerState.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

const QString sessionsFile = QStringLiteral("sessions.json");

} // namespace

DevServerState::DevServerState(const QString& folder, const DevServerConfig& config)
    : m_folder(QDir(folder).absolutePath())
    , m_config(config)
{
}

bool DevServerState::open(QString* error)
{
    for (const char* name : {"outbox", "delivered", "inbox", "partial", "cache"}) {
        if (!QDir().mkpath(path(QLatin1String(name)))) {
            *error = QStringLiteral("cannot create %1").arg(path(QLatin1String(name)));
            return false;
        }
    }
    // A missing sessions file is no error, the table just starts empty. Content that does not
    // parse gives an empty object and the same result.
    QFile file(path(sessionsFile));
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonObject sessions = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = sessions.begin(); it != sessions.end(); ++it) {
            const QJsonObject session = it.value().toObject();
            m_sessions.insert(it.key(),
                              {session.value(QLatin1String("user")).toString(),
                               QDateTime::fromString(session.value(QLatin1String("expiry")).toString(), Qt::ISODate)});
        }
    }
    return true;
}

void DevServerState::bindToken(const QString& token, const QString& user)
{
    // Binding a known token again replaces its user and starts a new expiry; 30 minutes become
    // 1800 seconds.
    m_sessions.insert(token, {user, QDateTime::currentDateTimeUtc().addSecs(qint64(m_config.sessionMinutes) * 60)});
    saveSessions();
}

DevServerState::TokenState DevServerState::tokenState(const QString& token, const DevServerUser** user) const
{
    const auto session = m_sessions.constFind(token);
    if (token.isEmpty() || session == m_sessions.constEnd())
        return TokenState::Unknown;
    // Looked up at each call, so a session kept for an account that has left the configuration is
    // Unknown, not Expired.
    const DevServerUser* account = m_config.userNamed(session->user);
    if (!account)
        return TokenState::Unknown;
    if (user)
        *user = account;
    return QDateTime::currentDateTimeUtc() < session->expiry ? TokenState::Valid : TokenState::Expired;
}

void DevServerState::expireTokens(const QString& user)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Ended sessions stay in the table, so their tokens answer Expired and not Unknown. Taking the
    // minimum keeps an expiry that has already passed from moving forward.
    for (Session& session : m_sessions)
        if (user.isEmpty() || session.user == user)
            session.expiry = std::min(session.expiry, now);
    saveSessions();
}

void DevServerState::expireToken(const QString& token)
{
    const auto session = m_sessions.find(token);
    if (session == m_sessions.end())
        return;
    session->expiry = std::min(session->expiry, QDateTime::currentDateTimeUtc());
    saveSessions();
}

void DevServerState::saveSessions() const
{
    QJsonObject sessions;
    for (auto it = m_sessions.constBegin(); it != m_sessions.constEnd(); ++it)
        sessions.insert(it.key(),
                        QJsonObject{{QStringLiteral("user"), it->user},
                                    {QStringLiteral("expiry"), it->expiry.toString(Qt::ISODateWithMs)}});
    // QSaveFile replaces the old file only on commit, so an interrupted write leaves the earlier
    // sessions readable.
    QSaveFile file(path(sessionsFile));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(sessions).toJson());
        file.commit();
    }
}

void DevServerState::record(const QString& name, QJsonObject entry)
{
    entry.insert(QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    // Compact JSON has no line breaks, so an entry is exactly one line, which journal() relies on.
    QFile file(path(name + QStringLiteral(".jsonl")));
    if (file.open(QIODevice::Append))
        file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
}

QJsonArray DevServerState::journal(const QString& name) const
{
    QJsonArray entries;
    QFile file(path(name + QStringLiteral(".jsonl")));
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    while (!file.atEnd()) {
        // A line that is not a JSON object, such as one cut short, is skipped and the rest still
        // read.
        const QJsonDocument line = QJsonDocument::fromJson(file.readLine());
        if (line.isObject())
            entries.append(line.object());
    }
    return entries;
}

bool DevServerState::isSafeComponent(const QString& name)
{
    // The first class must match, so an empty name fails, and as it has no dot, "." and ".." fail
    // too, while "a.b" passes.
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}$"));
    return safe.match(name).hasMatch();
}
