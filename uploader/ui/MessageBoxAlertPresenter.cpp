#include "ui/MessageBoxAlertPresenter.h"

#include "core/Localization.h"
#include "core/Logging.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

MessageBoxAlertPresenter::MessageBoxAlertPresenter(QObject* parent)
    : QObject(parent)
{
}

QString MessageBoxAlertPresenter::messageText(const AlertRequest& request)
{
    return filledFormat(tarnLocalizedString(request.messageKey), request.messageArguments);
}

QString MessageBoxAlertPresenter::informativeText(const AlertRequest& request)
{
    if (request.informativeKey.isEmpty())
        return QString();
    return filledFormat(tarnLocalizedString(request.informativeKey), request.informativeArguments);
}

int MessageBoxAlertPresenter::runAlert(const AlertRequest& request)
{
    // Every alert brings the application to the front first.
    if (m_window) {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }

    // A null window leaves the box without a parent, so it falls back to blocking the whole
    // application.
    QMessageBox box(m_window);
    box.setWindowModality(m_window ? Qt::WindowModal : Qt::ApplicationModal);
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(messageText(request));
    const QString informative = informativeText(request);
    if (!informative.isEmpty())
        box.setInformativeText(informative);
    // The informative text inherits the box's format only for the main text;
    // its label is set to plain text as well.
    for (QLabel* label : box.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);

    QList<QAbstractButton*> buttons;
    const QStringList keys
        = request.buttonKeys.isEmpty() ? QStringList{QStringLiteral("OKButtonText")} : request.buttonKeys;
    // The position in the request decides the role: index 0 accepts and is the Enter default,
    // later ones reject.
    for (qsizetype index = 0; index < keys.size(); ++index) {
        const QMessageBox::ButtonRole role = index == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        QPushButton* button = box.addButton(tarnLocalizedString(keys.at(index)), role);
        buttons.append(button);
        if (index == 0)
            box.setDefaultButton(button);
    }
    // Escape is the last button: the alternate, or the only one.
    box.setEscapeButton(buttons.back());

    tarnLog("Alert: %s", qUtf8Printable(request.messageKey));
    emit alertShown(&box);
    box.exec();
    // The result is the position in the request, not on screen, where the platform may reorder
    // buttons. With no match it falls back to the last button, so index 1 of two.
    const qsizetype chosen = buttons.indexOf(box.clickedButton());
    return chosen < 0 ? int(buttons.size() - 1) : int(chosen);
}
