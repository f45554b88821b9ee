#pragma once

#include "core/UrlError.h"

#include <QtGlobal>

class TARNDownloadHandler;

// What a transport tells the download engine. Every call arrives on the main
// thread; a transport makes exactly one of the first three calls per asset.
class TARNDownloadHandlerDelegate {
public:
    // The transfer ended because cancelDownload was asked for.
    virtual void downloadHandlerWasCancelledByUser(TARNDownloadHandler* handler) = 0;
    // The whole file is in the asset's temporary file.
    virtual void downloadHandlerDidFinish(TARNDownloadHandler* handler) = 0;
    // The transfer failed for good; no retry follows.
    virtual void downloadHandlerDidFailWithError(TARNDownloadHandler* handler, const UrlError& error) = 0;
    // A chunk of `length` bytes was written to the temporary file.
    virtual void downloadHandlerDidReceiveDataOfLength(TARNDownloadHandler* handler, quint64 length) = 0;

protected:
    // The engine owns its transports, never the other way round.
    ~TARNDownloadHandlerDelegate() = default;
};
