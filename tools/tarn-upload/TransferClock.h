#pragma once

#include "app/UploadProgressView.h"

#include <QElapsedTimer>

// Passes everything on to the view it wraps, and times the data phase of
// each file as the window sees it: from the first determinate progress (the
// first chunk written) to the "verifying" text (the last chunk written). A
// phase that never reaches verification is not counted.
class TransferClock : public UploadProgressView {
public:
    explicit TransferClock(UploadProgressView& view);

    // The seconds of every completed data phase.
    double seconds() const { return double(m_nanoseconds) / 1e9; }

    void showAssetName(const QString& name) override;
    void showAssetProgressText(const QString& text) override;
    void showTotalProgressText(const QString& text) override;
    void showAssetProgress(double percent, bool indeterminate) override;
    void showTotalProgress(double percent, bool indeterminate) override;
    void showQueuedAssets(const QStringList& names) override;
    void removeQueuedAsset(int index) override;
    void close() override;

private:
    UploadProgressView& m_view;
    QString m_verifyText;
    QElapsedTimer m_phase;
    qint64 m_nanoseconds = 0;
};
