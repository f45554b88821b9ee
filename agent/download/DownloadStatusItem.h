#pragma once

#include <QString>

// What the download engine shows in the menu-bar status item, and the menu's
// reset when the service no longer knows the session. The downloads window
// implements it by driving the tray's menu controller; the console and the
// tests' double implement it too. Every call comes on the main thread.
class DownloadStatusItem {
public:
    // The status item's busy image, its badge (the disconnected image) and
    // its tool tip.
    virtual void setStatusItemStatusBusy(bool busy) = 0;
    virtual void setStatusItemStatusBadged(bool badged) = 0;
    virtual void setStatusItemToolTip(const QString& toolTip) = 0;
    // The error state after a poll that failed, saying `cause`; an empty
    // cause leaves it (a poll that was answered).
    virtual void setStatusItemFailure(const QString& cause) = 0;

    // The menu controller's reset after the session ended: session cleared,
    // logoff announced (which closes the downloads window and stops the poll
    // timer).
    virtual void resetForLogoff() = 0;

protected:
    ~DownloadStatusItem() = default;
};
