#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class Defaults;

// Fetches the picture an asset's primary-graphic reference names, so that the
// tag writer can embed it. The reference comes from the service's answer, so
// it is only ever fetched from the service host itself ("tarnHost", port
// included): an http or https URL of that host, or a path starting with "/"
// on it (with the scheme "useHttps" chooses). Anything else is refused, and
// so is a redirect away from that host. At most
// TARNTagLibHelper::maximumPictureSize bytes are read; a bigger picture is
// abandoned. Certificates are verified.
//
// Lives on, and is called from, one thread; completions arrive on it.
class PrimaryGraphicFetcher : public QObject {
    Q_OBJECT

public:
    // The picture's bytes, or nothing (the log says why).
    using Completion = std::function<void(std::optional<QByteArray> picture)>;

    explicit PrimaryGraphicFetcher(const Defaults& defaults, QObject* parent = nullptr);

    // Starts fetching `reference` and returns at once; `completion` runs once,
    // later, on this thread, also when the reference is refused. A fetch
    // still under way when the fetcher is destroyed is abandoned and its
    // completion may not run. Do not destroy the fetcher from within a
    // completion (deleteLater is fine).
    void fetch(const QString& reference, Completion completion);

    // How long a fetch may take in all before it is abandoned; 30 seconds
    // unless set.
    void setTimeoutMilliseconds(int milliseconds) { m_timeoutMilliseconds = milliseconds; }

private:
    // Where `reference` is fetched from, or an empty URL when it is refused.
    QUrl urlForReference(const QString& reference) const;

    const Defaults& m_defaults;
    QNetworkAccessManager m_manager;
    int m_timeoutMilliseconds = 30000;
};
