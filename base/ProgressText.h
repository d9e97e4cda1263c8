// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include <QString>
#include <QtGlobal>

#include <deque>
#include <functional>
#include <utility>

// Follows a long operation's progress and estimates its rate and the time left. The rate is
// the work of the last twenty seconds over their length, and the time left runs down with
// the clock and is only pulled towards each fresh estimate, so that it moves steadily
// instead of jumping with every slow or quick page. The clock is injectable (milliseconds, any
// origin) so that tests can script it.
class CProgressEstimate
{
public:
    using Clock = std::function<qint64()>;

    explicit CProgressEstimate(Clock clock = Clock());

    // Forgets everything; the next update is the start.
    void restart();
    void update(qint64 done, qint64 total);

    qint64 done() const { return m_nDone; }
    qint64 total() const { return m_nTotal; }
    // 0..100, whole percent of done over total (0 while the total is unknown).
    int percent() const;
    // Units per second, smoothed; 0 while unknown.
    double rate() const { return m_rate; }
    // Seconds left, rounded up; -1 while unknown.
    qint64 secondsLeft() const;
    qint64 now() const { return m_clock(); }

    // "42% - 0:31 left", or "42%" until a rate is known.
    QString text() const;

private:
    Clock m_clock;
    qint64 m_nStartMs = -1;
    qint64 m_nLastMs = -1;
    std::deque<std::pair<qint64, qint64>> m_samples; // (ms, done), oldest first
    qint64 m_nDone = 0;
    qint64 m_nTotal = 0;
    double m_rate = 0;
    double m_left = -1; // smoothed seconds left
    qint64 m_nLeftMs = -1;
};

// "0:07", "4:31", "1:02:03".
QString DurationText(qint64 seconds);
// "812 KB/s", "1.2 MB/s" for a rate in bytes per second.
QString ByteRateText(double bytesPerSecond);

// The one-line bar of a terminal: "[#######-------------]  35%  1.2 MB/s  0:31 left". It
// asks to be redrawn at most ten times a second (and for the first and the last position),
// so that a fast operation does not spend its time on the terminal.
class CProgressLine
{
public:
    // `bytes`: the steps are bytes, so a rate can be shown.
    explicit CProgressLine(bool bytes, CProgressEstimate::Clock clock = CProgressEstimate::Clock());

    // Takes a position; returns true when the line should be redrawn now.
    bool update(qint64 done, qint64 total);
    QString text() const;
    const CProgressEstimate &estimate() const { return m_estimate; }

private:
    CProgressEstimate m_estimate;
    bool m_bBytes;
    qint64 m_nDrawnMs = -1;
    int m_nDrawnPercent = -1;
};
