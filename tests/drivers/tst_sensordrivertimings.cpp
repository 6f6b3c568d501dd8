// The smart-scale driver's production time-outs and tries, and the test-only override.

#include "sensordrivertimings.h"

#include <QtTest>

// Pins the production timing table to exact values, and checks that an override object changes
// what current() reports only while the override lives.
class TestSensorDriverTimings : public QObject
{
    Q_OBJECT
private slots:
    void productionTable()
    {
        // Any change here changes the driver's waits and retries on a live scale, so each value is
        // checked exactly.
        const MSensorDriverTimings timings = MSensorDriverTimings::production();
        QCOMPARE(timings.connectAttempts, 4);
        QCOMPARE(timings.connectTimeoutMs, 2000);
        QCOMPARE(timings.firstReplyWaitMs, 200);
        QCOMPARE(timings.secondReplyWaitMs, 2000);
        QCOMPARE(timings.moreDataWaitMs, 30);
        QCOMPARE(timings.idleReadRounds, 10);
        QCOMPARE(timings.bytesWrittenTimeoutMs, 30000);
        // The bounds of one answer: far above the scale's answers, far below harm.
        QVERIFY(timings.answerDeadlineMs >= 5000 && timings.answerDeadlineMs <= 60000);
        QVERIFY(timings.answerByteCap >= 1024 * 1024 && timings.answerByteCap <= 64 * 1024 * 1024);
    }

    void overrideIsScoped()
    {
        // Before and after the block current() must give the production 2000 ms; inside it, the
        // override's 50 ms.
        QCOMPARE(MSensorDriverTimings::current().connectTimeoutMs, 2000);
        {
            MSensorDriverTimings fast = MSensorDriverTimings::production();
            fast.connectTimeoutMs = 50;
            MSensorDriverTimingsOverride override(fast);
            QCOMPARE(MSensorDriverTimings::current().connectTimeoutMs, 50);
        }
        // The override's destructor has run here, so the production value is back.
        QCOMPARE(MSensorDriverTimings::current().connectTimeoutMs, 2000);
    }
};

QTEST_GUILESS_MAIN(TestSensorDriverTimings)
#include "tst_sensordrivertimings.moc"
