#pragma once

#include "download/TARNDownloadHandler.h"

#include <QString>

#include <memory>

// Makes the transports the engine chooses between. The application gives
// the real ones, tests give doubles.
class TARNDownloadHandlerFactory {
public:
    virtual ~TARNDownloadHandlerFactory() = default;

    // The resumable transfer from the service's download socket server.
    virtual std::unique_ptr<TARNDownloadHandler>
    makeSocketDownloadHandler(std::shared_ptr<MediaAsset> asset, const QString& serverHost, quint16 serverPort,
                              const QString& agentToken, TARNDownloadHandlerDelegate* delegate)
        = 0;
    // The plain download of the asset's download URL.
    virtual std::unique_ptr<TARNDownloadHandler> makeHTMLDownloadHandler(std::shared_ptr<MediaAsset> asset,
                                                                         TARNDownloadHandlerDelegate* delegate)
        = 0;
};
