#include "core/DurationFormatter.h"

#include <algorithm>
#include <utility>

namespace {

// Only the ASCII digits: a duration is read back digit by digit.
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

DurationFormatter::DurationFormatter(int maxDigits, QList<int> colonPositions)
    : m_maxDigits(maxDigits)
    , m_colonPositions(std::move(colonPositions))
{
}

QString DurationFormatter::stringForObjectValue(const QVariant& value) const
{
    if (!value.isValid() || value.isNull())
        return {};
    return value.toString();
}

bool DurationFormatter::getObjectValue(QVariant* value, const QString& string, QString* errorDescription) const
{
    Q_UNUSED(errorDescription);
    // A null `value` is allowed: the caller then gets only the success answer.
    if (value)
        *value = string;
    return true;
}

QString DurationFormatter::notAllowedCharactersDescription()
{
    return QStringLiteral("Only digits and colons can be typed here.");
}

QString DurationFormatter::tooManyDigitsDescription() const
{
    return QStringLiteral("This field takes at most %1 digits.").arg(m_maxDigits);
}

bool DurationFormatter::isColonPosition(int position) const
{
    return m_colonPositions.contains(position);
}

DurationFormatter::PartialCheck
DurationFormatter::isPartialStringValid(const QString& proposed, Selection proposedSelection, const QString& original,
                                        Selection originalSelection, bool backspacePressed) const
{
    PartialCheck check;
    // An emptied field keeps the default outcome, Accepted, so it can be cleared.
    if (proposed.isEmpty())
        return check;

    QString text = proposed;
    int caret = std::clamp(proposedSelection.location, 0, static_cast<int>(text.size()));

    // A caret beyond the start of the edit means text went in, and the stretch between the two is
    // what was typed or pasted. Colons pass this check but are dropped when the digits are
    // collected.
    if (caret > originalSelection.location) {
        const int start = std::max(originalSelection.location, 0);
        const QString added = text.mid(start, caret - start);
        if (!std::all_of(added.begin(), added.end(), [](QChar c) { return isDigit(c) || c == QLatin1Char(':'); })) {
            check.outcome = PartialCheck::Outcome::Refused;
            check.errorDescription = notAllowedCharactersDescription();
            return check;
        }
    } else if (text.size() < original.size() && proposedSelection.length == 0 && isColonPosition(caret)) {
        // The colon just removed would be put back by the reformatting below,
        // so the removal takes the digit beside it instead.
        if (backspacePressed) {
            // Backspace over the colon of "12:34" leaves "1234" with the caret at 2. Taking the 2
            // as well gives "134", shown as "13:4" with the caret at 1.
            text.remove(caret - 1, 1);
            --caret;
        } else if (caret < text.size()) {
            // Delete at the same place takes the 3 instead: "124", shown as "12:4".
            text.remove(caret, 1);
        }
    }

    QString digits;
    int digitsBeforeCaret = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (!isDigit(text.at(i)))
            continue;
        digits.append(text.at(i));
        if (i < caret)
            ++digitsBeforeCaret;
    }
    if (digits.size() > m_maxDigits) {
        check.outcome = PartialCheck::Outcome::Refused;
        check.errorDescription = tooManyDigitsDescription();
        return check;
    }

    // Each colon follows the digit that makes the text reach its position, so
    // that two digits already show as "12:" and typing goes on after the colon.
    QString formatted = QStringLiteral("");
    int newCaret = 0;
    for (int i = 0; i < digits.size(); ++i) {
        formatted.append(digits.at(i));
        if (isColonPosition(static_cast<int>(formatted.size())))
            formatted.append(QLatin1Char(':'));
        // The caret stays behind the digit it followed, and also behind a colon added after that
        // digit: typing 2 after "1" puts it at 3. With no digit before it, it stays at 0.
        if (i + 1 == digitsBeforeCaret)
            newCaret = static_cast<int>(formatted.size());
    }

    check.outcome = PartialCheck::Outcome::Replaced;
    check.text = formatted;
    check.caret = newCaret;
    return check;
}
