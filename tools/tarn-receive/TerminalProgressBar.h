#pragma once

#include "common/StatusLine.h"

#include <QElapsedTimer>
#include <QString>

#include <optional>

class Console;

// The status line of one asset on a terminal: its file name, a bar, the
// percentage and the rate while it comes in, then the stage it is in
// (checking, filing). The asset's result is printed below it. Draws nothing
// when standard error is no terminal.
class TerminalProgressBar {
public:
    explicit TerminalProgressBar(Console& console);

    // A new asset of `size` bytes (when known) starts coming in.
    void start(const QString& name, std::optional<quint64> size);
    void setSize(std::optional<quint64> size) { m_size = size; }
    void setReceived(quint64 bytes);
    // A stage after the transfer; `fraction` from 0 to 1 when it has one.
    void setStage(const QString& stage, std::optional<double> fraction = std::nullopt);
    // Draws the line as it stands and moves below it.
    void finish();

private:
    void draw(bool now);

    StatusLine m_line;
    std::optional<quint64> m_size;
    quint64 m_received = 0;
    QString m_stage;
    std::optional<double> m_fraction;
    QElapsedTimer m_sinceStart;
};
