#pragma once

#include <QString>

// The agent's face in the desktop's tray: its image (by the image names the
// agent has always used, "tarn_menu_connected.png" and so on) and tool tip.
class StatusItem {
public:
    virtual ~StatusItem() = default;
    virtual void setStatusImage(const QString& imageName) = 0;
    virtual QString statusImage() const = 0;
    virtual void setToolTip(const QString& toolTip) = 0;
    virtual QString toolTip() const = 0;
};
