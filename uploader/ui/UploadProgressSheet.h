#pragma once

#include "app/UploadProgressView.h"

#include <QDialog>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class UploadProgressWindowController;

// The upload progress sheet over the main window: the current asset's name,
// its bar and text, the whole upload's bar and text, the assets still
// queued, and Cancel. It only shows what its controller gives it.
class UploadProgressSheet : public QDialog, public UploadProgressView {
    Q_OBJECT

public:
    explicit UploadProgressSheet(QWidget* parent);

    // The logic behind the sheet; Cancel and closing go to it.
    void setController(UploadProgressWindowController* controller) { m_controller = controller; }

    QLabel* assetNameLabel() const { return m_assetName; }
    QLabel* assetProgressLabel() const { return m_assetText; }
    QLabel* totalProgressLabel() const { return m_totalText; }
    QProgressBar* assetProgressBar() const { return m_assetBar; }
    QProgressBar* totalProgressBar() const { return m_totalBar; }
    QListWidget* queueList() const { return m_queue; }
    QPushButton* cancelButton() const { return m_cancel; }

    // UploadProgressView
    void showAssetName(const QString& name) override;
    void showAssetProgressText(const QString& text) override;
    void showTotalProgressText(const QString& text) override;
    void showAssetProgress(double percent, bool indeterminate) override;
    void showTotalProgress(double percent, bool indeterminate) override;
    void showQueuedAssets(const QStringList& names) override;
    void removeQueuedAsset(int index) override;
    void close() override;

    // Escape and the window's close button ask to cancel, as Cancel does.
    void reject() override;

private:
    static void showProgress(QProgressBar* bar, double percent, bool indeterminate);

    UploadProgressWindowController* m_controller = nullptr;
    QLabel* m_assetName;
    QLabel* m_assetText;
    QLabel* m_totalText;
    QProgressBar* m_assetBar;
    QProgressBar* m_totalBar;
    QListWidget* m_queue;
    QPushButton* m_cancel;
    bool m_closing = false;
};
