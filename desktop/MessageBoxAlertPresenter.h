#pragma once

#include "core/AlertPresenter.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

class QMessageBox;

// Alerts as message boxes: window-modal over the window set (the uploader's
// main window), else application-modal and above every other window (the
// agent, which has none). Texts come from the string table by key and are
// shown as plain text: a file name or a server's message is never read as
// markup.
class MessageBoxAlertPresenter : public QObject, public AlertPresenter {
    Q_OBJECT

public:
    explicit MessageBoxAlertPresenter(QObject* parent = nullptr);

    // The window the alerts are modal to; application-modal without one.
    void setWindow(QWidget* window) { m_window = window; }

    int runAlert(const Alert& alert) override;

signals:
    // The box is up and about to run; a test or a screenshot answers it here.
    void alertShown(QMessageBox* box);

private:
    QPointer<QWidget> m_window;
};
