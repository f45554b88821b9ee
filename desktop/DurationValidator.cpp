#include "desktop/DurationValidator.h"

#include <QKeyEvent>
#include <QVariant>

#include <algorithm>

DurationValidator::DurationValidator(const DurationFormatter& formatter, QObject* parent)
    : QValidator(parent)
    , m_formatter(formatter)
{
}

void DurationValidator::watchKeysOf(QObject* lineEdit)
{
    m_lastAccepted = lineEdit->property("text").toString();
    lineEdit->installEventFilter(this);
}

void DurationValidator::setOriginalText(const QString& text)
{
    m_lastAccepted = text;
}

bool DurationValidator::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees a key press before the line edit edits its text and so
    // before validate(); the key counts until it is released, so that a later
    // edit by menu or by program is not taken for a Backspace.
    if (event->type() == QEvent::KeyPress)
        m_pressedKey = static_cast<QKeyEvent*>(event)->key();
    else if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == m_pressedKey)
        m_pressedKey = 0;
    return QValidator::eventFilter(watched, event);
}

QValidator::State DurationValidator::validate(QString& input, int& pos) const
{
    const QString& original = m_lastAccepted;
    const qsizetype shorter = std::min(original.size(), input.size());
    qsizetype prefix = 0;
    while (prefix < shorter && original.at(prefix) == input.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix
           && original.at(original.size() - 1 - suffix) == input.at(input.size() - 1 - suffix))
        ++suffix;
    // The edit replaced the original selection, which begins where the two
    // texts part and ends where they meet again.
    const int start = static_cast<int>(prefix);
    const DurationFormatter::Selection originalSelection{start, static_cast<int>(original.size() - suffix - start)};

    const DurationFormatter::PartialCheck check = m_formatter.isPartialStringValid(
        input, {pos, 0}, original, originalSelection, m_pressedKey == Qt::Key_Backspace);
    switch (check.outcome) {
    case DurationFormatter::PartialCheck::Outcome::Refused:
        emit editRefused(check.errorDescription);
        return Invalid;
    case DurationFormatter::PartialCheck::Outcome::Replaced:
        input = check.text;
        pos = check.caret;
        break;
    case DurationFormatter::PartialCheck::Outcome::Accepted:
        break;
    }
    m_lastAccepted = input;
    return Acceptable;
}
