#include "tarn-upload/TransferClock.h"

#include "core/Localization.h"

TransferClock::TransferClock(UploadProgressView& view)
    : m_view(view)
    , m_verifyText(tarnLocalizedString(QStringLiteral("UploadVerify")))
{
}

void TransferClock::showAssetName(const QString& name)
{
    // Drops the phase of a file that ended before verification.
    m_phase.invalidate();
    m_view.showAssetName(name);
}

void TransferClock::showAssetProgressText(const QString& text)
{
    // The stage is recognised by its localized text, so the strings must be loaded before this
    // object is constructed.
    if (text == m_verifyText && m_phase.isValid()) {
        m_nanoseconds += m_phase.nsecsElapsed();
        m_phase.invalidate();
    }
    m_view.showAssetProgressText(text);
}

void TransferClock::showTotalProgressText(const QString& text)
{
    m_view.showTotalProgressText(text);
}

void TransferClock::showAssetProgress(double percent, bool indeterminate)
{
    // Later progress calls leave the running timer alone.
    if (!indeterminate && !m_phase.isValid())
        m_phase.start();
    m_view.showAssetProgress(percent, indeterminate);
}

void TransferClock::showTotalProgress(double percent, bool indeterminate)
{
    m_view.showTotalProgress(percent, indeterminate);
}

void TransferClock::showQueuedAssets(const QStringList& names)
{
    m_view.showQueuedAssets(names);
}

void TransferClock::removeQueuedAsset(int index)
{
    m_view.removeQueuedAsset(index);
}

void TransferClock::close()
{
    m_phase.invalidate();
    m_view.close();
}
