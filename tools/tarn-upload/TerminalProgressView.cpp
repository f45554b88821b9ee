#include "tarn-upload/TerminalProgressView.h"

#include "common/Console.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int barWidth = 24;
constexpr qint64 redrawMilliseconds = 100;

} // namespace

TerminalProgressView::TerminalProgressView(Console& console)
    : m_console(console)
{
}

void TerminalProgressView::showAssetName(const QString& name)
{
    if (!m_console.isTerminal() || name == m_name)
        return;
    // The finished file's line stays as it was last drawn.
    if (!m_name.isEmpty()) {
        draw(true);
        m_console.keepStatus();
    }
    m_name = name;
    m_percent = 0;
    m_indeterminate = true;
    m_assetText.clear();
    draw(true);
}

void TerminalProgressView::showAssetProgressText(const QString& text)
{
    if (!m_console.isTerminal())
        return;
    const bool changed = text != m_assetText;
    m_assetText = text;
    // A new stage (verifying, committing) shows at once; the byte counts of
    // the transfer may wait for the next drawing.
    draw(changed && m_indeterminate);
}

void TerminalProgressView::showTotalProgressText(const QString& text)
{
    if (!m_console.isTerminal())
        return;
    m_totalText = text;
    draw(false);
}

void TerminalProgressView::showAssetProgress(double percent, bool indeterminate)
{
    if (!m_console.isTerminal())
        return;
    const bool changed = indeterminate != m_indeterminate;
    m_indeterminate = indeterminate;
    m_percent = std::clamp(percent, 0.0, 100.0);
    draw(changed || (!indeterminate && m_percent >= 100));
}

void TerminalProgressView::showTotalProgress(double, bool)
{
    // The total text carries the session's percentage.
}

void TerminalProgressView::showQueuedAssets(const QStringList&)
{
}

void TerminalProgressView::removeQueuedAsset(int)
{
}

void TerminalProgressView::close()
{
    if (!m_console.isTerminal() || m_name.isEmpty())
        return;
    draw(true);
    m_console.keepStatus();
    m_name.clear();
}

void TerminalProgressView::draw(bool now)
{
    if (m_name.isEmpty())
        return;
    if (!now && m_sinceDrawn.isValid() && m_sinceDrawn.elapsed() < redrawMilliseconds)
        return;
    m_sinceDrawn.start();
    QString line = m_name + QStringLiteral("  ");
    if (m_indeterminate) {
        line += m_assetText;
    } else {
        const int filled = int(std::floor(m_percent / 100.0 * barWidth));
        line += QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(barWidth - filled, QLatin1Char('.'))
            + QStringLiteral("] %1%").arg(int(m_percent), 3);
    }
    if (!m_totalText.isEmpty())
        line += QStringLiteral("  ") + m_totalText;
    m_console.showStatus(line);
}
