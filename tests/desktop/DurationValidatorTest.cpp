#include "desktop/DurationValidator.h"
#include "core/TARNAssetLengthFormatter.h"
#include "core/TARNTimeDurationFormatter.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Edits as a line edit does: replace the selection [start, start + length)
// with `typed`, put the caret after it and ask the validator, undoing the edit
// when it answers Invalid.
struct LineEditModel {
    const DurationValidator& validator;
    QString text;
    int caret = 0;

    QValidator::State edit(int start, int length, const QString& typed)
    {
        QString proposed = text;
        proposed.replace(start, length, typed);
        int pos = start + static_cast<int>(typed.size());
        const QValidator::State state = validator.validate(proposed, pos);
        if (state != QValidator::Invalid) {
            text = proposed;
            caret = pos;
        }
        return state;
    }
    QValidator::State type(const QString& typed) { return edit(caret, 0, typed); }
};

void sendKey(QObject* target, QEvent::Type type, int key)
{
    QKeyEvent event(type, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

} // namespace

TEST(DurationValidator, ReformatsTheTextOfALineEditAsItIsTyped)
{
    DurationValidator validator{TARNTimeDurationFormatter()};
    QSignalSpy refused(&validator, &DurationValidator::editRefused);
    LineEditModel lineEdit{validator, {}};

    for (const QChar c : QStringLiteral("123456"))
        EXPECT_EQ(lineEdit.type(QString(c)), QValidator::Acceptable);
    EXPECT_EQ(lineEdit.text, QStringLiteral("12:34:56:"));
    EXPECT_EQ(lineEdit.caret, 9);

    EXPECT_EQ(lineEdit.type(QStringLiteral("x")), QValidator::Invalid);
    EXPECT_EQ(lineEdit.text, QStringLiteral("12:34:56:"));
    ASSERT_EQ(refused.count(), 1);
    EXPECT_EQ(refused.at(0).at(0).toString(), DurationFormatter::notAllowedCharactersDescription());

    EXPECT_EQ(lineEdit.type(QStringLiteral("78")), QValidator::Acceptable);
    EXPECT_EQ(lineEdit.type(QStringLiteral("9")), QValidator::Invalid);
    EXPECT_EQ(lineEdit.text, QStringLiteral("12:34:56:78"));
    EXPECT_EQ(refused.count(), 2);

    // A line edit validates the text it shows again; that changes nothing.
    QString shown = lineEdit.text;
    int pos = lineEdit.caret;
    EXPECT_EQ(validator.validate(shown, pos), QValidator::Acceptable);
    EXPECT_EQ(shown, QStringLiteral("12:34:56:78"));
    EXPECT_EQ(pos, 11);
}

TEST(DurationValidator, LearnsBackspaceFromTheWatchedKeys)
{
    QObject lineEditObject;
    lineEditObject.setProperty("text", QStringLiteral("12:34"));
    DurationValidator validator{TARNAssetLengthFormatter()};
    validator.watchKeysOf(&lineEditObject);

    // Backspace after the colon.
    LineEditModel lineEdit{validator, QStringLiteral("12:34"), 3};
    sendKey(&lineEditObject, QEvent::KeyPress, Qt::Key_Backspace);
    EXPECT_EQ(lineEdit.edit(2, 1, {}), QValidator::Acceptable);
    sendKey(&lineEditObject, QEvent::KeyRelease, Qt::Key_Backspace);
    EXPECT_EQ(lineEdit.text, QStringLiteral("13:4"));
    EXPECT_EQ(lineEdit.caret, 1);

    // Once Backspace is let go, an edit is a forward deletion: the colon
    // after the caret takes the digit behind it along.
    lineEdit.caret = 2;
    EXPECT_EQ(lineEdit.edit(2, 1, {}), QValidator::Acceptable);
    EXPECT_EQ(lineEdit.text, QStringLiteral("13:"));
    EXPECT_EQ(lineEdit.caret, 3);

    sendKey(&lineEditObject, QEvent::KeyPress, Qt::Key_Backspace);
    EXPECT_EQ(lineEdit.edit(2, 1, {}), QValidator::Acceptable);
    EXPECT_EQ(lineEdit.text, QStringLiteral("1"));
    EXPECT_EQ(lineEdit.caret, 1);
}
