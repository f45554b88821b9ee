#include "tarn-upload/TerminalProgressView.h"

#include "common/Console.h"

#include <algorithm>

TerminalProgressView::TerminalProgressView(Console& console)
    : m_line(console.statusLine())
{
}

void TerminalProgressView::showAssetName(const QString& name)
{
    const std::string newName = name.toStdString();
    if (m_line.isActive() && newName == m_line.name())
        return;
    // The finished file's line stays standing as it ended.
    m_line.start(newName);
    m_percent = 0;
    m_indeterminate = true;
    m_assetText.clear();
    draw(true);
}

void TerminalProgressView::showAssetProgressText(const QString& text)
{
    const bool changed = text != m_assetText;
    m_assetText = text;
    // A new stage (verifying, committing) shows at once; the byte counts of
    // the transfer may wait for the next drawing.
    draw(changed && m_indeterminate);
}

void TerminalProgressView::showTotalProgressText(const QString& text)
{
    m_totalText = text;
    // The session's text comes last in an update of the progress.
    const bool now = m_awaitingTexts;
    m_awaitingTexts = false;
    draw(now);
}

void TerminalProgressView::showAssetProgress(double percent, bool indeterminate)
{
    const bool changed = indeterminate != m_indeterminate;
    m_indeterminate = indeterminate;
    m_percent = std::clamp(percent, 0.0, 100.0);
    if (changed && !indeterminate) {
        // The step's label goes with the step; the bytes' texts follow.
        m_assetText.clear();
        m_awaitingTexts = true;
        return;
    }
    draw(changed || (!indeterminate && m_percent >= 100));
}

void TerminalProgressView::showTotalProgress(double, bool indeterminate)
{
    // The total text carries the session's percentage; while the total is
    // indeterminate that text names a step.
    if (m_totalIndeterminate && !indeterminate)
        m_totalText.clear();
    m_totalIndeterminate = indeterminate;
}

void TerminalProgressView::showQueuedAssets(const QStringList& names)
{
    m_fileCount = names.size();
}

void TerminalProgressView::removeQueuedAsset(int)
{
}

void TerminalProgressView::close()
{
    m_line.finish();
}

void TerminalProgressView::draw(bool now)
{
    // The bar is the file's: the text beside it says the same figure. With
    // one file the session's total is that file's (and has the rate and the
    // time left); with several, the file's own text comes first and the
    // total follows under its name.
    const bool severalFiles = m_fileCount > 1;
    QString text = m_indeterminate || severalFiles ? m_assetText : QString();
    if (!m_totalText.isEmpty() && (m_indeterminate || !m_totalIndeterminate)) {
        const QString total
            = !m_indeterminate && severalFiles ? QStringLiteral("all files: ") + m_totalText : m_totalText;
        text += (text.isEmpty() ? QString() : QStringLiteral("  ")) + total;
    }
    m_line.set(m_indeterminate ? std::nullopt : std::optional<double>(m_percent), text.toStdString(), now);
}
