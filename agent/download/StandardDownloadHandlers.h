#pragma once

#include "download/TARNDownloadHandlerFactory.h"

#include <QNetworkAccessManager>

class Defaults;

// The transports the agent uses: the socket transport and the URL transport,
// reading their settings from the agent's defaults at the moment of use.
class StandardDownloadHandlers : public TARNDownloadHandlerFactory {
public:
    explicit StandardDownloadHandlers(const Defaults& defaults);

    std::unique_ptr<TARNDownloadHandler> makeSocketDownloadHandler(std::shared_ptr<MediaAsset> asset,
                                                                   const QString& serverHost, quint16 serverPort,
                                                                   const QString& agentToken,
                                                                   TARNDownloadHandlerDelegate* delegate) override;
    std::unique_ptr<TARNDownloadHandler> makeHTMLDownloadHandler(std::shared_ptr<MediaAsset> asset,
                                                                 TARNDownloadHandlerDelegate* delegate) override;

    // The wait before the socket transport reconnects (tests shorten it).
    void setReconnectDelay(int milliseconds) { m_reconnectDelay = milliseconds; }

private:
    const Defaults& m_defaults;
    QNetworkAccessManager m_network;
    int m_reconnectDelay = 1000;
};
