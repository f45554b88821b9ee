#include "download/TransferProgress.h"

#include "core/Localization.h"

#include <QLocale>

#include <cmath>

void TransferProgress::start(std::optional<quint64> size, quint64 held, Clock::time_point now)
{
    m_size = size;
    m_held = held;
    m_received = 0;
    m_start = now;
    m_samples.clear();
    m_samples.emplace_back(now, 0);
}

void TransferProgress::add(quint64 length, Clock::time_point now)
{
    m_received += length;
    m_samples.emplace_back(now, m_received);
    // The oldest sample kept is the last one at or before the window's
    // start, so that the window is always wholly measured.
    while (m_samples.size() > 2 && now - m_samples[1].first >= rateWindow)
        m_samples.pop_front();
}

std::optional<double> TransferProgress::percent() const
{
    if (!m_size || *m_size == 0)
        return std::nullopt;
    return std::min(100.0, double(amount()) / double(*m_size) * 100.0);
}

std::optional<double> TransferProgress::bytesPerSecond() const
{
    if (m_samples.size() < 2)
        return std::nullopt;
    const auto& [last, lastBytes] = m_samples.back();
    if (last - m_start < leastRateSpan)
        return std::nullopt;
    const auto& [first, firstBytes] = m_samples.front();
    const double seconds = std::chrono::duration<double>(last - first).count();
    if (seconds <= 0)
        return std::nullopt;
    return double(lastBytes - firstBytes) / seconds;
}

std::optional<double> TransferProgress::secondsLeft() const
{
    const std::optional<double> rate = bytesPerSecond();
    if (!m_size || !rate || *rate <= 0)
        return std::nullopt;
    const quint64 left = *m_size > amount() ? *m_size - amount() : 0;
    return double(left) / *rate;
}

QString TransferProgress::rateText(const ByteText& bytes) const
{
    const std::optional<double> rate = bytesPerSecond();
    if (!rate)
        return QString();
    const QString amount = bytes
        ? bytes(*rate)
        : QLocale().formattedDataSize(qint64(std::llround(*rate)), 1, QLocale::DataSizeIecFormat);
    const QString speed = filledFormat(tarnLocalizedString(QStringLiteral("TransferRateText")), {amount});
    const std::optional<double> left = secondsLeft();
    if (!left)
        return speed;
    return filledFormat(tarnLocalizedString(QStringLiteral("TransferRateAndTimeLeftText")),
                        {speed, durationText(*left)});
}

QString TransferProgress::durationText(double seconds)
{
    // Rounded up: "0 s left" would be a promise the transfer cannot keep.
    const qint64 whole = qint64(std::ceil(std::max(0.0, seconds)));
    if (whole < 60)
        return filledFormat(tarnLocalizedString(QStringLiteral("TimeLeftSecondsText")), {QString::number(whole)});
    const qint64 minutes = (whole + 59) / 60;
    if (minutes < 60)
        return filledFormat(tarnLocalizedString(QStringLiteral("TimeLeftMinutesText")), {QString::number(minutes)});
    return filledFormat(tarnLocalizedString(QStringLiteral("TimeLeftHoursText")),
                        {QString::number(minutes / 60), QString::number(minutes % 60)});
}
