#pragma once

#include "app/UploadProgressView.h"
#include "common/StatusLine.h"

#include <QString>

class Console;

// The progress window's stand-in on a terminal: one status line per file
// with its name, a bar and its percentage (or the step it is in) and the
// text of the same figure: the session's total text for one file, the
// file's own and then the total, named as such, for several. Left standing
// when the next file starts. Draws
// nothing when standard error is no terminal.
class TerminalProgressView : public UploadProgressView {
public:
    explicit TerminalProgressView(Console& console);

    void showAssetName(const QString& name) override;
    void showAssetProgressText(const QString& text) override;
    void showTotalProgressText(const QString& text) override;
    void showAssetProgress(double percent, bool indeterminate) override;
    void showTotalProgress(double percent, bool indeterminate) override;
    void showQueuedAssets(const QStringList& names) override;
    void removeQueuedAsset(int index) override;
    void close() override;

private:
    // `now` draws whatever the time since the last drawing.
    void draw(bool now);

    StatusLine m_line;
    QString m_assetText;
    QString m_totalText;
    double m_percent = 0;
    bool m_indeterminate = true;
    // While a bar is indeterminate its text names a step ("Processing..."),
    // which gives way once bytes are counted.
    bool m_totalIndeterminate = true;
    // The bar has just started counting: the line is drawn once the texts
    // of the same update have come.
    bool m_awaitingTexts = false;
    qsizetype m_fileCount = 0;
};
