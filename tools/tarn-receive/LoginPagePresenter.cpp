#include "tarn-receive/LoginPagePresenter.h"

#include "core/Localization.h"

#include <QMetaEnum>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace {

// What went wrong, without the reply's own error text, which quotes the
// address and with it the password.
QString failureOf(const QNetworkReply& reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        return QStringLiteral("the login page answered with HTTP status %1").arg(status.toInt());
    switch (reply.error()) {
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("the service's certificate was not accepted");
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        return QStringLiteral("the login page did not answer in time");
    default:
        return QStringLiteral("the login page could not be fetched (%1)")
            .arg(QLatin1String(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply.error())));
    }
}

} // namespace

LoginPagePresenter::LoginPagePresenter(std::function<void(const QString&)> report, QObject* parent)
    : QObject(parent)
    , m_report(std::move(report))
{
}

void LoginPagePresenter::loadLoginPage(const QUrl& url)
{
    const auto answer = [this](Outcome outcome, const QString& detail) {
        QTimer::singleShot(0, this, [this, outcome, detail] { emit pageLoaded(outcome, detail); });
    };
    if (url.scheme() != QLatin1String("https")) {
        answer(Outcome::NotSecure, QStringLiteral("the login page is not on https"));
        return;
    }
    // The login logic appends the stored sign-in only when the keyring gave
    // it one; without it the page would merely show its form.
    if (!url.query(QUrl::FullyEncoded).contains(QLatin1String("+AutoLoginToken="))) {
        answer(Outcome::NoStoredSignIn, QStringLiteral("no stored sign-in was found in the keyring"));
        return;
    }

    QNetworkRequest request(url);
    // A redirect elsewhere would not carry the sign-in, but need not be
    // followed either: the service answers its own login page itself.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(int(m_timeout.count()));
    QNetworkReply* reply = m_network.get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            emit pageLoaded(Outcome::Unreachable, failureOf(*reply));
            return;
        }
        if (reply->readAll().contains("window.close()"))
            emit pageLoaded(Outcome::SignedIn, QString());
        else
            emit pageLoaded(Outcome::Refused, QStringLiteral("the login page did not accept the stored sign-in"));
    });
}

void LoginPagePresenter::openInBrowser(const QUrl& url)
{
    // Only the password-reset page is opened so; a command line shows where.
    m_report(QStringLiteral("open %1 in a browser").arg(url.toDisplayString(QUrl::RemoveUserInfo)));
}

void LoginPagePresenter::showAlert(const QString& messageKey, const QString& informativeKey,
                                   const QStringList& informativeArguments, const QStringList&)
{
    QString line = tarnLocalizedString(messageKey);
    const QString informative = filledFormat(tarnLocalizedString(informativeKey), informativeArguments).trimmed();
    // The service's code and message come on lines of their own, the
    // fields of a login exception after "\r\t": one line here.
    if (!informative.isEmpty())
        line += QLatin1Char(' ')
            + QString(informative)
                  .replace(QStringLiteral("\r\t"), QStringLiteral("; "))
                  .replace(QLatin1Char('\n'), QStringLiteral(": "))
                  .replace(QLatin1Char('\r'), QLatin1Char(' '));
    m_report(line);
}
