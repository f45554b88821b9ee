#include "tarn-receive/TerminalProgressBar.h"

#include "common/Console.h"
#include "core/StringAdditions.h"

#include <QLocale>

namespace {

QString dataSize(quint64 bytes)
{
    return QLocale().formattedDataSize(qint64(bytes), 1, QLocale::DataSizeTraditionalFormat);
}

} // namespace

TerminalProgressBar::TerminalProgressBar(Console& console)
    : m_line(console.statusLine())
{
}

void TerminalProgressBar::start(const QString& name, std::optional<quint64> size)
{
    // The asset before keeps its line as it ended, not as last drawn.
    finish();
    m_size = size;
    m_received = 0;
    m_stage.clear();
    m_fraction.reset();
    m_sinceStart.start();
    // The name comes from the service: it must not break or steer the line.
    m_line.start(escapedControlCharacters(name).toStdString());
    draw(true);
}

void TerminalProgressBar::setReceived(quint64 bytes)
{
    m_received = bytes;
    draw(false);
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
    std::optional<double> percent;
    if (m_size && *m_size > 0)
        percent = double(m_received) / double(*m_size) * 100;
    QString text = dataSize(m_received);
    const double seconds = double(m_sinceStart.elapsed()) / 1000.0;
    if (seconds > 0.2)
        text += QStringLiteral("  %1/s").arg(dataSize(quint64(double(m_received) / seconds)));
    m_line.set(percent, text.toStdString(), now);
}
