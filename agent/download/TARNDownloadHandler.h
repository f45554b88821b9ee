#pragma once

#include "download/MediaAsset.h"

#include <memory>

class TARNDownloadHandlerDelegate;

// A way of bringing one asset's file into the agent's temporary directory.
// The engine makes a new transport per asset, starts it and learns of
// progress and of the end through the delegate.
class TARNDownloadHandler {
public:
    virtual ~TARNDownloadHandler();

    // The receiver of progress and of the end; not owned.
    TARNDownloadHandlerDelegate* delegate() const { return m_delegate; }
    void setDelegate(TARNDownloadHandlerDelegate* delegate) { m_delegate = delegate; }

    // The asset being fetched.
    std::shared_ptr<MediaAsset> currentAsset() const { return m_currentAsset; }
    void setCurrentAsset(std::shared_ptr<MediaAsset> asset) { m_currentAsset = std::move(asset); }

    // Begins the transfer; true when it could be started. After false no
    // delegate call follows.
    virtual bool startDownload() = 0;
    // Stops at the user's request; the delegate then hears
    // downloadHandlerWasCancelledByUser.
    virtual void cancelDownload() = 0;
    // Drops the transfer's resources once the engine is done with it.
    virtual void clearDownload() = 0;
    // Whether a transfer is under way.
    virtual bool downloadIsActive() const = 0;

protected:
    TARNDownloadHandler(std::shared_ptr<MediaAsset> asset, TARNDownloadHandlerDelegate* delegate)
        : m_currentAsset(std::move(asset))
        , m_delegate(delegate)
    {
    }

private:
    std::shared_ptr<MediaAsset> m_currentAsset;
    TARNDownloadHandlerDelegate* m_delegate = nullptr;
};
