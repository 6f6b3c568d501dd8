// The LS215 M3 uploads over a lossy network, against the emulated scale: requests lost on
// their way or heard late, answers lost, late or sent twice. The scale's acknowledgement is
// the same packet whatever it acknowledges, so one meant for an earlier request must never
// pass for a later request's, and a request heard late must never undo a later one:
// whatever the faults, an upload that reports success has every record it sent on the
// scale, and one that fails names its error.

#include "aclaserrors.h"
#include "aclasudplink.h"
#include "lsm3drivertimings.h"
#include "lsm3scaleemulator.h"
#include "scalelsm3driver.h"
#include "tests/support/capture.h"
#include "tests/support/drivertesting.h"
#include "tests/support/lossyschedule.h"
#include "tests/support/lsm3scaletesting.h"

#include "paths.h"

#include <QFile>
#include <QtTest>

#include <memory>

namespace {

using K7Test::Before;

struct HeardLateCase
{
    MLSM3Fault heardLate;
    Before before;
};

// ClearGoods' erase at its three tries, and what 1C does between ClearGoods and the upload.
struct LateReportCase
{
    QList<MLSM3Fault> erase;
    Before before;
    int error;  // ClearGoods' code
    int erases; // heard in all, the upload's too
};

} // namespace

Q_DECLARE_METATYPE(MLSM3Fault)
Q_DECLARE_METATYPE(HeardLateCase)
Q_DECLARE_METATYPE(LateReportCase)
Q_DECLARE_METATYPE(K7Test::Before)

namespace {

using namespace K7LSM3Testing;
using namespace K7Test;
using Faults = QList<MLSM3Fault>;

constexpr int cmdAny = -1;
constexpr int cmdScaleInfo = 0x71;
constexpr int subScaleInfo = 0x03;
constexpr int cmdWrite = 0x98;
constexpr int subEraseAllPLU = 0x30;
constexpr int subWritePLU = 0x2E;
constexpr int subWriteNote1 = 0x47;
constexpr int goodsCount = 12;
constexpr int noteCount = 6;

MLSM3Fault fault(MLSM3Fault::Kind aKind, int aCommand, int aSubCommand, int aOccurrence, int aPauseMs = 0)
{
    MLSM3Fault made;
    made.kind = aKind;
    made.command = aCommand;
    made.subCommand = aSubCommand;
    made.occurrence = aOccurrence;
    made.pauseMs = aPauseMs;
    return made;
}

// aKind on every aEvery-th request of any command, as far as the uploads go.
Faults everyNth(MLSM3Fault::Kind aKind, int aEvery, int aPauseMs = 0)
{
    Faults faults;
    for (int occurrence = aEvery; occurrence <= 200; occurrence += aEvery)
        faults << fault(aKind, cmdAny, cmdAny, occurrence, aPauseMs);
    return faults;
}

QByteArray noteLine(int aPluNumber)
{
    return "Note of " + QByteArray::number(aPluNumber);
}

QByteArray nameLine(int aPluNumber)
{
    return "Item " + QByteArray::number(aPluNumber);
}

// Goods numbered from 1, their names in note list 4, and a row of note list 1 for the first
// aNotes of them.
void fillLists(MScaleLSM3Driver& aDriver, int aGoods, int aNotes)
{
    for (int number = 1; number <= aGoods; ++number) {
        MAclasPLU item;
        item.number = number;
        item.code = 2000000 + number;
        item.name = QString::fromLatin1(nameLine(number));
        item.price = number;
        aDriver.pluList() << item;
        aDriver.noteList(4) << MScaleLSM3Driver::MNoteRow {QByteArray::number(number), nameLine(number)};
    }
    for (int number = 1; number <= aNotes; ++number)
        aDriver.noteList(1) << MScaleLSM3Driver::MNoteRow {QByteArray::number(number), noteLine(number)};
}

// Twice the suite's waits: the schedules of late reports keep a few tenths of a wait
// between the events they order, which a loaded machine must not upset.
MLSM3DriverTimings lateReportTimings()
{
    MLSM3DriverTimings timings = fastTimings();
    timings.answerWaitMs *= 2;
    return timings;
}

void checkPlus(const MLSM3ScaleEmulator& aEmulator, int aGoods)
{
    const QMap<int, MLSM3PluRecord> plus = aEmulator.plus();
    QCOMPARE(plus.size(), aGoods);
    for (int number = 1; number <= aGoods; ++number) {
        QCOMPARE(plus.value(number).name, QString::fromLatin1(nameLine(number)));
        QCOMPARE(plus.value(number).priceHundredths, qint64(number * 100));
    }
}

// Note list aNoteNo holds the line aLine(n) for PLUs 1 to aRows, and nothing else.
void checkNotes(const MLSM3ScaleEmulator& aEmulator, int aNoteNo, int aRows, QByteArray (*aLine)(int))
{
    const QMap<int, MLSM3NoteRecord> notes = aEmulator.notes(aNoteNo);
    QCOMPARE(notes.size(), aRows);
    for (int number = 1; number <= aRows; ++number)
        QCOMPARE(notes.value(number).lines, QList<QByteArray> {aLine(number)});
}

} // namespace

class TestLSM3LossyUploads : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<MLSM3DriverTimingsOverride> mTimings;
    std::unique_ptr<MLSM3ScaleEmulator> mEmulator;

    // 1C's ClearGoods, which answers false with aError; a pause past the time the driver
    // keeps quiet when aPause says so; Close and Open when aBefore says so; then the upload
    // of the goods, which answers true. Once every request held back on its way has reached
    // the scale, aErases erases have and the goods are all there.
    void clearFailsThenUpload(Before aBefore, int aError, int aErases, bool aPause = false)
    {
        // The erases and the names announce themselves on the standard error stream.
        MStderrCapture announcements;
        auto driver = loopbackDriver<MScaleLSM3Driver>(mEmulator->port());
        QVERIFY(!driver->clearGoods());
        QCOMPARE(driver->lastError(), aError);
        if (aPause)
            pausePastQuietTime(*mEmulator);
        if (aBefore == Before::ClearGoodsCloseOpen) {
            driver = loopbackDriver<MScaleLSM3Driver>(mEmulator->port());
            QVERIFY2(driver->testLink(), qPrintable(errorOf(*driver)));
        }
        fillLists(*driver, goodsCount, 0);
        QVERIFY2(driver->sendPLUs(), qPrintable(errorOf(*driver)));

        QTRY_COMPARE_WITH_TIMEOUT(mEmulator->requestsHeldBack(), 0, 5000);
        QCOMPARE(requestsOf(*mEmulator, cmdWrite, subEraseAllPLU).size(), aErases);
        checkPlus(*mEmulator, goodsCount);
    }

private slots:
    void initTestCase()
    {
        mTimings = std::make_unique<MLSM3DriverTimingsOverride>(fastTimings());
        QCOMPARE(MLSM3DriverTimings::current().tries, 3);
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

    // The goods, then note list 1, with the faults of the row; every row leaves each
    // exchange a try that goes through.
    void uploadUnderFaults_data()
    {
        QTest::addColumn<Faults>("faults");
        QTest::addColumn<bool>("straight");
        QList<QPair<const char*, Faults>> rows;
        // Past the wait of the try it answers, within the next one's.
        const int late = fastTimings().answerWaitMs * 3 / 2;
        // Record 3 goes twice (its first acknowledgement is late), so record 4 is the fifth.
        rows.append({"a PLU's acknowledgement late, the next PLU lost",
                     Faults {fault(MLSM3Fault::Late, cmdWrite, subWritePLU, 3, late),
                             fault(MLSM3Fault::Drop, cmdWrite, subWritePLU, 5)}});
        rows.append({"a note's acknowledgement late, the next note lost",
                     Faults {fault(MLSM3Fault::Late, cmdWrite, subWriteNote1, 2, late),
                             fault(MLSM3Fault::Drop, cmdWrite, subWriteNote1, 4)}});
        // Both tries of record 3 answered late: the second try takes the first one's answer,
        // and its own is still on its way when record 4 (the fifth) is lost.
        rows.append({"a PLU's acknowledgement late at both tries, the next PLU lost",
                     Faults {fault(MLSM3Fault::Late, cmdWrite, subWritePLU, 3, late),
                             fault(MLSM3Fault::Late, cmdWrite, subWritePLU, 4, late),
                             fault(MLSM3Fault::Drop, cmdWrite, subWritePLU, 5)}});
        rows.append({"a note's acknowledgement late at both tries, the next note lost",
                     Faults {fault(MLSM3Fault::Late, cmdWrite, subWriteNote1, 2, late),
                             fault(MLSM3Fault::Late, cmdWrite, subWriteNote1, 3, late),
                             fault(MLSM3Fault::Drop, cmdWrite, subWriteNote1, 4)}});
        rows.append({"every answer twice", Faults {fault(MLSM3Fault::Duplicate, cmdAny, cmdAny, 0)}});
        rows.append({"every 5th request lost on its way", everyNth(MLSM3Fault::Drop, 5)});
        rows.append({"every 5th answer lost", everyNth(MLSM3Fault::AnswerLost, 5)});
        rows.append({"every 4th answer late", everyNth(MLSM3Fault::Late, 4, late)});
        addRowsForBothLinkCalls(rows);
    }

    void uploadUnderFaults()
    {
        QFETCH(Faults, faults);
        QFETCH(bool, straight);
        const MAclasUdpCallsOverride calls(MAclasUdpCalls {straight});
        for (const MLSM3Fault& each : faults)
            mEmulator->addFault(each);
        auto driver = loopbackDriver<MScaleLSM3Driver>(mEmulator->port());
        fillLists(*driver, goodsCount, noteCount);

        QVERIFY2(driver->sendPLUs(), qPrintable(QStringLiteral("%1 %2").arg(driver->lastError()).arg(driver->lastErrorText())));
        QCOMPARE(driver->lastError(), 0);
        // The note upload announces itself on the standard error stream.
        MStderrCapture announcement;
        QVERIFY2(driver->sendNotes(1), qPrintable(QStringLiteral("%1 %2").arg(driver->lastError()).arg(driver->lastErrorText())));
        QCOMPARE(driver->lastError(), 0);

        checkPlus(*mEmulator, goodsCount);
        checkNotes(*mEmulator, 1, noteCount, noteLine);
    }

    // A scale that answers every request past the try's wait: each answer is taken by the
    // request it answers, never by the one after it (slowly: every request costs its tries).
    void everyAnswerLate_data() { addLinkCallRows(); }

    void everyAnswerLate()
    {
        QFETCH(bool, straight);
        const MAclasUdpCallsOverride calls(MAclasUdpCalls {straight});
        // Every request costs its first wait, the answer's lateness and one more wait: halved
        // waits keep the suite quick, and an answer later still only costs time.
        MLSM3DriverTimings timings = fastTimings();
        timings.answerWaitMs /= 2;
        const MLSM3DriverTimingsOverride halved(timings);
        mEmulator->setIdentity("LS215 M3 2718281", 0x1005, QHostAddress(QStringLiteral("127.0.0.9")));
        mEmulator->addFault(fault(MLSM3Fault::Late, cmdAny, cmdAny, 0, timings.answerWaitMs * 13 / 10));

        auto driver = loopbackDriver<MScaleLSM3Driver>(mEmulator->port());
        QVERIFY2(driver->testLink(), qPrintable(driver->lastErrorText()));
        QCOMPARE(driver->serialNumber(), QStringLiteral("LS215 M3 2718281"));
        fillLists(*driver, 2, 2);
        QVERIFY2(driver->sendPLUs(), qPrintable(driver->lastErrorText()));
        MStderrCapture announcement;
        QVERIFY2(driver->sendNotes(1), qPrintable(driver->lastErrorText()));

        const QMap<int, MLSM3PluRecord> plus = mEmulator->plus();
        QCOMPARE(plus.keys(), QList<int>({1, 2}));
        QCOMPARE(plus.value(2).name, QStringLiteral("Item 2"));
        const QMap<int, MLSM3NoteRecord> notes = mEmulator->notes(1);
        QCOMPARE(notes.keys(), QList<int>({1, 2}));
        QCOMPARE(notes.value(2).lines, QList<QByteArray> {noteLine(2)});
    }

    // An erase whose first sending the scale hears late, after the second went through: the
    // PLU upload closes the link after its erase and connects again to write, so the records
    // go on a new connection. Nothing may reach the scale before the late erase has, or it
    // erases what came after it.
    void eraseHeardLate_data()
    {
        QTest::addColumn<HeardLateCase>("row");
        QTest::addColumn<bool>("straight");
        const int late = fastTimings().answerWaitMs * 3 / 2;
        const MLSM3Fault uploadErase = fault(MLSM3Fault::HeardLate, cmdWrite, subEraseAllPLU, 1, late);
        // After 1C's ClearGoods the upload's erase is the second.
        const MLSM3Fault uploadEraseAfterClear = fault(MLSM3Fault::HeardLate, cmdWrite, subEraseAllPLU, 2, late);
        QList<QPair<const char*, HeardLateCase>> rows;
        rows.append({"the upload's erase", {uploadErase, Before::Nothing}});
        rows.append({"the upload's erase after ClearGoods", {uploadEraseAfterClear, Before::ClearGoods}});
        rows.append({"the upload's erase after ClearGoods, Close and Open",
                     {uploadEraseAfterClear, Before::ClearGoodsCloseOpen}});
        addRowsForBothLinkCalls(rows);
    }

    void eraseHeardLate()
    {
        QFETCH(HeardLateCase, row);
        QFETCH(bool, straight);
        const MAclasUdpCallsOverride calls(MAclasUdpCalls {straight});
        mEmulator->addFault(row.heardLate);
        // The erases and the names announce themselves on the standard error stream.
        MStderrCapture announcements;
        auto driver = loopbackDriver<MScaleLSM3Driver>(mEmulator->port());
        if (row.before != Before::Nothing)
            QVERIFY2(driver->clearGoods(), qPrintable(errorOf(*driver)));
        if (row.before == Before::ClearGoodsCloseOpen) {
            driver = loopbackDriver<MScaleLSM3Driver>(mEmulator->port());
            QVERIFY2(driver->testLink(), qPrintable(errorOf(*driver)));
        }
        fillLists(*driver, goodsCount, 0);
        QVERIFY2(driver->sendPLUs(), qPrintable(errorOf(*driver)));

        // What the scale holds once it has heard the late erase too.
        QTRY_COMPARE_WITH_TIMEOUT(mEmulator->requestsHeldBack(), 0, 5000);
        QCOMPARE(requestsOf(*mEmulator, cmdWrite, subEraseAllPLU).size(), row.heardLate.occurrence + 1);
        checkPlus(*mEmulator, goodsCount);
    }

    // ClearGoods' erase refused at its first try, the refusal coming only while the second
    // try waits; that second request held back on its way, and the third refused at once.
    // The refusal ends the second try, so its request is still on its way when ClearGoods
    // has failed: the upload that follows, in the same session or after Close and Open,
    // must not go out before it has reached the scale, or it erases the records written.
    void eraseBehindLateRefusal_data()
    {
        QTest::addColumn<Before>("before");
        QTest::addColumn<bool>("straight");
        addRowsForBothLinkCalls(QList<QPair<const char*, Before>> {
            {"ClearGoods, then the upload", Before::ClearGoods},
            {"ClearGoods, Close, Open, then the upload", Before::ClearGoodsCloseOpen}});
    }

    void eraseBehindLateRefusal()
    {
        QFETCH(Before, before);
        QFETCH(bool, straight);
        const MAclasUdpCallsOverride calls(MAclasUdpCalls {straight});
        const int wait = fastTimings().answerWaitMs;
        mEmulator->addFault(fault(MLSM3Fault::LateRefusal, cmdWrite, subEraseAllPLU, 1, wait * 12 / 10));
        mEmulator->addFault(fault(MLSM3Fault::HeardLate, cmdWrite, subEraseAllPLU, 2, wait * 16 / 10));
        mEmulator->addFault(fault(MLSM3Fault::Refuse, cmdWrite, subEraseAllPLU, 3));
        // The three tries of ClearGoods, then the upload's erase.
        clearFailsThenUpload(before, MAclasErrors::ErrorReceiveData, 4);
    }

    // ClearGoods' erase, a try of which meets the scale's port closed for a moment, the
    // network's report that nothing listens coming back late, while a later try's request
    // is held back on its way and reaches the scale once its port is open again. The report
    // may be an earlier try's, so the try it ends, and the quiet time it comes in, end
    // nothing for the requests still on their way: the upload that follows, in the same
    // session or after Close and Open, must not go out before the held-back erase has
    // reached the scale, or it erases the records written; nor may anything else.
    void eraseBehindLateReport_data()
    {
        QTest::addColumn<LateReportCase>("row");
        QTest::addColumn<bool>("straight");
        const int wait = lateReportTimings().answerWaitMs;
        const auto erase = [](MLSM3Fault::Kind aKind, int aTry, int aPauseMs) {
            return fault(aKind, cmdWrite, subEraseAllPLU, aTry, aPauseMs);
        };
        // The first try lost, the second's report while the third waits: it ends the third.
        const QList<MLSM3Fault> duringTheLastTry {erase(MLSM3Fault::Drop, 1, 0),
                                                  erase(MLSM3Fault::Unreachable, 2, wait * 15 / 10),
                                                  erase(MLSM3Fault::HeardLate, 3, wait * 15 / 10)};
        // The first try's late refusal ends the second, and the third goes at once and waits
        // out its wait; the second's report comes in the quiet time before the status
        // request, the third try's erase after it.
        const QList<MLSM3Fault> whileQuiet {erase(MLSM3Fault::LateRefusal, 1, wait * 12 / 10),
                                            erase(MLSM3Fault::Unreachable, 2, wait * 15 / 10),
                                            erase(MLSM3Fault::HeardLate, 3, wait * 165 / 100)};
        addRowsForBothLinkCalls(QList<QPair<const char*, LateReportCase>> {
            {"a report during the last try, then the upload",
             {duringTheLastTry, Before::ClearGoods, MAclasErrors::ErrorReceiveData, 2}},
            {"a report during the last try, Close, Open, then the upload",
             {duringTheLastTry, Before::ClearGoodsCloseOpen, MAclasErrors::ErrorReceiveData, 2}},
            {"a report while the link keeps quiet, then the upload",
             {whileQuiet, Before::ClearGoods, MAclasErrors::NoAnswer, 3}}});
    }

    void eraseBehindLateReport()
    {
        QFETCH(LateReportCase, row);
        QFETCH(bool, straight);
        const MAclasUdpCallsOverride calls(MAclasUdpCalls {straight});
        const MLSM3DriverTimingsOverride timings(lateReportTimings());
        for (const MLSM3Fault& each : row.erase)
            mEmulator->addFault(each);
        mEmulator->setNetwork(orderWatched());
        // ClearGoods' tries that reached the scale, then the upload's erase; and none heard
        // after a later request.
        clearFailsThenUpload(row.before, row.error, row.erases);
        const QStringList outOfOrder = mEmulator->requestsHeardOutOfOrder();
        QVERIFY2(outOfOrder.isEmpty(), qPrintable(outOfOrder.join(QStringLiteral("; "))));
    }

    // ClearGoods' first request, the read of the scale's information: the first try lost,
    // the second answered only after the call has failed, the third meeting the scale's port
    // closed, the report of that coming after the call too. A person clicks on after a
    // pause, past the time the driver keeps quiet, and the upload goes on the link that
    // ClearGoods left open: the stale answer and the report wait on the socket, and the
    // system hands the report to the first read. The stale answer is the very answer the
    // upload's own first request, held back on its way, asks for: taken, it would send the
    // erase ahead of that request, and the scale would hear them the wrong way round.
    void staleAnswerAfterPause_data() { addLinkCallRows(); }

    void staleAnswerAfterPause()
    {
        QFETCH(bool, straight);
        const MAclasUdpCallsOverride calls(MAclasUdpCalls {straight});
        const MLSM3DriverTimings timings = lateReportTimings();
        const MLSM3DriverTimingsOverride longer(timings);
        const int wait = timings.answerWaitMs;
        const auto scaleInfo = [](MLSM3Fault::Kind aKind, int aTry, int aPauseMs) {
            return fault(aKind, cmdScaleInfo, subScaleInfo, aTry, aPauseMs);
        };
        mEmulator->addFault(scaleInfo(MLSM3Fault::Drop, 1, 0));
        mEmulator->addFault(scaleInfo(MLSM3Fault::Late, 2, wait * 24 / 10));
        mEmulator->addFault(scaleInfo(MLSM3Fault::Unreachable, 3, wait * 15 / 10));
        mEmulator->addFault(scaleInfo(MLSM3Fault::HeardLate, 4, wait * 4 / 10));
        mEmulator->setNetwork(orderWatched());
        // ClearGoods erased nothing: the upload's erase is the one.
        clearFailsThenUpload(Before::ClearGoods, MAclasErrors::NoAnswer, 1, true);
        const QStringList outOfOrder = mEmulator->requestsHeardOutOfOrder();
        QVERIFY2(outOfOrder.isEmpty(), qPrintable(outOfOrder.join(QStringLiteral("; "))));
    }

    // A network that loses requests and answers, or holds them back (a request and its
    // answer together less than two waits, the link's bound), on a seeded random schedule,
    // and never copies them; some requests held back meet the scale's port closed, their
    // sender told that nothing listens; the scale refuses some of what it hears. 1C opens the
    // scale, may clear its goods and close and open it again, and may pause past the time
    // the driver keeps quiet, then uploads PLUs, names and descriptions. Whatever the
    // schedule, a call that answers true has left its records on the scale, one that answers
    // false has an error for 1C, and the scale never saw a request out of place, nor heard
    // one after a request sent later.
    void randomSchedule_data() { addSeedRows({2, 4, 29, 32, 54, 169}); }

    void randomSchedule()
    {
        QFETCH(quint32, seed);
        QFETCH(bool, straight);
        const MAclasUdpCallsOverride calls(MAclasUdpCalls {straight});
        // The driver tries a refused packet again at once, so refusals rarely end a run.
        mEmulator->setNetwork(lossyNetwork(seed, fastTimings().answerWaitMs, 20));
        constexpr int goods = 6;
        constexpr int descriptions = 3;

        MStderrCapture announcements;
        MCallRecord call;
        const auto driver = openedForUpload<MScaleLSM3Driver>(call, *mEmulator, seed);
        bool plus = false;
        bool names = false;
        bool notes = false;
        if (driver) {
            fillLists(*driver, goods, descriptions);
            plus = call("PLUs", *driver, driver->sendPLUs());
            names = call("names", *driver, driver->sendNotes(4));
            notes = call("descriptions", *driver, driver->sendNotes(1));
        }
        qInfo("seed %u: %s", seed, qPrintable(call.outcomes()));

        QVERIFY2(call.unreported().isEmpty(), qPrintable(call.unreported()));
        QTRY_COMPARE_WITH_TIMEOUT(mEmulator->requestsHeldBack(), 0, 5000);
        const QStringList outOfOrder = mEmulator->requestsHeardOutOfOrder();
        QVERIFY2(outOfOrder.isEmpty(), qPrintable(outOfOrder.join(QStringLiteral("; "))));
        if (plus)
            checkPlus(*mEmulator, goods);
        if (names)
            checkNotes(*mEmulator, 4, goods, nameLine);
        if (notes)
            checkNotes(*mEmulator, 1, descriptions, noteLine);
    }
};

QTEST_GUILESS_MAIN(TestLSM3LossyUploads)
#include "tst_lsm3lossyuploads.moc"
