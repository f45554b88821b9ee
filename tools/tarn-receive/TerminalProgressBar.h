#pragma once

#include "common/StatusLine.h"
#include "download/TransferProgress.h"

#include <QString>

#include <optional>

class Console;

// The status line of one asset on a terminal: its file name, a bar, the
// percentage, the amount of the size, the rate and the time left while it
// comes in, then the stage it is in (checking, filing). The asset's result is printed below it. Draws nothing
// when standard error is no terminal.
class TerminalProgressBar {
public:
    explicit TerminalProgressBar(Console& console);

    // A new asset: its line starts.
    void start(const QString& name);
    // Its transfer of `size` bytes (when known) starts, with `held` bytes
    // already on disk from an earlier one.
    void beginTransfer(std::optional<quint64> size, quint64 held);
    // `length` more bytes have come in.
    void addReceived(quint64 length);
    // A stage after the transfer; `fraction` from 0 to 1 when it has one.
    void setStage(const QString& stage, std::optional<double> fraction = std::nullopt);
    // Draws the line as it stands and moves below it.
    void finish();

private:
    void draw(bool now);

    StatusLine m_line;
    TransferProgress m_transfer;
    bool m_transferring = false;
    QString m_stage;
    std::optional<double> m_fraction;
};
