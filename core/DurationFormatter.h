#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// Reformats a duration field while it is typed: only digits and colons may be
// typed, the digits are kept in order and colons are put at fixed text
// positions (a duration grows as 12:34:56:78). TARNTimeDurationFormatter and
// TARNAssetLengthFormatter are this with their limits; DurationValidator puts
// it on a line edit.
class DurationFormatter {
public:
    // A range of text: the caret is a selection of length 0.
    struct Selection {
        int location = 0;
        int length = 0;
    };

    // What becomes of a proposed edit.
    struct PartialCheck {
        enum class Outcome {
            Accepted, // the proposed text stands as it is
            Refused, // the edit is undone; errorDescription says why
            Replaced, // text and caret replace the proposed ones
        };
        Outcome outcome = Outcome::Accepted;
        QString errorDescription;
        QString text;
        int caret = 0;
    };

    // At most `maxDigits` digits; a colon follows the digit that makes the text
    // as long as one of `colonPositions` (ascending text positions).
    DurationFormatter(int maxDigits, QList<int> colonPositions);

    int maxDigits() const { return m_maxDigits; }
    const QList<int>& colonPositions() const { return m_colonPositions; }

    // The value's text; a null QString for a null or invalid value.
    QString stringForObjectValue(const QVariant& value) const;

    // The text itself is the value; always succeeds.
    bool getObjectValue(QVariant* value, const QString& string, QString* errorDescription = nullptr) const;

    // Judges the edit that turned `original` (with `originalSelection`) into
    // `proposed` (with the caret or selection `proposedSelection`).
    // `backspacePressed` tells a deletion by the Backspace key from one by the
    // Delete key: removing a colon alone removes the digit on the key's side of
    // it as well, since the colon would only come back.
    PartialCheck isPartialStringValid(const QString& proposed, Selection proposedSelection, const QString& original,
                                      Selection originalSelection, bool backspacePressed) const;

    // The error descriptions of a refused edit.
    static QString notAllowedCharactersDescription();
    QString tooManyDigitsDescription() const;

private:
    bool isColonPosition(int position) const;

    int m_maxDigits;
    QList<int> m_colonPositions;
};
