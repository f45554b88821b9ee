#pragma once

#include <QString>

// The QA label and bar of the import sheet (or a command line's stand-in for
// them) while the quality checks of a video run. The checks run on the main
// thread without returning to the event loop, so nothing shows until
// displayQA() is called.
class VideoQAProgressView {
public:
    // The bar runs from 0 to this: the engine reports each test's progress as
    // a whole percentage.
    static constexpr double qaBarMaximum = 100.0;

    virtual ~VideoQAProgressView() = default;

    virtual void setQAStatusText(const QString& text) = 0;
    // Shows or hides the label and the bar together.
    virtual void setQAVisible(bool visible) = 0;
    // An indeterminate bar animates instead of showing its value.
    virtual void setQABarIndeterminate(bool indeterminate) = 0;
    virtual double qaBarValue() const = 0;
    virtual void setQABarValue(double value) = 0;
    // Redraws the label and the bar at once.
    virtual void displayQA() = 0;
};
