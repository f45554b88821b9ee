#include "download/StandardDownloadHandlers.h"

#include "download/HTMLDownloadHandler.h"
#include "download/SocketDownloadHandler.h"

StandardDownloadHandlers::StandardDownloadHandlers(const Defaults& defaults)
    : m_defaults(defaults)
{
}

std::unique_ptr<TARNDownloadHandler>
StandardDownloadHandlers::makeSocketDownloadHandler(std::shared_ptr<MediaAsset> asset, const QString& serverHost,
                                                    quint16 serverPort, const QString& agentToken,
                                                    TARNDownloadHandlerDelegate* delegate)
{
    auto handler = std::make_unique<SocketDownloadHandler>(std::move(asset), serverHost, serverPort, agentToken,
                                                           delegate, m_defaults);
    // Copied into the handler here, so a later setReconnectDelay on the factory affects the
    // handlers made after it and not this one.
    handler->setReconnectDelay(m_reconnectDelay);
    return handler;
}

std::unique_ptr<TARNDownloadHandler>
StandardDownloadHandlers::makeHTMLDownloadHandler(std::shared_ptr<MediaAsset> asset,
                                                  TARNDownloadHandlerDelegate* delegate)
{
    // The network manager cannot be copied and is passed by reference: the URL transports made
    // here share one.
    return std::make_unique<HTMLDownloadHandler>(std::move(asset), delegate, m_defaults, m_network);
}
