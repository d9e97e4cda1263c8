// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "base/ProgressText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace
{
// Rate samples are taken over at least this long, so that pages that arrive a millisecond
// apart do not each make a wild estimate.
constexpr qint64 kSampleMs = 250;
// The rate is measured over this long: long enough to ride out a slow page, short enough to
// follow a real change of speed.
constexpr qint64 kWindowMs = 20000;
// How strongly a fresh estimate of the time left pulls the shown one (seconds).
constexpr double kSmoothingSeconds = 3.0;
// No estimate before this much has run: the first moments say little about the rest.
constexpr qint64 kFirstEstimateMs = 1000;

qint64 MonotonicMs()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}
} // namespace

CProgressEstimate::CProgressEstimate(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock(MonotonicMs))
{
}

void CProgressEstimate::restart()
{
    *this = CProgressEstimate(m_clock);
}

void CProgressEstimate::update(qint64 done, qint64 total)
{
    const qint64 now = m_clock();
    m_nTotal = total;
    m_nDone = std::clamp<qint64>(done, 0, std::max<qint64>(total, 0));
    if (m_nStartMs < 0)
    {
        m_nStartMs = m_nLastMs = now;
        m_samples.emplace_back(now, m_nDone);
        return;
    }
    const qint64 dt = now - m_nLastMs;
    if (dt < kSampleMs)
        return;
    m_samples.emplace_back(now, m_nDone);
    // Keep one sample at or beyond the window's start, so the span covers the whole window.
    while (m_samples.size() > 2 && now - m_samples[1].first >= kWindowMs)
        m_samples.pop_front();
    const qint64 span = now - m_samples.front().first;
    m_rate = span > 0 ? double(m_nDone - m_samples.front().second) * 1000.0 / double(span) : 0;
    m_nLastMs = now;
    const double seconds = double(dt) / 1000.0;
    const double alpha = 1.0 - std::exp(-seconds / kSmoothingSeconds);

    if (now - m_nStartMs < kFirstEstimateMs || m_rate <= 0)
        return;
    const double fresh = double(m_nTotal - m_nDone) / m_rate;
    if (m_left < 0)
        m_left = fresh;
    else
    {
        // The clock runs down between estimates; the fresh estimate pulls it gently.
        const double predicted = std::max(0.0, m_left - double(now - m_nLeftMs) / 1000.0);
        m_left = predicted + alpha * (fresh - predicted);
    }
    m_nLeftMs = now;
}

int CProgressEstimate::percent() const
{
    if (m_nTotal <= 0)
        return 0;
    return int(m_nDone * 100 / m_nTotal);
}

qint64 CProgressEstimate::secondsLeft() const
{
    if (m_left < 0)
        return -1;
    if (m_nDone >= m_nTotal)
        return 0;
    return qint64(std::ceil(m_left));
}

QString CProgressEstimate::text() const
{
    const QString percentText = QString("%1%").arg(percent());
    const qint64 left = secondsLeft();
    if (left < 0 || m_nDone >= m_nTotal)
        return percentText;
    return QCoreApplication::translate("Progress", "%1 - %2 left")
        .arg(percentText, DurationText(left));
}

QString DurationText(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 0);
    const qint64 h = seconds / 3600;
    const qint64 m = seconds / 60 % 60;
    const qint64 s = seconds % 60;
    if (h > 0)
        return QString("%1:%2:%3")
            .arg(h)
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(s, 2, 10, QLatin1Char('0'));
    return QString("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

QString ByteRateText(double bytesPerSecond)
{
    if (bytesPerSecond >= 1024.0 * 1024.0)
        return QCoreApplication::translate("Progress", "%1 MB/s")
            .arg(QLocale().toString(bytesPerSecond / (1024.0 * 1024.0), 'f', 1));
    return QCoreApplication::translate("Progress", "%1 KB/s")
        .arg(qRound64(bytesPerSecond / 1024.0));
}

namespace
{
constexpr qint64 kRedrawMs = 100;
constexpr int kBarWidth = 20;
} // namespace

CProgressLine::CProgressLine(bool bytes, CProgressEstimate::Clock clock)
    : m_estimate(std::move(clock)), m_bBytes(bytes)
{
}

bool CProgressLine::update(qint64 done, qint64 total)
{
    m_estimate.update(done, total);
    const qint64 now = m_estimate.now();
    const int percent = m_estimate.percent();
    const bool first = m_nDrawnMs < 0;
    const bool last = percent == 100 && m_nDrawnPercent != 100;
    if (!first && !last && now - m_nDrawnMs < kRedrawMs)
        return false;
    m_nDrawnMs = now;
    m_nDrawnPercent = percent;
    return true;
}

QString CProgressLine::text() const
{
    const int percent = m_estimate.percent();
    const int filled = percent * kBarWidth / 100;
    QString line = "[" + QString(filled, QLatin1Char('#')) +
                   QString(kBarWidth - filled, QLatin1Char('-')) + "] " +
                   QString("%1%").arg(percent, 3);
    if (m_bBytes && m_estimate.rate() > 0)
        line += "  " + ByteRateText(m_estimate.rate());
    const qint64 left = m_estimate.secondsLeft();
    if (left >= 0 && percent < 100)
        line += "  " + QCoreApplication::translate("Progress", "%1 left").arg(DurationText(left));
    return line;
}
