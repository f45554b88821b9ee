#pragma once

#include "core/DurationFormatter.h"

#include <QString>
#include <QValidator>

// Puts a DurationFormatter on a line edit: setValidator(new
// DurationValidator(TARNTimeDurationFormatter(), lineEdit)), then
// watchKeysOf(lineEdit). A line edit hands a validator only the new text and
// caret, so the validator keeps the last text it let through as the text
// before the edit, takes the edit to start where the two texts first differ,
// and watches the line edit's key presses to know whether Backspace made it.
class DurationValidator : public QValidator {
    Q_OBJECT
public:
    explicit DurationValidator(const DurationFormatter& formatter, QObject* parent = nullptr);

    // Watches `lineEdit`'s key presses (an event filter) and takes its current
    // "text" property as the text before the first edit.
    void watchKeysOf(QObject* lineEdit);

    // The text before the next edit. A line edit validates a text set by
    // program too, so this is needed only for a text that bypassed validation.
    void setOriginalText(const QString& text);

    // Acceptable with `input` and `pos` rewritten to the reformatted text and
    // caret (the line edit shows them), or Invalid when the formatter refuses
    // the edit (the line edit undoes it; editRefused says why).
    State validate(QString& input, int& pos) const override;

signals:
    void editRefused(const QString& errorDescription) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DurationFormatter m_formatter;
    mutable QString m_lastAccepted;
    int m_pressedKey = 0;
};
