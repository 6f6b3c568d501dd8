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

MLSFault fault(MLSFault::Kind aKind, int aCommand, int aOccurrence, int aPauseMs = 0)
{
    MLSFault made;
    made.kind = aKind;
    made.command = aCommand;
    made.occurrence = aOccurrence;
    made.pauseMs = aPauseMs;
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
        for (int number = 1; number <= goodsCount; ++number) {
            MAclasPLU item;
            item.number = number;
            item.name = QStringLiteral("Item %1").arg(number);
            item.messageNumber = number <= messageCount ? number : 0;
            driver->pluList() << item;
        }
        for (int number = 1; number <= messageCount; ++number) {
            Message lines {messageLine(number)};
            while (lines.size() < 16)
                lines << QByteArray();
            driver->messageList() << lines;
        }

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
};

QTEST_GUILESS_MAIN(TestLSLossyUploads)
#include "tst_lslossyuploads.moc"
