// The LS215 uploads over a lossy network, against the emulated scale: frames lost on their
// way, acknowledgements lost, late or sent twice. An acknowledgement is one byte whatever it
// acknowledges, so one meant for an earlier frame must never pass for a later frame's:
// whatever the faults, an upload that reports success has every record it sent on the
// scale, and one that fails names its error.

#include "aclasudplink.h"
#include "driverclock.h"
#include "lsdrivertimings.h"
#include "lsscaleemulator.h"
#include "scalelsdriver.h"
#include "tests/support/drivertesting.h"
#include "tests/support/lsscaletesting.h"

#include "paths.h"

#include <QFile>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(MLSFault)

namespace {

using namespace K7LSTesting;
using namespace K7Test;
using Faults = QList<MLSFault>;
using Message = MScaleLSDriver::MMessage;

constexpr int cmdAny = -1;
constexpr int cmdShortRecords = 0x0B;
constexpr int cmdOldMessage = 0x62;
// Three frames of 64-byte records, and a frame per message.
constexpr int goodsCount = 10;
constexpr int messageCount = 8;

MLSFault fault(MLSFault::Kind aKind, int aCommand, int aOccurrence, int aPauseMs = 0, int aCount = 1)
{
    MLSFault made;
    made.kind = aKind;
    made.command = aCommand;
    made.occurrence = aOccurrence;
    made.pauseMs = aPauseMs;
    made.count = aCount;
    return made;
}

// aKind on every aEvery-th frame of any command, as far as an upload goes.
Faults everyNth(MLSFault::Kind aKind, int aEvery, int aPauseMs = 0)
{
    Faults faults;
    for (int occurrence = aEvery; occurrence <= 200; occurrence += aEvery)
        faults << fault(aKind, cmdAny, occurrence, aPauseMs);
    return faults;
}

QByteArray messageLine(int aNumber)
{
    return "Message " + QByteArray::number(aNumber);
}

// Goods numbered from 1, the first aMessages of them with a message of their number.
void fillLists(MScaleLSDriver& aDriver, int aGoods, int aMessages)
{
    for (int number = 1; number <= aGoods; ++number) {
        MAclasPLU item;
        item.number = number;
        item.name = QStringLiteral("Item %1").arg(number);
        item.messageNumber = number <= aMessages ? number : 0;
        aDriver.pluList() << item;
    }
    for (int number = 1; number <= aMessages; ++number) {
        Message lines {messageLine(number)};
        while (lines.size() < 16)
            lines << QByteArray();
        aDriver.messageList() << lines;
    }
}

} // namespace

class TestLSLossyUploads : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<MLSDriverTimingsOverride> mTimings;
    std::unique_ptr<MDriverClockOverride> mClock;
    std::unique_ptr<MLSScaleEmulator> mEmulator;

private slots:
    void initTestCase()
    {
        mTimings = std::make_unique<MLSDriverTimingsOverride>(fastTimings());
        mClock = std::make_unique<MDriverClockOverride>(MDriverClock {&fixedClock});
        QCOMPARE(MLSDriverTimings::current().stdTries, 3);
    }

    void init()
    {
        QFile::remove(MFilesWorks::driverIniFile().absoluteFilePath());
        mEmulator = startEmulator();
        QVERIFY(mEmulator);
        echoWhenAsked(*mEmulator);
    }

    void cleanup()
    {
        QCOMPARE(mEmulator->violations(), QStringList());
        mEmulator.reset();
    }

    // Goods, then messages, each in a session of its own, with the faults of the row; every
    // row leaves each exchange a try that goes through.
    void uploadUnderFaults_data()
    {
        QTest::addColumn<Faults>("faults");
        QTest::addColumn<bool>("straight");
        QList<QPair<const char*, Faults>> rows;
        // Past the wait of the try it answers, within the next one's.
        const int late = fastTimings().stdWaitMs * 3 / 2;
        // Message 3 goes twice (its first acknowledgement is late), so message 4 is the fifth.
        rows.append({"a message's acknowledgement late, the next message lost",
                     Faults {fault(MLSFault::Late, cmdOldMessage, 3, late), fault(MLSFault::Drop, cmdOldMessage, 5)}});
        rows.append({"a goods frame's acknowledgement late, the next frame lost",
                     Faults {fault(MLSFault::Late, cmdShortRecords, 1, late), fault(MLSFault::Drop, cmdShortRecords, 3)}});
        // Both tries of message 3 answered late: the second try takes the first one's answer,
        // and its own is still on its way when message 4 (the fifth) is lost.
        rows.append({"a message's acknowledgement late at both tries, the next message lost",
                     Faults {fault(MLSFault::Late, cmdOldMessage, 3, late, 2), fault(MLSFault::Drop, cmdOldMessage, 5)}});
        rows.append({"a goods frame's acknowledgement late at both tries, the next frame lost",
                     Faults {fault(MLSFault::Late, cmdShortRecords, 1, late, 2), fault(MLSFault::Drop, cmdShortRecords, 3)}});
        rows.append({"every answer twice", Faults {fault(MLSFault::Duplicate, cmdAny, 0)}});
        rows.append({"every 5th frame lost on its way", everyNth(MLSFault::Drop, 5)});
        rows.append({"every 5th answer lost", everyNth(MLSFault::AnswerLost, 5)});
        rows.append({"every 4th answer late", everyNth(MLSFault::Late, 4, late)});
        addRowsForBothLinkCalls(rows);
    }

    void uploadUnderFaults()
    {
        QFETCH(Faults, faults);
        QFETCH(bool, straight);
        const MAclasUdpCallsOverride calls(MAclasUdpCalls {straight});
        for (const MLSFault& each : faults)
            mEmulator->addFault(each);
        auto driver = loopbackDriver<MScaleLSDriver>(mEmulator->port());
        fillLists(*driver, goodsCount, messageCount);

        const bool sent = driver->sendPLUsAndMessages();
        QVERIFY2(sent, qPrintable(QStringLiteral("%1 %2").arg(driver->lastError()).arg(driver->lastErrorText())));
        QCOMPARE(driver->lastError(), 0);
        // With answers sent twice the driver may take a frame's spare acknowledgement for the
        // next frame's, and so finish before the scale has taken the last frames in; none of
        // them is lost that way.
        QTRY_COMPARE_WITH_TIMEOUT(mEmulator->completedSessions(), 2, 5000);

        const QMap<int, MLSPluRecord> plus = mEmulator->plus();
        QCOMPARE(plus.size(), goodsCount);
        for (int number = 1; number <= goodsCount; ++number)
            QCOMPARE(plus.value(number).name, QStringLiteral("Item %1").arg(number));
        const QMap<int, MLSMessageRecord> messages = mEmulator->messages();
        QCOMPARE(messages.size(), messageCount);
        for (int number = 1; number <= messageCount; ++number)
            QCOMPARE(messages.value(number).lines.value(0), messageLine(number));
    }

    // A scale that answers every frame past the try's wait: each answer is taken by the
    // frame it answers, never by the frame after it, so the identity is the scale's own and
    // the records land where they belong (slowly: every frame costs its tries).
    void everyAnswerLate_data() { addLinkCallRows(); }

    void everyAnswerLate()
    {
        QFETCH(bool, straight);
        const MAclasUdpCallsOverride calls(MAclasUdpCalls {straight});
        // Every frame costs its first wait, the answer's lateness and one more wait: halved
        // waits keep the suite quick, and an answer later still only costs time.
        MLSDriverTimings timings = fastTimings();
        timings.stdWaitMs /= 2;
        timings.shortWaitMs /= 2;
        timings.longWaitMs /= 2;
        timings.answerWaitMs /= 2;
        const MLSDriverTimingsOverride halved(timings);
        MLSScaleState state = mEmulator->state();
        state.serialBytes = QByteArray::fromHex("31415926");
        state.pluMap[0] = char(0x0F);
        state.pluMap[1] = char(0x01);
        mEmulator->setState(state);
        mEmulator->addFault(fault(MLSFault::Late, cmdAny, 0, timings.stdWaitMs * 13 / 10));

        auto driver = loopbackDriver<MScaleLSDriver>(mEmulator->port());
        QVERIFY2(driver->testLink(), qPrintable(driver->lastErrorText()));
        QCOMPARE(driver->serialNumber(), QStringLiteral("31415926"));
        QCOMPARE(driver->model(), QStringLiteral("LS215 (215B  )"));
        QCOMPARE(driver->pluCountInScale(), 5);

        fillLists(*driver, 2, 2);
        QVERIFY2(driver->sendPLUsAndMessages(), qPrintable(driver->lastErrorText()));
        QTRY_COMPARE_WITH_TIMEOUT(mEmulator->completedSessions(), 3, 5000);
        const QMap<int, MLSPluRecord> plus = mEmulator->plus();
        QCOMPARE(plus.keys(), QList<int>({1, 2}));
        QCOMPARE(plus.value(2).name, QStringLiteral("Item 2"));
        const QMap<int, MLSMessageRecord> messages = mEmulator->messages();
        QCOMPARE(messages.keys(), QList<int>({1, 2}));
        QCOMPARE(messages.value(2).lines.value(0), messageLine(2));
    }
};

QTEST_GUILESS_MAIN(TestLSLossyUploads)
#include "tst_lslossyuploads.moc"
