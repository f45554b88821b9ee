#pragma once

#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

// How far one asset's transfer has got, how fast it goes and how long it
// has left: the amount counts the bytes an earlier transfer left on disk
// (a resumed transfer) with those of this one, so that it reaches the
// asset's size; the rate counts only this transfer's bytes, over the last
// few seconds, so that a pause or a burst shows soon and a resume's bytes
// are no burst at all. The caller tells the time (the steady clock, or a
// test's own), which keeps it free of timers and sleeps. Not thread-safe.
class TransferProgress {
public:
    using Clock = std::chrono::steady_clock;

    // The span the rate is measured over, and the least of it that must
    // have passed before a rate is told at all.
    static constexpr std::chrono::milliseconds rateWindow{5000};
    static constexpr std::chrono::milliseconds leastRateSpan{1000};

    // A transfer of an asset of `size` bytes (when known) starts at `now`
    // with `held` bytes already on disk.
    void start(std::optional<quint64> size, quint64 held, Clock::time_point now);
    // `length` more bytes have arrived by `now`.
    void add(quint64 length, Clock::time_point now);

    std::optional<quint64> size() const { return m_size; }
    // The bytes on disk: those held at the start and those received since.
    quint64 amount() const { return m_held + m_received; }
    // The bytes this transfer received.
    quint64 received() const { return m_received; }
    // The amount as a share of the size, 0 to 100; none without a size.
    std::optional<double> percent() const;
    // Bytes a second over the last rateWindow; none until leastRateSpan has
    // passed since the start.
    std::optional<double> bytesPerSecond() const;
    // The seconds the rest takes at that rate; none without a size or a
    // rate, or when nothing comes in.
    std::optional<double> secondsLeft() const;

    // What follows the amounts in a progress line: the rate and the time
    // left ("12.3 MiB/s, 2 min left"), the rate alone without a size, empty
    // while there is no rate yet. `bytes` writes a count of bytes as the
    // line's amounts are written (by default "12.3 MiB").
    using ByteText = std::function<QString(double bytes)>;
    QString rateText(const ByteText& bytes = {}) const;
    // A span of seconds as a person reads a time left: "40 s", "2 min",
    // "1 h 5 min".
    static QString durationText(double seconds);

private:
    std::optional<quint64> m_size;
    quint64 m_held = 0;
    quint64 m_received = 0;
    Clock::time_point m_start;
    // The received bytes at each moment of the last rateWindow, oldest first.
    std::deque<std::pair<Clock::time_point, quint64>> m_samples;
};
