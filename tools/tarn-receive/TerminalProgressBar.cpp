#include "tarn-receive/TerminalProgressBar.h"

#include "common/Console.h"
#include "core/StringAdditions.h"

#include <QLocale>

namespace {

QString dataSize(quint64 bytes)
{
    return QLocale().formattedDataSize(qint64(bytes), 1, QLocale::DataSizeIecFormat);
}

} // namespace

TerminalProgressBar::TerminalProgressBar(Console& console)
    : m_line(console.statusLine())
{
}

void TerminalProgressBar::start(const QString& name)
{
    // The asset before keeps its line as it ended, not as last drawn.
    finish();
    m_transferring = false;
    m_stage.clear();
    m_fraction.reset();
    // The name comes from the service: it must not break or steer the line.
    m_line.start(escapedControlCharacters(name).toStdString());
    draw(true);
}

void TerminalProgressBar::beginTransfer(std::optional<quint64> size, quint64 held)
{
    m_transfer.start(size, held, TransferProgress::Clock::now());
    m_transferring = true;
}

void TerminalProgressBar::addReceived(quint64 length)
{
    m_transfer.add(length, TransferProgress::Clock::now());
    // The whole file shows, however soon after the drawing before it came.
    const std::optional<quint64> size = m_transfer.size();
    draw(size && m_transfer.amount() >= *size);
}

void TerminalProgressBar::setStage(const QString& stage, std::optional<double> fraction)
{
    // A stage may quote the service (the window's labels).
    const QString shown = escapedControlCharacters(stage);
    const bool changed = shown != m_stage;
    m_stage = shown;
    m_fraction = fraction;
    draw(changed);
}

void TerminalProgressBar::finish()
{
    draw(true);
    m_line.finish();
}

void TerminalProgressBar::draw(bool now)
{
    // The sizes are formatted only for a drawing.
    if (!m_line.isDue(now))
        return;
    if (!m_stage.isEmpty()) {
        m_line.set(m_fraction ? std::optional<double>(*m_fraction * 100) : std::nullopt, m_stage.toStdString(), now);
        return;
    }
    if (!m_transferring) {
        m_line.set(std::nullopt, std::string(), now);
        return;
    }
    const std::optional<quint64> size = m_transfer.size();
    QString text = dataSize(m_transfer.amount());
    if (size)
        text += QStringLiteral(" of ") + dataSize(*size);
    const QString rate = m_transfer.rateText();
    if (!rate.isEmpty())
        text += QStringLiteral("  ") + rate;
    m_line.set(m_transfer.percent(), text.toStdString(), now);
}
