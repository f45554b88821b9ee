#include "ui/MessageBoxAlerts.h"

#include "core/Localization.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

int MessageBoxAlerts::runAlert(const AgentAlert& alert)
{
    QMessageBox box;
    box.setWindowTitle(QGuiApplication::applicationDisplayName());
    box.setIcon(QMessageBox::Warning);
    box.setText(tarnLocalizedString(alert.messageKey));
    // Ready-made text is shown only when there is no key to look up and fill with arguments.
    box.setInformativeText(alert.informativeKey.isEmpty()
                               ? alert.informativeText
                               : filledFormat(tarnLocalizedString(alert.informativeKey), alert.informativeArguments));
    QList<QPushButton*> buttons;
    const QStringList keys
        = alert.buttonKeys.isEmpty() ? QStringList{QStringLiteral("OKButtonText")} : alert.buttonKeys;
    for (const QString& key : keys)
        buttons.append(box.addButton(tarnLocalizedString(key), QMessageBox::AcceptRole));
    box.setDefaultButton(buttons.first());
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.raise();
    box.activateWindow();
    box.exec();
    // With three keys, a click on the second gives 1; if no listed button was clicked, indexOf
    // gives -1 and the result is 2.
    const int chosen = int(buttons.indexOf(qobject_cast<QPushButton*>(box.clickedButton())));
    // Closing the box without a button is the last (the cancelling) one.
    return chosen < 0 ? int(keys.size()) - 1 : chosen;
}
