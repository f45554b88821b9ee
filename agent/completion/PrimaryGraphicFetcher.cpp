#include "completion/PrimaryGraphicFetcher.h"

#include "completion/TARNTagLibHelper.h"
#include "core/Defaults.h"
#include "core/Logging.h"
#include "core/ServiceSettings.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

namespace {

int effectivePort(const QUrl& url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

} // namespace

PrimaryGraphicFetcher::PrimaryGraphicFetcher(const Defaults& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
{
}

QUrl PrimaryGraphicFetcher::urlForReference(const QString& reference) const
{
    const QUrl service(ServiceSettings::scheme(m_defaults) + QStringLiteral("://") + ServiceSettings::host(m_defaults));
    const QString trimmed = reference.trimmed();
    if (!service.isValid() || service.host().isEmpty() || trimmed.isEmpty())
        return QUrl();
    QUrl url(trimmed);
    if (url.isRelative()) {
        // Only a path from the service's root has an agreed base. A
        // scheme-relative "//other.host/..." starts with "/" too; the host
        // check below turns it away once resolved.
        if (!trimmed.startsWith(QLatin1Char('/')))
            return QUrl();
        url = service.resolved(url);
    }
    const bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    if (!url.isValid() || !web || url.host().compare(service.host(), Qt::CaseInsensitive) != 0
        || effectivePort(url) != effectivePort(service))
        return QUrl();
    return url;
}

void PrimaryGraphicFetcher::fetch(const QString& reference, Completion completion)
{
    const QUrl url = urlForReference(reference);
    if (url.isEmpty()) {
        tarnLog("Primary graphic \"%s\" not fetched: only an http or https address on the service host, or a path "
                "from its root, is fetched",
                qUtf8Printable(reference));
        // Queued so that the completion runs after fetch has returned, as it does for a real
        // download; with this object as context, the call is dropped if the fetcher is destroyed
        // first.
        QMetaObject::invokeMethod(
            this, [completion] { completion(std::nullopt); }, Qt::QueuedConnection);
        return;
    }

    QNetworkRequest request(url);
    // A redirect could point anywhere; only one within the service host is
    // followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply* reply = m_manager.get(request);
    // Bounds what sits in memory between two reads when the server sends
    // faster than the event loop takes it.
    reply->setReadBufferSize(256 * 1024);

    struct Progress {
        QByteArray data;
        QString failure;
    };
    const auto progress = std::make_shared<Progress>();
    // The reason has to be stored before abort(), because aborting emits finished, whose handler
    // would otherwise record the reply's own error text instead.
    const auto abandon = [reply, progress](const QString& why) {
        if (progress->failure.isEmpty())
            progress->failure = why;
        reply->abort();
    };
    const QString tooLarge = QStringLiteral("it is larger than %1 bytes").arg(TARNTagLibHelper::maximumPictureSize);

    // One timer covers the whole fetch and is not restarted when data arrives, so a slow trickle
    // ends too. As a child of the reply it is deleted with it.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [abandon, milliseconds = m_timeoutMilliseconds] {
        abandon(QStringLiteral("no complete answer within %1 ms").arg(milliseconds));
    });
    deadline->start(m_timeoutMilliseconds);

    // Gives up before the body is read when the announced length is too big: 4194304 bytes pass,
    // 4194305 do not. An answer without a length is left to the count in the next handler.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, abandon, tooLarge] {
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > TARNTagLibHelper::maximumPictureSize)
            abandon(tooLarge);
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, progress, abandon, tooLarge] {
        if (!progress->failure.isEmpty())
            return;
        progress->data += reply->readAll();
        if (progress->data.size() > TARNTagLibHelper::maximumPictureSize)
            abandon(tooLarge);
    });
    connect(reply, &QNetworkReply::finished, this,
            [reply, progress, deadline, completion, tooLarge, shown = url.toDisplayString()] {
                // The reply and its timer live on until control returns to the event loop, so the
                // timer is stopped to keep it from firing on a finished reply.
                deadline->stop();
                reply->deleteLater();
                // A reason noted by abandon is kept, since the reply's error then only says that
                // it was cancelled.
                if (progress->failure.isEmpty() && reply->error() != QNetworkReply::NoError)
                    progress->failure = reply->errorString();
                if (progress->failure.isEmpty()) {
                    // Takes what no readyRead has delivered yet, which is why the size is tested
                    // once more.
                    progress->data += reply->readAll();
                    if (progress->data.size() > TARNTagLibHelper::maximumPictureSize)
                        progress->failure = tooLarge;
                    else if (progress->data.isEmpty())
                        progress->failure = QStringLiteral("the answer was empty");
                }
                if (!progress->failure.isEmpty()) {
                    tarnLog("Primary graphic %s not fetched: %s", qUtf8Printable(shown),
                            qUtf8Printable(progress->failure));
                    completion(std::nullopt);
                    return;
                }
                completion(std::move(progress->data));
            });
}
