#pragma once

#include <QString>

// What an upload session reports to the progress window that owns it: the
// current asset's name, the two bars and their texts, the list of queued
// assets, the alerts, and the end. The window's logic implements it; so can a
// command line.
class UploadProgressController {
public:
    virtual ~UploadProgressController() = default;

    virtual void setAssetNameString(const QString& name) = 0;
    virtual void setAssetProgressString(const QString& text) = 0;
    virtual void setTotalProgressString(const QString& text) = 0;
    // `animated` true makes the bar indeterminate and starts its animation;
    // false makes it determinate and shows `value` (0 to 100).
    virtual void setAssetProgressValue(double value, bool animated) = 0;
    virtual void setTotalProgressValue(double value, bool animated) = 0;
    // Removes entry `index` of the shown list of queued assets.
    virtual void removeAssetControllerObjectAtIndex(int index) = 0;
    // "The upload failed with an error", with `message` ("No Error Available"
    // when empty) as its informative text. Answers whether the default button
    // was chosen.
    virtual bool showUploadFailedAlert(const QString& message) = 0;
    virtual bool showFailureAlertWithMessage(const QString& message, const QString& informativeText) = 0;
    // Saves the session's catalogue changes and closes the window.
    virtual void saveAndClose() = 0;
};
