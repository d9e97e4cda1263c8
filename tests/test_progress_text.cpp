// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The progress texts from a scripted clock: percent and time left, steadiness, the terminal
// line's redraw limit.
#include "support/TestSupport.h"

#include "base/ProgressText.h"

namespace
{
struct SScriptedClock
{
    qint64 ms = 0;
    CProgressEstimate::Clock fn()
    {
        return [this] { return ms; };
    }
};
} // namespace

class TestProgressText : public QObject
{
    Q_OBJECT
private slots:
    void durations_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0:00";
        QTest::newRow("31") << qint64(31) << "0:31";
        QTest::newRow("59:59") << qint64(3599) << "59:59";
        QTest::newRow("an hour") << qint64(3723) << "1:02:03";
    }
    void durations()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(DurationText(seconds), text);
    }

    // A steady 1000 units per second over a total of 100000: at 42 s, 58 s are left.
    void steadyRate()
    {
        SScriptedClock clock;
        CProgressEstimate estimate(clock.fn());
        estimate.update(0, 100000);
        QCOMPARE(estimate.text(), QString("0%"));
        for (int t = 1; t <= 42; ++t)
        {
            clock.ms = t * 1000;
            estimate.update(t * 1000, 100000);
        }
        QCOMPARE(estimate.percent(), 42);
        QCOMPARE(estimate.text(), QString("42% - 0:58 left"));
        QVERIFY(qAbs(estimate.rate() - 1000.0) < 1e-6);
    }

    // Until a second has run there is no guess at the time left; the percent shows alone.
    void noEarlyGuess()
    {
        SScriptedClock clock;
        CProgressEstimate estimate(clock.fn());
        estimate.update(0, 1000);
        clock.ms = 300;
        estimate.update(100, 1000);
        QCOMPARE(estimate.text(), QString("10%"));
        QCOMPARE(estimate.secondsLeft(), qint64(-1));
    }

    // One page that takes ten times as long must not make the estimate jump: the time left
    // moves by a few seconds at most, and comes back once the pages are quick again.
    void oneSlowPageDoesNotJump()
    {
        SScriptedClock clock;
        CProgressEstimate estimate(clock.fn());
        qint64 done = 0;
        estimate.update(done, 200000);
        for (int i = 0; i < 40; ++i) // 1000 units every 500 ms
        {
            clock.ms += 500;
            done += 1000;
            estimate.update(done, 200000);
        }
        const qint64 before = estimate.secondsLeft();
        QCOMPARE(before, qint64(80)); // (200000 - 40000) / 2000 per second
        clock.ms += 5000;             // the slow one
        done += 1000;
        estimate.update(done, 200000);
        const qint64 after = estimate.secondsLeft();
        QVERIFY2(after >= before - 6 && after <= before + 25,
                 qPrintable(QString("%1 -> %2").arg(before).arg(after)));
        for (int i = 0; i < 60; ++i) // thirty seconds
        {
            clock.ms += 500;
            done += 1000;
            estimate.update(done, 200000);
        }
        QVERIFY2(qAbs(estimate.secondsLeft() - (200000 - done) / 2000) <= 3,
                 qPrintable(QString::number(estimate.secondsLeft())));
    }

    void done()
    {
        SScriptedClock clock;
        CProgressEstimate estimate(clock.fn());
        estimate.update(0, 10);
        clock.ms = 2000;
        estimate.update(10, 10);
        QCOMPARE(estimate.text(), QString("100%"));
        QCOMPARE(estimate.secondsLeft(), qint64(0));
    }

    // Updates every 5 ms for 3 s: at most ten redraws a second, plus the first and the last.
    void terminalLineRedrawLimit()
    {
        SScriptedClock clock;
        CProgressLine line(true, clock.fn());
        int redraws = 0;
        for (qint64 t = 0; t <= 3000; t += 5)
        {
            clock.ms = t;
            redraws += line.update(t * 100, 300000) ? 1 : 0;
        }
        QVERIFY2(redraws >= 30 && redraws <= 32, qPrintable(QString::number(redraws)));
        QVERIFY(line.text().contains("100%"));
    }

    void terminalLineText()
    {
        SScriptedClock clock;
        CProgressLine line(true, clock.fn());
        line.update(0, 10 * 1048576);
        for (int t = 1; t <= 3; ++t)
        {
            clock.ms = t * 1000;
            line.update(qint64(t) * 1048576, 10 * 1048576);
        }
        QCOMPARE(line.text(), QString("[######--------------]  30%  1.0 MB/s  0:07 left"));
        CProgressLine steps(false, clock.fn());
        steps.update(1, 4);
        QCOMPARE(steps.text(), QString("[#####---------------]  25%"));
    }
};

PENDREL_TEST_MAIN(TestProgressText)
#include "test_progress_text.moc"
