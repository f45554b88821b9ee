#include "tarn-receive/TerminalProgressBar.h"

#include "common/Console.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

constexpr int barWidth = 24;
constexpr qint64 redrawMilliseconds = 100;

QString bar(double fraction)
{
    const int filled = int(std::floor(std::clamp(fraction, 0.0, 1.0) * barWidth));
    return QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(barWidth - filled, QLatin1Char('.'))
        + QStringLiteral("] %1%").arg(int(std::clamp(fraction, 0.0, 1.0) * 100), 3);
}

} // namespace

TerminalProgressBar::TerminalProgressBar(Console& console)
    : m_console(console)
{
}

void TerminalProgressBar::start(const QString& name, std::optional<quint64> size)
{
    if (!m_name.isEmpty())
        finish();
    m_name = name;
    m_size = size;
    m_received = 0;
    m_stage.clear();
    m_fraction.reset();
    m_sinceStart.start();
    draw(true);
}

void TerminalProgressBar::setReceived(quint64 bytes)
{
    m_received = bytes;
    draw(false);
}

void TerminalProgressBar::setStage(const QString& stage, std::optional<double> fraction)
{
    const bool changed = stage != m_stage;
    m_stage = stage;
    m_fraction = fraction;
    draw(changed);
}

void TerminalProgressBar::finish()
{
    if (m_name.isEmpty())
        return;
    draw(true);
    m_console.keepStatus();
    m_name.clear();
}

void TerminalProgressBar::draw(bool now)
{
    if (m_name.isEmpty() || !m_console.isTerminal())
        return;
    if (!now && m_sinceDrawn.isValid() && m_sinceDrawn.elapsed() < redrawMilliseconds)
        return;
    m_sinceDrawn.start();
    const QLocale locale;
    QString line = m_name + QStringLiteral("  ");
    if (!m_stage.isEmpty()) {
        line += m_fraction ? bar(*m_fraction) + QLatin1Char(' ') + m_stage : m_stage;
    } else {
        if (m_size && *m_size > 0)
            line += bar(double(m_received) / double(*m_size)) + QLatin1Char(' ');
        line += locale.formattedDataSize(qint64(m_received), 1, QLocale::DataSizeTraditionalFormat);
        const double seconds = double(m_sinceStart.elapsed()) / 1000.0;
        if (seconds > 0.2)
            line += QStringLiteral("  %1/s").arg(
                locale.formattedDataSize(qint64(double(m_received) / seconds), 1, QLocale::DataSizeTraditionalFormat));
    }
    m_console.showStatus(line);
}
