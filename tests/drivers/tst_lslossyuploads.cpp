// The LS215 uploads over a lossy network, against the emulated scale: frames lost on their
// way or heard late, acknowledgements lost, late or sent twice. An acknowledgement is one
// byte whatever it acknowledges, so one meant for an earlier frame must never pass for a
// later frame's, and a frame heard late must never land in a later session: whatever the
// faults, an upload that reports success has every record it sent on the scale, and one
// that fails names its error.

#include "aclaserrors.h"
#include "aclasudplink.h"
#include "driverclock.h"
#include "lsdrivertimings.h"
#include "lsscaleemulator.h"
#include "scalelsdriver.h"
#include "tests/support/drivertesting.h"
#include "tests/support/lossyschedule.h"
#include "tests/support/lsscaletesting.h"

#include "paths.h"

#include <QFile>
#include <QtTest>

#include <memory>

namespace {

// A frame heard late, and the faults that keep the next session going past it.
struct HeardLateCase
{
    QList<MLSFault> faults;
    bool closeAndOpen; // 1C closes the scale and opens it again between the two calls
};

} // namespace

Q_DECLARE_METATYPE(MLSFault)
Q_DECLARE_METATYPE(HeardLateCase)

namespace {

using namespace K7LSTesting;
using namespace K7Test;
using Faults = QList<MLSFault>;
using Message = MScaleLSDriver::MMessage;

constexpr int cmdAny = -1;
constexpr int cmdSession = 0x0E;
constexpr int paramSessionStart = 1;
constexpr int paramSessionEnd = 2;
constexpr int paramRangeErase = 4;
constexpr int cmdPluMap = 0x78;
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

// Twice the suite's waits for the session start and the erase: the schedules of late
// reports keep a few tenths of a wait between the events they order, which a loaded machine
// must not upset.
MLSDriverTimings lateReportTimings()
{
    MLSDriverTimings timings = fastTimings();
    timings.stdWaitMs *= 2;
    timings.longWaitMs *= 2;
    return timings;
}

// aKind on the aTry-th session frame (command 0x0E) of parameter aParameter.
MLSFault sessionFrame(int aParameter, MLSFault::Kind aKind, int aTry, int aPauseMs = 0)
{
    MLSFault made = fault(aKind, cmdSession, aTry, aPauseMs);
    made.parameter = aParameter;
    return made;
}

MLSFault sessionStart(MLSFault::Kind aKind, int aTry, int aPauseMs = 0)
{
    return sessionFrame(paramSessionStart, aKind, aTry, aPauseMs);
}

void checkGoodsAndMessages(const MLSScaleEmulator& aEmulator, int aGoods, int aMessages)
{
    const QMap<int, MLSPluRecord> plus = aEmulator.plus();
    QCOMPARE(plus.size(), aGoods);
    for (int number = 1; number <= aGoods; ++number)
        QCOMPARE(plus.value(number).name, QStringLiteral("Item %1").arg(number));
    const QMap<int, MLSMessageRecord> messages = aEmulator.messages();
    QCOMPARE(messages.size(), aMessages);
    for (int number = 1; number <= aMessages; ++number)
        QCOMPARE(messages.value(number).lines.value(0), messageLine(number));
}

} // namespace

class TestLSLossyUploads : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<MLSDriverTimingsOverride> mTimings;
    std::unique_ptr<MDriverClockOverride> mClock;
    std::unique_ptr<MLSScaleEmulator> mEmulator;

    // After 1C's ClearGoods on aDriver: Close and Open when aCloseAndOpen says so, then the
    // upload of the goods and messages, which answers true; returns once every frame held
    // back on its way has reached the scale.
    void uploadAfterClearGoods(std::unique_ptr<MScaleLSDriver>& aDriver, bool aCloseAndOpen)
    {
        if (aCloseAndOpen) {
            aDriver = loopbackDriver<MScaleLSDriver>(mEmulator->port());
            QVERIFY2(aDriver->testLink(), qPrintable(errorOf(*aDriver)));
        }
        fillLists(*aDriver, goodsCount, messageCount);
        QVERIFY2(aDriver->sendPLUsAndMessages(), qPrintable(errorOf(*aDriver)));
        QTRY_COMPARE_WITH_TIMEOUT(mEmulator->requestsHeldBack(), 0, 5000);
    }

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
        checkGoodsAndMessages(*mEmulator, goodsCount, messageCount);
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

    // A session end whose first sending the scale hears late, after the second went through
    // and the driver closed the link. The scale's session is not tied to the sender's port,
    // so nothing may reach the scale before the late end has: it would end the next session
    // (1C's next call, on the same driver or, after a Close and an Open, another one), and
    // the frames after it would come outside any session. A lost acknowledgement in the next
    // session keeps it going past the late end.
    void sessionEndHeardLate_data()
    {
        QTest::addColumn<HeardLateCase>("row");
        QTest::addColumn<bool>("straight");
        const MLSFault lateEnd =
            sessionFrame(paramSessionEnd, MLSFault::HeardLate, 1, fastTimings().stdWaitMs * 3 / 2);
        QList<QPair<const char*, HeardLateCase>> rows;
        rows.append({"ClearGoods, then the upload", {{lateEnd, fault(MLSFault::AnswerLost, cmdShortRecords, 1)}, false}});
        rows.append({"ClearGoods, Close, Open and the upload",
                     {{lateEnd, fault(MLSFault::AnswerLost, cmdPluMap, 1)}, true}});
        addRowsForBothLinkCalls(rows);
    }

    void sessionEndHeardLate()
    {
        QFETCH(HeardLateCase, row);
        QFETCH(bool, straight);
        const MAclasUdpCallsOverride calls(MAclasUdpCalls {straight});
        for (const MLSFault& each : row.faults)
            mEmulator->addFault(each);

        auto driver = loopbackDriver<MScaleLSDriver>(mEmulator->port());
        QVERIFY2(driver->clearGoods(), qPrintable(errorOf(*driver)));
        uploadAfterClearGoods(driver, row.closeAndOpen);
        // ClearGoods, the link test after Open, the goods and the messages: each a whole session.
        QCOMPARE(mEmulator->completedSessions(), row.closeAndOpen ? 4 : 3);
        checkGoodsAndMessages(*mEmulator, goodsCount, messageCount);
    }

    // ClearGoods' erase of the PLUs, its first try lost and its second meeting the scale's
    // port closed for a moment: the network's report that nothing listens comes back while
    // the third try waits, whose frame is held back on its way and reaches the scale once
    // its port is open again. The report may be an earlier try's, so the try it ends ends
    // nothing for the frames still on their way: the upload that follows, in the same
    // session (on the link ClearGoods left open) or after Close and Open, must not go out
    // before the held-back erase has reached the scale. (A report that comes while the link keeps quiet is the
    // M3 suite's: on this scale only a report ends a try early enough to send the next at
    // once, and the emulator cannot open its port again before that next try comes.)
    void eraseBehindLateReport_data()
    {
        QTest::addColumn<bool>("closeAndOpen");
        QTest::addColumn<bool>("straight");
        addRowsForBothLinkCalls(QList<QPair<const char*, bool>> {{"ClearGoods, then the upload", false},
                                                                  {"ClearGoods, Close, Open, then the upload", true}});
    }

    void eraseBehindLateReport()
    {
        QFETCH(bool, closeAndOpen);
        QFETCH(bool, straight);
        const MAclasUdpCallsOverride calls(MAclasUdpCalls {straight});
        const MLSDriverTimings timings = lateReportTimings();
        const MLSDriverTimingsOverride longer(timings);
        const auto erase = [&](MLSFault::Kind aKind, int aTry, int aPauseMs) {
            mEmulator->addFault(sessionFrame(paramRangeErase, aKind, aTry, aPauseMs));
        };
        erase(MLSFault::Drop, 1, 0);
        erase(MLSFault::Unreachable, 2, timings.longWaitMs * 15 / 10);
        erase(MLSFault::HeardLate, 3, timings.longWaitMs * 15 / 10);
        mEmulator->setNetwork(orderWatched());
        auto driver = loopbackDriver<MScaleLSDriver>(mEmulator->port());
        QVERIFY(!driver->clearGoods());
        QCOMPARE(driver->lastError(), int(MAclasErrors::ErrorSendData));
        uploadAfterClearGoods(driver, closeAndOpen);
        // What the scale holds once the held-back erase has reached it too.
        checkGoodsAndMessages(*mEmulator, goodsCount, messageCount);
        const QStringList outOfOrder = mEmulator->requestsHeardOutOfOrder();
        QVERIFY2(outOfOrder.isEmpty(), qPrintable(outOfOrder.join(QStringLiteral("; "))));
    }

    // ClearGoods' session start: the first try lost, the second answered only after the
    // call has failed, the third meeting the scale's port closed, the report of that coming
    // after the call too. A person clicks on after a pause, past the time the driver keeps
    // quiet, and the upload goes in the same session: the stale acknowledgement and the
    // report wait on the socket, and the system hands the report to the first read. Neither
    // may pass for the upload's session start's answer: were the stale acknowledgement
    // taken, the start's own, come late, would pass for the lost first goods frame's (true
    // with goods missing), or the start, held back on its way, would reach the scale after
    // the frames of its session and leave it in a session.
    void staleAnswerAfterPause_data()
    {
        QTest::addColumn<Faults>("upload");
        QTest::addColumn<bool>("straight");
        const int wait = lateReportTimings().stdWaitMs;
        addRowsForBothLinkCalls(QList<QPair<const char*, Faults>> {
            {"the session start answered late, the first goods frame lost",
             {sessionStart(MLSFault::Late, 4, wait / 2), fault(MLSFault::Drop, cmdShortRecords, 1)}},
            {"the session start held back on its way", {sessionStart(MLSFault::HeardLate, 4, wait / 5)}}});
    }

    void staleAnswerAfterPause()
    {
        QFETCH(Faults, upload);
        QFETCH(bool, straight);
        const MAclasUdpCallsOverride calls(MAclasUdpCalls {straight});
        const MLSDriverTimings timings = lateReportTimings();
        const MLSDriverTimingsOverride longer(timings);
        const int wait = timings.stdWaitMs;
        mEmulator->addFault(sessionStart(MLSFault::Drop, 1));
        mEmulator->addFault(sessionStart(MLSFault::Late, 2, wait * 24 / 10));
        mEmulator->addFault(sessionStart(MLSFault::Unreachable, 3, wait * 15 / 10));
        for (const MLSFault& each : upload)
            mEmulator->addFault(each);
        mEmulator->setNetwork(orderWatched());

        auto driver = loopbackDriver<MScaleLSDriver>(mEmulator->port());
        QVERIFY(!driver->clearGoods());
        QCOMPARE(driver->lastError(), int(MAclasErrors::NoAnswer));
        pausePastQuietTime(*mEmulator);
        uploadAfterClearGoods(driver, false);
        checkGoodsAndMessages(*mEmulator, goodsCount, messageCount);
        const QStringList outOfOrder = mEmulator->requestsHeardOutOfOrder();
        QVERIFY2(outOfOrder.isEmpty(), qPrintable(outOfOrder.join(QStringLiteral("; "))));
        QVERIFY(!mEmulator->sessionOpen());
    }

    // A network that loses frames and answers, or holds them back (a frame and its answer
    // together less than two waits, the link's bound), on a seeded random schedule, and
    // never copies them; some frames held back meet the scale's port closed, their sender
    // told that nothing listens; the scale refuses some of what it hears. 1C opens the scale,
    // may clear its goods and close and open it again, and may pause past the time the
    // driver keeps quiet, then uploads goods and messages.
    // Whatever the schedule, a call that answers true has left its records on the scale,
    // one that answers false has an error for 1C, and the scale never saw a frame out of
    // place (outside a session, say), nor heard one after a frame sent later.
    void randomSchedule_data() { addSeedRows({6, 7, 29, 62}); }

    void randomSchedule()
    {
        QFETCH(quint32, seed);
        QFETCH(bool, straight);
        const MAclasUdpCallsOverride calls(MAclasUdpCalls {straight});
        // A refusal ends the driver's call: a few keep most runs going as far as the upload.
        mEmulator->setNetwork(lossyNetwork(seed, fastTimings().stdWaitMs, 3));
        constexpr int goods = 6;
        constexpr int messages = 3;

        MCallRecord call;
        const auto driver = openedForUpload<MScaleLSDriver>(call, *mEmulator, seed);
        bool uploaded = false;
        if (driver) {
            fillLists(*driver, goods, messages);
            uploaded = call("UploadGoods", *driver, driver->sendPLUsAndMessages());
        }
        qInfo("seed %u: %s", seed, qPrintable(call.outcomes()));

        QVERIFY2(call.unreported().isEmpty(), qPrintable(call.unreported()));
        QTRY_COMPARE_WITH_TIMEOUT(mEmulator->requestsHeldBack(), 0, 5000);
        const QStringList outOfOrder = mEmulator->requestsHeardOutOfOrder();
        QVERIFY2(outOfOrder.isEmpty(), qPrintable(outOfOrder.join(QStringLiteral("; "))));
        if (uploaded)
            checkGoodsAndMessages(*mEmulator, goods, messages);
    }
};

QTEST_GUILESS_MAIN(TestLSLossyUploads)
#include "tst_lslossyuploads.moc"
