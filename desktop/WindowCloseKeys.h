#pragma once

#include <QKeySequence>
#include <QList>
#include <QShortcut>
#include <QWidget>

// Esc, Ctrl+W and the platform's own close keys (Ctrl+F4 on some) close
// `window` as its close box does (a close event, which the window may
// refuse), wherever the focus is inside it. Every window of both programs
// that is not a document takes them. Header-only, so that the web-page
// helper program, which links no library of ours, takes them too.
inline void closeOnEscapeAndControlW(QWidget* window)
{
    QList<QKeySequence> keys{QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)};
    for (const QKeySequence& platform : QKeySequence::keyBindings(QKeySequence::Close)) {
        if (!keys.contains(platform))
            keys << platform;
    }
    for (const QKeySequence& sequence : keys) {
        auto* shortcut = new QShortcut(sequence, window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
    }
}
