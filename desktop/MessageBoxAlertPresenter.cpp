#include "desktop/MessageBoxAlertPresenter.h"

#include "core/Localization.h"
#include "core/Logging.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

MessageBoxAlertPresenter::MessageBoxAlertPresenter(QObject* parent)
    : QObject(parent)
{
}

int MessageBoxAlertPresenter::runAlert(const Alert& alert)
{
    // Every alert brings the application to the front first.
    if (m_window) {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }

    QMessageBox box(m_window);
    box.setWindowTitle(QGuiApplication::applicationDisplayName());
    box.setWindowModality(m_window ? Qt::WindowModal : Qt::ApplicationModal);
    // Without a window of its own (a tray application) the box must not open
    // behind another program's window.
    if (!m_window)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(alert.localizedMessage());
    const QString informative = alert.localizedInformative();
    if (!informative.isEmpty())
        box.setInformativeText(informative);
    // The informative text inherits the box's format only for the main text;
    // its label is set to plain text as well.
    for (QLabel* label : box.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);

    QList<QAbstractButton*> buttons;
    const QStringList keys
        = alert.buttonKeys.isEmpty() ? QStringList{QStringLiteral("OKButtonText")} : alert.buttonKeys;
    for (qsizetype index = 0; index < keys.size(); ++index) {
        const QMessageBox::ButtonRole role = index == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        QPushButton* button = box.addButton(tarnLocalizedString(keys.at(index)), role);
        buttons.append(button);
        if (index == 0)
            box.setDefaultButton(button);
    }
    // Escape is the last button: the alternate, or the only one.
    box.setEscapeButton(buttons.back());

    // What the user reads, not the key: a failure alert's key is only "%@".
    const QString logged = informative.trimmed();
    tarnLog("Alert: %s%s%s", qUtf8Printable(alert.localizedMessage().trimmed()), logged.isEmpty() ? "" : " ",
            qUtf8Printable(logged));
    emit alertShown(&box);
    box.raise();
    box.activateWindow();
    box.exec();
    const qsizetype chosen = buttons.indexOf(box.clickedButton());
    return chosen < 0 ? int(buttons.size() - 1) : int(chosen);
}
