#pragma once

#include "app/AlertPresenter.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

class QMessageBox;

// The uploader's alerts as window-modal message boxes over the main window.
// Texts come from the string table by key and are shown as plain text: a
// file name or a server's message is never read as markup.
class MessageBoxAlertPresenter : public QObject, public AlertPresenter {
    Q_OBJECT

public:
    explicit MessageBoxAlertPresenter(QObject* parent = nullptr);

    // The window the alerts are modal to; application-modal without one.
    void setWindow(QWidget* window) { m_window = window; }

    int runAlert(const AlertRequest& request) override;

    // The message and informative texts of `request` as the box shows them.
    static QString messageText(const AlertRequest& request);
    static QString informativeText(const AlertRequest& request);

signals:
    // The box is up and about to run; a test or a screenshot answers it here.
    void alertShown(QMessageBox* box);

private:
    QPointer<QWidget> m_window;
};
