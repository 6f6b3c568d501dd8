// The LS215 M3 driver against the emulated scale over loopback UDP: identity, the exchange
// with its tries and every kind of spoilt answer, the uploads with what the scale kept, the
// error codes of every failure path and the lines on the standard error stream. The
// emulator checks each datagram; a test fails on any violation.

#include "aclasudplink.h"
#include "lsm3drivertimings.h"
#include "lsm3packets.h"
#include "lsm3scaleemulator.h"
#include "scalelsm3driver.h"
#include "tests/support/capture.h"
#include "tests/support/drivertesting.h"
#include "tests/support/loopback.h"
#include "tests/support/lsm3scaletesting.h"
#include "tests/support/testfiles.h"

#include "paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <QtTest>

#include <atomic>
#include <memory>

// Registers the fault kind as a metatype so it can be a QTest data column and be read back with
// QFETCH in the rows built by addFaultKinds and sendPLUsFailsPartWay_data.
Q_DECLARE_METATYPE(MLSM3Fault::Kind)

namespace {

using namespace K7LSM3Testing;
using namespace K7Test;
using Kinds = QList<int>;

// Marks a try in a testLinkTries row that gets no fault: the loop there skips entries equal to it,
// so the emulator gives that try its right answer.
constexpr int noFault = -1;
// Note numbers and the sub-commands that erase and write them.
const quint8 noteWriteSubs[] = {0, 0x47, 0x46, 0x5C, 0x68};

// A peer that answers the requests before the aFirstAnswered-th (counted from 1) with aJunk
// datagrams the driver must reject (one of them empty), and the later ones rightly; used
// where the emulator's one-datagram faults do not reach.
class MJunkFirstPeer
{
public:
    // Starts the peer's thread and spins until run() has stored a port, so the test can aim a
    // driver at it as soon as the constructor returns. A failed bind stores -1, which also ends
    // the spin because the loop waits only while the port is 0.
    MJunkFirstPeer(int aJunk, int aFirstAnswered)
        : mJunk(aJunk)
        , mFirstAnswered(aFirstAnswered)
    {
        // The socket is created inside run(), so it belongs to the peer's own thread; the lambda
        // captures this, so the object must outlive the thread, which the destructor ensures by
        // waiting.
        mThread.reset(QThread::create([this] { run(); }));
        mThread->start();
        while (mPort.load() == 0)
            QThread::yieldCurrentThread();
    }
    // Raises the stop flag and joins the thread; run() sees the flag within one 20 ms read wait,
    // so destruction takes at most about that long once the current batch of datagrams is handled.
    ~MJunkFirstPeer()
    {
        mStop = true;
        mThread->wait();
    }
    // -1 when it could not bind.
    int port() const { return mPort.load(); }
    // Counts every datagram received, whether it was answered with junk or with the right answer;
    // rejectedDatagrams polls it to know the driver's three tries have all arrived.
    int requests() const { return mRequests.load(); }

private:
    // Binds to port 0 on the loopback address so the system picks a free port, then loops until
    // stopped, answering each datagram as it is read.
    void run()
    {
        QUdpSocket socket;
        if (!socket.bind(QHostAddress(QHostAddress::LocalHost), 0)) {
            mPort = -1;
            return;
        }
        mPort = socket.localPort();
        while (!mStop) {
            // The short read wait keeps the loop polling mStop; the second check catches datagrams
            // that arrived before the wait started.
            if (!socket.waitForReadyRead(20) && !socket.hasPendingDatagrams())
                continue;
            while (socket.hasPendingDatagrams()) {
                // pendingDatagramSize is -1 when nothing is pending, so the size is clamped at 0
                // before it sizes the buffer.
                QByteArray request(int(qMax<qint64>(socket.pendingDatagramSize(), 0)), '\0');
                QHostAddress sender;
                quint16 senderPort = 0;
                socket.readDatagram(request.data(), request.size(), &sender, &senderPort);
                // Requests are counted from 1. With aJunk 1 and aFirstAnswered 2, request 1 gets
                // one empty datagram and request 2 gets the answer; with aFirstAnswered 1000 and
                // three tries, no request is ever answered.
                if (++mRequests < mFirstAnswered) {
                    for (int i = 0; i < mJunk; ++i)
                        socket.writeDatagram(i == 0 ? QByteArray() : QByteArray("junk"), sender, senderPort);
                } else {
                    // The right answer is built with the same packet builder as a request, with
                    // command 0x71/0x03 and 38 'S' bytes of data, which the driver accepts as an
                    // information answer in the "one empty datagram" row.
                    socket.writeDatagram(MLSM3Packets::buildRequest(0x71, 0x03, 0, 0, QByteArray(38, 'S')), sender,
                                         senderPort);
                }
            }
        }
    }
    // How many junk datagrams answer each early request; the first is empty, the rest read "junk".
    const int mJunk;
    // The 1-based request number from which requests get the right answer.
    const int mFirstAnswered;
    std::unique_ptr<QThread> mThread;
    // Written by the peer thread and read by the constructor and the test: 0 until run() binds,
    // then the bound port or -1.
    std::atomic<int> mPort {0};
    std::atomic<int> mRequests {0};
    // Set only by the destructor; read by run() on each pass of its loop.
    std::atomic<bool> mStop {false};
};

// The default locale for as long as the object lives.
class MDefaultLocale
{
public:
    // mPrevious is initialised before the body runs, and a default-constructed QLocale is the
    // current default, so the old default is saved before setDefault replaces it.
    explicit MDefaultLocale(const QLocale& aLocale) { QLocale::setDefault(aLocale); }
    // Restores the default saved at construction, so a failing test does not leave the changed
    // locale to the tests after it.
    ~MDefaultLocale() { QLocale::setDefault(mPrevious); }

private:
    const QLocale mPrevious;
};

// Builds a PLU with a code derived from its number, e.g. plu(123, ...) gets code 2000123; every
// other field keeps MAclasPLU's defaults unless the caller sets it.
MAclasPLU plu(int aNumber, const QString& aName, double aPrice)
{
    MAclasPLU item;
    item.number = aNumber;
    item.code = 2000000 + aNumber;
    item.name = aName;
    item.price = aPrice;
    return item;
}

} // namespace

// Each test gets a fresh emulator in init(), and cleanup() fails the test if the emulator logged a
// protocol violation. The fast timings set in initTestCase hold for the whole run, except where a
// test sets its own override for its own scope.
class TestScaleLSM3Driver : public QObject
{
    Q_OBJECT
private:
    // Lives from initTestCase to the end of the run, keeping the fast timings in force for every
    // test.
    std::unique_ptr<MLSM3DriverTimingsOverride> mTimings;
    // Recreated in init() and destroyed in cleanup(), so request counts, faults and stored records
    // never carry over between tests.
    std::unique_ptr<MLSM3ScaleEmulator> mEmulator;
    // Reset to false in init(); while false, cleanup() requires the emulator's violation list to
    // be empty.
    bool mExpectViolations = false;

    // Port 0 means the emulator's port; tests that talk to another peer, or to a port nobody
    // listens on, pass their own.
    std::unique_ptr<MScaleLSM3Driver> newDriver(quint16 aPort = 0)
    {
        return loopbackDriver<MScaleLSM3Driver>(aPort ? aPort : mEmulator->port());
    }

    // Command and sub-command of every datagram the emulator received, as "71/03".
    QStringList commands() const
    {
        // Formats both fields as two lowercase hex digits, e.g. command 0x98 with sub-command 0x5D
        // gives "98/5d", in the order the emulator received them.
        QStringList list;
        for (const MLSM3RequestRecord& request : mEmulator->requests())
            list << QStringLiteral("%1/%2").arg(request.command, 2, 16, QLatin1Char('0')).arg(request.subCommand, 2, 16,
                                                                                            QLatin1Char('0'));
        return list;
    }

    // Returns the emulator's records for one command and sub-command; the tests read their order,
    // their index field and their data.
    QList<MLSM3RequestRecord> requestsOf(int aCommand, int aSubCommand) const
    {
        return K7LSM3Testing::requestsOf(*mEmulator, aCommand, aSubCommand);
    }

    // In these tests occurrence 0 spoils every matching request (everyTrySpoilt expects all three
    // tries to fail), and n spoils only the n-th matching request counted from 1. aPauseMs is used
    // by the Late and LateCopy kinds.
    void addFault(MLSM3Fault::Kind aKind, int aCommand, int aSubCommand, int aOccurrence, int aPauseMs = 0)
    {
        MLSM3Fault fault;
        fault.kind = aKind;
        fault.command = aCommand;
        fault.subCommand = aSubCommand;
        fault.occurrence = aOccurrence;
        fault.pauseMs = aPauseMs;
        mEmulator->addFault(fault);
    }

    // Shared data rows for everyTrySpoilt and firstTrySpoilt: one row per fault kind the emulator
    // can put on a single answer.
    static void addFaultKinds()
    {
        QTest::addColumn<MLSM3Fault::Kind>("kind");
        QTest::newRow("refusal") << MLSM3Fault::Refuse;
        QTest::newRow("too short") << MLSM3Fault::TooShort;
        QTest::newRow("bad start byte") << MLSM3Fault::BadStartByte;
        QTest::newRow("bad header sum") << MLSM3Fault::BadHeaderSum;
        QTest::newRow("bad CRC") << MLSM3Fault::BadCrc;
        QTest::newRow("longer than its header") << MLSM3Fault::LongerThanHeader;
        QTest::newRow("shorter than its header") << MLSM3Fault::ShorterThanHeader;
        QTest::newRow("acknowledgement instead of the echo") << MLSM3Fault::PlainAcknowledge;
        QTest::newRow("silence") << MLSM3Fault::Silence;
    }

    // Puts two PLUs and one record in each of the four notes on the emulator, so the erase tests
    // have something to remove. The emulator's faults are cleared at the end, and callers compare
    // only the commands sent after this traffic.
    void fillScale()
    {
        auto driver = newDriver();
        driver->pluList() = {plu(1, QStringLiteral("A"), 1.0), plu(2, QStringLiteral("B"), 2.0)};
        QVERIFY(driver->sendPLUs());
        for (int noteNo = 1; noteNo <= 4; ++noteNo) {
            driver->noteList(noteNo) = {{"1", "line"}};
            QVERIFY(driver->sendNotes(noteNo));
        }
        QCOMPARE(mEmulator->plus().size(), 2);
        mEmulator->clearFaults();
    }

private slots:
    void initTestCase()
    {
        // The override stays until the end of the run. Many expected datagram counts below, such
        // as 3 for a failed exchange, assume exactly three tries, so that count is checked first.
        mTimings = std::make_unique<MLSM3DriverTimingsOverride>(fastTimings());
        QCOMPARE(MLSM3DriverTimings::current().tries, 3);
    }

    void init()
    {
        // The driver reads its INI file beside this program when it is built; each test
        // starts without one.
        QFile::remove(MFilesWorks::driverIniFile().absoluteFilePath());
        // Each test starts with a running emulator on loopback; echoWhenAsked configures it before
        // any driver talks to it.
        mEmulator = startEmulator();
        QVERIFY(mEmulator);
        echoWhenAsked(*mEmulator);
        mExpectViolations = false;
    }

    void cleanup()
    {
        // Checked before the emulator is destroyed, because the violations are read from it.
        if (!mExpectViolations)
            QCOMPARE(mEmulator->violations(), QStringList());
        mEmulator.reset();
    }

    // --- identity and the link ------------------------------------------------------

    void identity_data()
    {
        QTest::addColumn<QByteArray>("serialField");
        QTest::addColumn<int>("versionBcd");
        QTest::addColumn<QString>("ownAddress");
        QTest::addColumn<QString>("serialNumber");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("versionValid");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");

        // The emulator reports the serial field, the BCD version and its own address. The expected
        // model is the first five characters of the serial number in each row, and the row names
        // give the version each BCD value stands for.
        QTest::newRow("inner spaces made one, version 1.5")
            << QByteArray("LS215  M3 12345") << 0x1005 << "127.0.0.9" << "LS215 M3 12345" << "LS215" << true << 1 << 5;
        // A version of 0 reads as not valid, with both parts 0.
        QTest::newRow("no version") << QByteArray("LS215") << 0x0000 << "10.1.2.3" << "LS215" << "LS215" << false << 0 << 0;
        // A serial field that fills all 16 bytes has no terminating zero and is still read whole.
        QTest::newRow("16 bytes, no zero") << QByteArray("M3-0123456789ABC") << 0x2017 << "192.168.1.200"
                                           << "M3-0123456789ABC" << "M3-01" << true << 2 << 17;
    }
    void identity()
    {
        QFETCH(QByteArray, serialField);
        QFETCH(int, versionBcd);
        QFETCH(QString, ownAddress);
        QFETCH(QString, serialNumber);
        QFETCH(QString, model);
        QFETCH(bool, versionValid);
        QFETCH(int, major);
        QFETCH(int, minor);

        mEmulator->setIdentity(serialField, quint16(versionBcd), QHostAddress(ownAddress));
        auto driver = newDriver();
        // loadDriver sends nothing (fixedAnswers shows no traffic after it), so the single request
        // counted below comes from testLink.
        QVERIFY(driver->loadDriver());
        QVERIFY(driver->testLink());
        QCOMPARE(driver->lastError(), 0);
        QCOMPARE(driver->serialNumber(), serialNumber);
        QCOMPARE(driver->model(), model);
        QCOMPARE(driver->firmwareVersion().valid, versionValid);
        QCOMPARE(driver->firmwareVersion().major, major);
        QCOMPARE(driver->firmwareVersion().minor, minor);
        QCOMPARE(driver->reportedAddress(), QHostAddress(ownAddress));
        // The information request, byte for byte.
        QCOMPARE(mEmulator->requestCount(), 1);
        // The whole information request is compared byte for byte, including its sums.
        QCOMPARE(mEmulator->requests().first().raw,
                 QByteArray::fromHex("aa0000000071030000000006240f41434c4153b7dd"));
        // setDateTime proves the link the same way and sets no clock.
        QVERIFY(driver->setDateTime(QDateTime::currentDateTime()));
        QCOMPARE(commands(), (QStringList{"71/03", "71/03"}));
    }

    // Every value here is answered without traffic, as the request count of 0 at the end confirms.
    void fixedAnswers()
    {
        auto driver = newDriver();
        QVERIFY(driver->loadDriver());
        QCOMPARE(driver->driverVersion(), QStringLiteral("0.0.0.2"));
        QCOMPARE(driver->driverDate(), QDateTime(QDate(2026, 10, 19), QTime(0, 0)));
        QCOMPARE(driver->driverPath(), MPathWorks::appDir().absolutePath());
        QCOMPARE(QString::fromLatin1(driver->textCodec()->name()), QStringLiteral("windows-1251"));
        // A default-constructed driver, with no port set, uses port 5002.
        QCOMPARE(MScaleLSM3Driver().port(), 5002);
        QCOMPARE(driver->linkMode(), int(MScaleBaseDriver::linkEthernet));
        QVERIFY(driver->driverFlag1());
        QVERIFY(driver->driverFlag2());
        QVERIFY(driver->reservedOperation1());
        QVERIFY(driver->reservedOperation2());
        QCOMPARE(driver->lastError(), 0);
        QCOMPARE(mEmulator->requestCount(), 0);
    }

    // Faults per try (noFault: the right answer), the result and the datagrams sent.
    void testLinkTries_data()
    {
        // Plain ints, so that noFault can sit in the same list as fault kinds.
        QTest::addColumn<Kinds>("faults");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("datagrams");

        // A refusal ends with code 11 and silence with code 2; with a different fault on each try,
        // only the last try's outcome sets the code.
        QTest::newRow("refused twice, then silence: the last try decides")
            << Kinds{MLSM3Fault::Refuse, MLSM3Fault::Refuse, MLSM3Fault::Silence} << false << 2 << 3;
        QTest::newRow("silent twice, then refused: the last try decides")
            << Kinds{MLSM3Fault::Silence, MLSM3Fault::Silence, MLSM3Fault::Refuse} << false << 11 << 3;
        // A silent try and a try with a bad CRC are both retried, and the third, unspoilt try
        // succeeds.
        QTest::newRow("answered on the third try") << Kinds{MLSM3Fault::Silence, MLSM3Fault::BadCrc, noFault} << true
                                                   << 0 << 3;
    }
    void testLinkTries()
    {
        QFETCH(Kinds, faults);
        QFETCH(bool, result);
        QFETCH(int, code);
        QFETCH(int, datagrams);

        // Occurrence i + 1 puts each fault on exactly one try, the i-th counted from 0.
        for (int i = 0; i < faults.size(); ++i)
            if (faults.at(i) != noFault)
                addFault(MLSM3Fault::Kind(faults.at(i)), 0x71, 0x03, i + 1);
        auto driver = newDriver();
        QCOMPARE(driver->testLink(), result);
        QCOMPARE(driver->lastError(), code);
        QCOMPARE(mEmulator->requestCount(), datagrams);
        // All three tries send the same bytes.
        for (const MLSM3RequestRecord& request : mEmulator->requests())
            QCOMPARE(request.raw, mEmulator->requests().first().raw);
        // A failed link test leaves no model from an earlier answer.
        if (!result)
            QVERIFY(driver->model().isEmpty());
    }

    void everyTrySpoilt_data() { addFaultKinds(); }
    // Occurrence 0 spoils all three tries. Silence gives code 2 and every other kind of spoilt
    // answer gives 11, and no version is taken from a spoilt answer.
    void everyTrySpoilt()
    {
        QFETCH(MLSM3Fault::Kind, kind);
        addFault(kind, 0x71, 0x03, 0);
        auto driver = newDriver();
        QVERIFY(!driver->testLink());
        QCOMPARE(driver->lastError(), kind == MLSM3Fault::Silence ? 2 : 11);
        QCOMPARE(mEmulator->requestCount(), 3);
        QVERIFY(!driver->firmwareVersion().valid);
    }

    void firstTrySpoilt_data() { addFaultKinds(); }
    // Any one spoilt answer costs one try: the second try succeeds, so exactly two requests go
    // out.
    void firstTrySpoilt()
    {
        QFETCH(MLSM3Fault::Kind, kind);
        addFault(kind, 0x71, 0x03, 1);
        auto driver = newDriver();
        QVERIFY(driver->testLink());
        QCOMPARE(driver->lastError(), 0);
        QCOMPARE(mEmulator->requestCount(), 2);
        QCOMPARE(driver->model(), QStringLiteral("LS215"));
    }

    // A driver whose address was never set fails with code 4 before sending, for both the link
    // test and an upload command, and the emulator receives nothing.
    void nullAddressSendsNothing()
    {
        MScaleLSM3Driver driver;
        driver.setPort(mEmulator->port());
        QVERIFY(!driver.testLink());
        QCOMPARE(driver.lastError(), 4);
        QVERIFY(!driver.clearGoods());
        QCOMPARE(driver.lastError(), 4);
        QCOMPARE(mEmulator->requestCount(), 0);
    }

    // Every exchange of this scale waits for an answer: 11, "Error receive data". Each try's
    // own report ends it and leaves nothing on its way to wait for, so a second link test
    // (1C's Open after the device test) ends as quickly.
    void nothingListening_data() { addLinkCallRows(); }
    // The straight column comes from addLinkCallRows and selects the UDP call variant through the
    // override. The helper checks that each of two link tests fails with code 11 well within one
    // answer wait.
    void nothingListening()
    {
        QFETCH(bool, straight);
        const MAclasUdpCallsOverride calls(MAclasUdpCalls {straight});
        // Long enough that a loaded machine ends each call well within one wait, where a quiet
        // time after the reports would cost two.
        MLSM3DriverTimings timings = MLSM3DriverTimings::current();
        // Raising the wait to 2000 ms widens the gap between a failure reported at once and one
        // that waits out the timer, so a loaded machine cannot blur the two.
        timings.answerWaitMs = 2000;
        const MLSM3DriverTimingsOverride longer(timings);
        const quint16 port = udpPortNobodyListensOn();
        checkNobodyAnswersAtOnceTwice([&] { return newDriver(port); }, timings.answerWaitMs, 11);
    }

    // The same when the scale's port goes unreachable while the link is open.
    void scaleGoneWhileTheLinkIsOpen()
    {
        auto driver = newDriver();
        QVERIFY(driver->testLink());
        // After the stop the port is unreachable, and the next exchange must fail with code 11
        // before its answer wait is over. A request count of 1 means only the link test's request
        // reached the emulator.
        mEmulator->stop();
        driver->resetBuffers();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!driver->exchangePacket(0x60, 0x33, 0, 0, QByteArray(), MLSM3DriverTimings::current().answerWaitMs));
        QCOMPARE(driver->lastError(), 11);
        QVERIFY(clock.elapsed() < MLSM3DriverTimings::current().answerWaitMs);
        QCOMPARE(mEmulator->requestCount(), 1);
    }

    // Datagrams that fail the check do not answer the packet: the try waits on for its
    // answer, and the packet goes again once that try's wait is over. A peer that floods the
    // port with them ends each try at the datagram cap: it costs the tries, not the caller's
    // time.
    void rejectedDatagrams_data()
    {
        // junk is the number of rejected datagrams per early request, firstAnswered the request
        // from which the peer answers rightly, and error the expected code.
        QTest::addColumn<int>("junk");
        QTest::addColumn<int>("firstAnswered");
        QTest::addColumn<int>("error");
        // The empty datagram is rejected, the try waits on, and the packet's second sending is
        // answered: no error.
        QTest::newRow("one empty datagram") << 1 << 2 << 0;
        // 500 junk datagrams per request and an answer only from request 1000, so all three tries
        // fail with code 11.
        QTest::newRow("a flood, never an answer") << 500 << 1000 << 11;
    }
    void rejectedDatagrams()
    {
        QFETCH(int, junk);
        QFETCH(int, firstAnswered);
        QFETCH(int, error);
        MJunkFirstPeer peer(junk, firstAnswered);
        // The peer stores -1 when it cannot bind, and the test cannot go on without a port.
        QVERIFY(peer.port() > 0);
        auto driver = newDriver(quint16(peer.port()));
        QCOMPARE(driver->testLink(), error == 0);
        QCOMPARE(driver->lastError(), error);
        // The peer may still be writing its flood when the driver has given up.
        if (error != 0)
            QTRY_COMPARE_WITH_TIMEOUT(peer.requests(), 3, 5000);
    }

    void lateAnswer()
    {
        const int wait = MLSM3DriverTimings::current().answerWaitMs;
        // The answer to the first information request comes one and a half waits late, after the
        // first try has given up, so the link test needs a second request.
        addFault(MLSM3Fault::Late, 0x71, 0x03, 1, wait + wait / 2);
        auto driver = newDriver();
        QVERIFY(driver->testLink());
        QCOMPARE(driver->lastError(), 0);
        QCOMPARE(mEmulator->requestCount(), 2);
        // The stale answer comes while the next operation runs; it must not be taken for
        // the answer of another command.
        QVERIFY(driver->clearGoods());
        QCOMPARE(driver->lastError(), 0);
        // Three 71/03 requests: two from testLink and one that starts clearGoods. The late answer
        // did not cost clearGoods a try, so each of its commands appears once.
        QCOMPARE(commands(), (QStringList{"71/03", "71/03", "71/03", "98/30", "98/31", "98/32", "98/5d", "98/69", "60/33"}));
    }

    void duplicateAnswers()
    {
        // The first information answer is sent twice, and so is each answer to a PLU write
        // (occurrence 0).
        addFault(MLSM3Fault::Duplicate, 0x71, 0x03, 1);
        addFault(MLSM3Fault::Duplicate, 0x98, 0x2E, 0);
        auto driver = newDriver();
        QVERIFY(driver->testLink());
        for (int i = 1; i <= 5; ++i)
            driver->pluList().append(plu(i, QStringLiteral("Item %1").arg(i), i));
        QVERIFY(driver->sendPLUs());
        QCOMPARE(driver->lastError(), 0);
        // A spare acknowledgement that comes after the drain is taken for the next record's
        // (the scale's answers carry no sequence number), so the driver may finish before
        // the scale has stored the last records: wait for them.
        QTRY_COMPARE_WITH_TIMEOUT(mEmulator->plus().keys(), (QList<int>{1, 2, 3, 4, 5}), 5000);
        // Each record once: a spare answer made no try fail.
        QCOMPARE(requestsOf(0x98, 0x2E).size(), 5);
    }

    // A spare answer left from an earlier exchange is dropped before the next request goes
    // out, so a scale that stays silent to that request is not taken for one that answered.
    void spareAnswerDroppedBeforeTheNextRequest()
    {
        // Request 1 is answered twice. Request 2 comes from a second driver, and requests 3 to 5,
        // the first driver's three tries, get no answer.
        addFault(MLSM3Fault::Duplicate, 0x71, 0x03, 1);
        for (int occurrence = 3; occurrence <= 5; ++occurrence)
            addFault(MLSM3Fault::Silence, 0x71, 0x03, occurrence);
        auto driver = newDriver();
        QVERIFY(driver->testLink());
        // The emulator answers one request after another: once it has answered this one,
        // the spare answer to the first driver lies in that driver's socket.
        QVERIFY(newDriver()->testLink());
        QVERIFY(!driver->testLink());
        // Code 2 means the spare copy was not accepted as an answer to the silent tries; five
        // requests in all means each of the three tries went out.
        QCOMPARE(driver->lastError(), 2);
        QCOMPARE(mEmulator->requestCount(), 5);
    }

    // Answers to earlier requests that come while a request waits for its own are not its
    // answer, and cost it no try: the try goes on waiting for the rest of its time.
    void staleAnswersCostNoTry()
    {
        MLSM3DriverTimings timings = fastTimings();
        // With a wait of 1000 ms, the status copies come 200, 400 and 600 ms after their requests,
        // and the information answer 800 ms after each information request.
        timings.answerWaitMs = 1000;
        const MLSM3DriverTimingsOverride longerWait(timings);
        // A copy of each of three status answers, a fifth of the wait apart, then the
        // information, late on every try but within its wait.
        for (int request = 1; request <= 3; ++request)
            addFault(MLSM3Fault::LateCopy, 0x60, 0x33, request, timings.answerWaitMs * request / 5);
        for (int request = 1; request <= 3; ++request)
            addFault(MLSM3Fault::Late, 0x71, 0x03, request, timings.answerWaitMs * 4 / 5);
        auto driver = newDriver();
        // openLink opens the link without a link test, so the only 71/03 request is the one sent
        // by intScaleGetInfo.
        QVERIFY(driver->openLink());
        for (int request = 1; request <= 3; ++request) {
            driver->resetBuffers();
            // Each status exchange clears the buffers first and waits for its own answer; the
            // copies of earlier answers arrive while later exchanges run.
            QVERIFY(driver->exchangePacket(0x60, 0x33, 0, 0, QByteArray(), timings.answerWaitMs));
        }
        QVERIFY(driver->intScaleGetInfo());
        QCOMPARE(driver->lastError(), 0);
        QCOMPARE(driver->model(), QStringLiteral("LS215"));
        // One information request means the stale status copies that reached intScaleGetInfo made
        // no try fail.
        QCOMPARE(requestsOf(0x71, 0x03).size(), 1);
    }

    void setAddressWhileOpen()
    {
        auto second = std::make_unique<MLSM3ScaleEmulator>();
        if (!second->start(QHostAddress(QStringLiteral("127.0.0.2")), mEmulator->port()))
            QSKIP("127.0.0.2 cannot be bound here");
        auto driver = newDriver();
        QVERIFY(driver->testLink());  // leaves the link open
        driver->setAddress(QHostAddress(QStringLiteral("127.0.0.2")));
        QCOMPARE(driver->address(), QHostAddress(QStringLiteral("127.0.0.2")));
        // After setAddress the open link talks to the new address: each emulator receives exactly
        // one request.
        QVERIFY(driver->testLink());
        QCOMPARE(mEmulator->requestCount(), 1);
        QCOMPARE(second->requestCount(), 1);
        QCOMPARE(second->violations(), QStringList());
    }

    void weight()
    {
        auto driver = newDriver();
        // One weight update sends two information requests; the emulator's answers give a weight
        // of 0.
        QVERIFY(driver->updateWeightInfo());
        QCOMPARE(driver->lastError(), 0);
        QCOMPARE(driver->weightGrams(), 0);
        QCOMPARE(driver->weightInfo()->weightRaw, 0);
        QCOMPARE(commands(), (QStringList{"71/03", "71/03"}));
        addFault(MLSM3Fault::Refuse, 0x71, 0x03, 0);
        // With every information request refused, the update fails with code 11 and the weight
        // stays 0.
        QVERIFY(!driver->updateWeightInfo());
        QCOMPARE(driver->lastError(), 11);
        QCOMPARE(driver->weightGrams(), 0);
    }

    void noDescriptorLeak()
    {
        // The driver's connect and information traces would fill the output.
        MDebugCapture quiet;
        {
            // One driver is built, tested and destroyed before the descriptor count is taken over
            // 200 further link tests.
            auto warmUp = newDriver();
            QVERIFY(warmUp->testLink());
        }
        checkLinkTestsLeaveNoDescriptor(200, [this] { return newDriver(); });
    }

    // --- commands -------------------------------------------------------------------

    void clearGoods()
    {
        fillScale();
        const int before = mEmulator->requestCount();
        auto driver = newDriver();
        // Captures what clearGoods writes to standard error: one line for each of the four notes.
        MStderrCapture err;
        QVERIFY(driver->clearGoods());
        QCOMPARE(err.text(), QByteArray("ClearNote1.\nClearNote2.\nClearNote3.\nClearNote4.\n"));
        QCOMPARE(driver->lastError(), 0);
        // mid(before) skips the traffic from fillScale. The sequence is the information request,
        // five erase sub-commands, then the status request.
        QCOMPARE(commands().mid(before),
                 (QStringList{"71/03", "98/30", "98/31", "98/32", "98/5d", "98/69", "60/33"}));
        QVERIFY(mEmulator->plus().isEmpty());
        for (int noteNo = 1; noteNo <= 4; ++noteNo)
            QVERIFY(mEmulator->notes(noteNo).isEmpty());
    }

    void clearGoodsStopsAtTheFirstFailure()
    {
        // Every try of the fourth erase is refused.
        addFault(MLSM3Fault::Refuse, 0x98, 0x5D, 0);
        auto driver = newDriver();
        QVERIFY(!driver->clearGoods());
        QCOMPARE(driver->lastError(), 11);
        // The fourth erase goes out three times, the fifth erase is never sent, and the status
        // request still ends the operation.
        QCOMPARE(commands(), (QStringList{"71/03", "98/30", "98/31", "98/32", "98/5d", "98/5d", "98/5d", "60/33"}));
    }

    void sendPLUs()
    {
        QList<MAclasPLU> items;
        // Names in Cyrillic exercise the Windows-1251 encoding; the second name's line feed
        // exercises the "//" replacement.
        items << plu(1, QStringLiteral("Молоко"), 12.34);
        MAclasPLU second = plu(123, QStringLiteral("Хлеб\nржаной"), 0.5);
        second.dep = 21;
        second.labelNumber = 6;
        second.barCodeType = 7;
        second.weightUnit = 4;
        second.shelfLife = 364;
        second.date = QDateTime(QDate(2025, 12, 31), QTime(15, 30));
        items << second;
        // Edge values: a price of 21474836.47 becomes 2147483647 hundredths, a ten-digit code, a
        // high unit nibble and a negative shelf life.
        MAclasPLU third = plu(999999, QStringLiteral("Cheese"), 21474836.47);
        third.dep = 99;
        third.code = 9999999999LL;
        third.labelNumber = 30;
        third.barCodeType = 99;
        third.weightUnit = 13;
        third.unitHighBits = 1;
        third.shelfLife = -5;
        third.auxValue = 1.25;
        third.discount = 15;
        items << third;

        auto driver = newDriver();
        driver->pluList() = items;
        QVERIFY(driver->sendPLUs());
        QCOMPARE(driver->lastError(), 0);
        // The information request, the PLU erase (98/30), a second information request, one write
        // per item, then the status request.
        QCOMPARE(commands(), (QStringList{"71/03", "98/30", "71/03", "98/2e", "98/2e", "98/2e", "60/33"}));

        const QList<MLSM3PluRecord> written = mEmulator->pluWrites();
        QCOMPARE(written.size(), items.size());
        for (int i = 0; i < items.size(); ++i) {
            const MAclasPLU& item = items.at(i);
            const MLSM3PluRecord& record = written.at(i);
            // The index field counts the records from 0 in the order of the list.
            QCOMPARE(requestsOf(0x98, 0x2E).at(i).index, i);
            QCOMPARE(record.violation, QString());
            QCOMPARE(record.number, item.number);
            QCOMPARE(record.dep, item.dep);
            QCOMPARE(record.code, item.code);
            QCOMPARE(record.labelNumber, item.labelNumber);
            QCOMPARE(record.barCodeType, item.barCodeType);
            // The unit byte puts unitHighBits above weightUnit: for the third item, 1 << 4 | 13
            // gives 29.
            QCOMPARE(record.unitByte, item.unitHighBits << 4 | item.weightUnit);
            // Prices travel as rounded hundredths, e.g. 12.34 becomes 1234.
            QCOMPARE(record.priceHundredths, qint64(qRound64(item.price * 100)));
            // A negative shelf life is sent as 0, so the third item's -5 arrives as 0.
            QCOMPARE(record.shelfLife, qMax(item.shelfLife, 0));
            QCOMPARE(record.auxValueThousandths, qint64(qRound64(item.auxValue * 1000)));
            QCOMPARE(record.date, item.date);
            QCOMPARE(record.discount, item.discount);
        }
        // Windows-1251 bytes from its code table; a line feed travels as "//".
        QCOMPARE(written.at(0).nameBytes, QByteArray::fromHex("cceeebeeeaee"));
        QCOMPARE(written.at(0).name, QStringLiteral("Молоко"));
        QCOMPARE(written.at(1).name, QStringLiteral("Хлеб//ржаной"));
        QCOMPARE(written.at(2).name, QStringLiteral("Cheese"));

        // A second call sends the same list again.
        QVERIFY(driver->sendPLUs());
        QCOMPARE(mEmulator->pluWrites().size(), 2 * items.size());
    }

    void sendPLUsEmptyListErasesFirst()
    {
        fillScale();
        const int before = mEmulator->requestCount();
        auto driver = newDriver();
        // An empty list fails with code 17, but only after the erase has gone out, so the PLUs
        // from fillScale are gone.
        QVERIFY(!driver->sendPLUs());
        QCOMPARE(driver->lastError(), 17);
        QCOMPARE(commands().mid(before), (QStringList{"71/03", "98/30"}));
        QVERIFY(mEmulator->plus().isEmpty());
    }

    void sendPLUsFailsPartWay_data()
    {
        QTest::addColumn<MLSM3Fault::Kind>("kind");
        QTest::addColumn<int>("failing");
        QTest::addColumn<int>("code");
        // failing is the 1-based record whose every try gets the fault, and code is the expected
        // error.
        QTest::newRow("refused third record") << MLSM3Fault::Refuse << 3 << 11;
        QTest::newRow("no answer to the second record") << MLSM3Fault::Silence << 2 << 2;
        QTest::newRow("first record garbled") << MLSM3Fault::BadHeaderSum << 1 << 11;
    }
    void sendPLUsFailsPartWay()
    {
        QFETCH(MLSM3Fault::Kind, kind);
        QFETCH(int, failing);
        QFETCH(int, code);
        // Three consecutive occurrences starting at the failing record spoil all of its tries. For
        // failing 3, occurrences 3, 4 and 5 hit the third record, and records 1 and 2 are stored.
        for (int occurrence = failing; occurrence < failing + 3; ++occurrence)
            addFault(kind, 0x98, 0x2E, occurrence);
        auto driver = newDriver();
        for (int i = 1; i <= 5; ++i)
            driver->pluList().append(plu(i * 10, QStringLiteral("Item %1").arg(i), i));
        QVERIFY(!driver->sendPLUs());
        QCOMPARE(driver->lastError(), code);
        // The earlier records stay on the scale, the later ones were never sent, and the
        // status request still closes the upload.
        QList<int> kept;
        for (int i = 1; i < failing; ++i)
            kept << i * 10;
        // A bad header sum spoils only the answer: the scale stored the record before answering.
        // Refusal and silence leave it unstored.
        if (kind != MLSM3Fault::Silence && kind != MLSM3Fault::Refuse)
            kept << failing * 10;  // the scale kept it; only its answer was spoilt
        QCOMPARE(mEmulator->plus().keys(), kept);
        const QList<MLSM3RequestRecord> writes = requestsOf(0x98, 0x2E);
        // The good records plus three tries of the failing one: failing 3 gives 5 writes, the last
        // with index 2, and records 4 and 5 are never sent.
        QCOMPARE(writes.size(), failing - 1 + 3);
        QCOMPARE(writes.last().index, failing - 1);
        QCOMPARE(commands().last(), QStringLiteral("60/33"));
    }

    void sendNotes_data()
    {
        QTest::addColumn<int>("noteNo");
        for (int noteNo = 1; noteNo <= 4; ++noteNo)
            QTest::addRow("note %d", noteNo) << noteNo;
    }
    void sendNotes()
    {
        QFETCH(int, noteNo);
        auto driver = newDriver();
        // The add-in encodes the lines; "Сыр" in Windows-1251.
        const QByteArray cheese = QByteArray::fromHex("d1fbf0");
        // The first element of each entry is the record number and the rest are its lines; record
        // 1000 has no lines.
        driver->noteList(noteNo) = {{"42", "AB", "C"}, {"7", cheese}, {"1000"}};
        MStderrCapture err;
        QVERIFY(driver->sendNotes(noteNo));
        // On success the only standard error line is the SetNote line for the note sent.
        QCOMPARE(err.text(), QStringLiteral("SetNote%1.\n").arg(noteNo).toLatin1());
        QCOMPARE(driver->lastError(), 0);

        // noteWriteSubs is indexed by note number, 1 to 4.
        const QList<MLSM3RequestRecord> writes = requestsOf(0x98, noteWriteSubs[noteNo]);
        QCOMPARE(writes.size(), 3);
        for (int i = 0; i < writes.size(); ++i)
            QCOMPARE(writes.at(i).index, i);
        QCOMPARE(commands().first(), QStringLiteral("71/03"));
        QCOMPARE(commands().last(), QStringLiteral("60/33"));
        const QMap<int, MLSM3NoteRecord> notes = mEmulator->notes(noteNo);
        QCOMPARE(notes.keys(), (QList<int>{7, 42, 1000}));
        QCOMPARE(notes.value(42).lines, (QList<QByteArray>{"AB", "C"}));
        // The stored text puts the same two bytes after each line, the last one included.
        QCOMPARE(notes.value(42).text, QByteArray::fromHex("41420a0d430a0d"));
        QCOMPARE(notes.value(7).lines, (QList<QByteArray>{cheese}));
        QCOMPARE(notes.value(1000).lineCount, 0);
        // Writing one note leaves the other three untouched.
        for (int other = 1; other <= 4; ++other)
            if (other != noteNo)
                QVERIFY(mEmulator->notes(other).isEmpty());
    }

    void sendNotesRefused()
    {
        // Every try of note 1's erase is refused, so the upload fails with code 11 after three
        // erase requests and before any record goes out.
        addFault(MLSM3Fault::Refuse, 0x98, 0x47, 0);
        auto driver = newDriver();
        driver->noteList(1) = {{"1", "x"}, {"2", "y"}};
        QVERIFY(!driver->sendNotes(1));
        QCOMPARE(driver->lastError(), 11);
        QCOMPARE(requestsOf(0x98, 0x47).size(), 3);
    }

    void sendNotesWithoutTraffic_data()
    {
        QTest::addColumn<int>("noteNo");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("text");
        // An empty note list fails with code 44 and writes two lines; notes 0 and 5 fail with code
        // 75. No row sends a datagram.
        QTest::newRow("empty list") << 1 << 44 << QByteArray("SetNote1.\nSetNote1. No note\n");
        // Not a note the scale has: a code of its own, never "No error".
        QTest::newRow("note 0") << 0 << 75 << QByteArray("Error note number 0)");
        QTest::newRow("note 5") << 5 << 75 << QByteArray("Error note number 5)");
    }
    void sendNotesWithoutTraffic()
    {
        QFETCH(int, noteNo);
        QFETCH(int, code);
        QFETCH(QByteArray, text);
        auto driver = newDriver();
        driver->noteList(noteNo) = {{"1", "ignored"}};
        // Fills the note named by the row, then empties note 1. For note 1 the list ends up empty;
        // notes 0 and 5 are rejected by number before any list matters.
        driver->noteList(1).clear();
        MStderrCapture err;
        QVERIFY(!driver->sendNotes(noteNo));
        QCOMPARE(err.text(), text);
        QCOMPARE(driver->lastError(), code);
        QCOMPARE(mEmulator->requestCount(), 0);
    }

    void sendLabel_data()
    {
        QTest::addColumn<int>("label");
        QTest::addColumn<int>("extra");
        // The extra byte is the label number less one, so label 0 wraps to 0xFF and label 30 gives
        // 29.
        QTest::newRow("label 1") << 1 << 0x00;
        QTest::newRow("label 0 wraps") << 0 << 0xFF;
        QTest::newRow("label 30") << 30 << 29;
    }
    void sendLabel()
    {
        QFETCH(int, label);
        QFETCH(int, extra);
        QTemporaryDir dir(temporaryTemplate());
        // A 600-byte format goes in chunks of 256, 256 and 88 bytes; the 256-byte map fits one
        // packet.
        const QByteArray format = patternBytes(600, 1);
        const QByteArray map = patternBytes(256, 2);
        QVERIFY(writeFile(dir.filePath("label.lf"), format));
        QVERIFY(writeFile(dir.filePath("label.lm"), map));
        auto driver = newDriver();
        QVERIFY(driver->sendLabel(dir.filePath("label.lf"), dir.filePath("label.lm"), label));
        QCOMPARE(driver->lastError(), 0);
        // The information request, three format chunks, another information request, then the map
        // in one 98/1f packet.
        QCOMPARE(commands(), (QStringList{"71/03", "98/1e", "98/1e", "98/1e", "71/03", "98/1f"}));
        const QList<MLSM3RequestRecord> chunks = requestsOf(0x98, 0x1E);
        QCOMPARE(chunks.at(0).index, 0);
        QCOMPARE(chunks.at(1).index, 1);
        QCOMPARE(chunks.at(2).index, 2);
        QCOMPARE(chunks.at(0).data.size(), 256);
        QCOMPARE(chunks.at(1).data.size(), 256);
        QCOMPARE(chunks.at(2).data.size(), 88);
        // Every 0x98 packet after the first request carries the label's extra byte.
        for (const MLSM3RequestRecord& chunk : mEmulator->requests().mid(1))
            if (chunk.command == 0x98)
                QCOMPARE(chunk.extra, extra);
        QCOMPARE(mEmulator->labelFormats().value(label), format);
        QCOMPARE(mEmulator->labelMaps().value(label), map);
    }

    void sendLabelRefused()
    {
        // Occurrences 2 to 4 are the three tries of the second format chunk, so the upload stops
        // there and the map is never sent.
        addFault(MLSM3Fault::Refuse, 0x98, 0x1E, 2);
        addFault(MLSM3Fault::Refuse, 0x98, 0x1E, 3);
        addFault(MLSM3Fault::Refuse, 0x98, 0x1E, 4);
        QTemporaryDir dir(temporaryTemplate());
        QVERIFY(writeFile(dir.filePath("label.lf"), patternBytes(600, 1)));
        QVERIFY(writeFile(dir.filePath("label.lm"), patternBytes(10, 2)));
        auto driver = newDriver();
        QVERIFY(!driver->sendLabel(dir.filePath("label.lf"), dir.filePath("label.lm"), 3));
        QCOMPARE(driver->lastError(), 11);
        QVERIFY(requestsOf(0x98, 0x1F).isEmpty());
    }

    // Format and map file sizes (-1: no file), the code and the commands that went out.
    void sendLabelRefusesFiles_data()
    {
        QTest::addColumn<int>("label");
        QTest::addColumn<int>("formatSize");
        QTest::addColumn<int>("mapSize");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("sent");
        // Label numbers outside 0 to 30 fail with code 85 before any traffic.
        QTest::newRow("label 31") << 31 << -1 << -1 << 85 << QStringList();
        QTest::newRow("label -1") << -1 << -1 << -1 << 85 << QStringList();
        // A missing format file gives 5; an empty one, or one of 50001 bytes, gives 6, each before
        // any datagram.
        QTest::newRow("missing format file") << 1 << -1 << 10 << 5 << QStringList();
        QTest::newRow("empty format file") << 1 << 0 << 10 << 6 << QStringList();
        QTest::newRow("50001-byte format file") << 1 << 50001 << 10 << 6 << QStringList();
        // The map file is checked only after the format is sent: a 10-byte format goes in one
        // chunk, then the upload fails with code 5 or 6.
        QTest::newRow("missing map file") << 1 << 10 << -1 << 5 << QStringList{"71/03", "98/1e"};
        QTest::newRow("50001-byte map file") << 1 << 10 << 50001 << 6 << QStringList{"71/03", "98/1e"};
    }
    void sendLabelRefusesFiles()
    {
        QFETCH(int, label);
        QFETCH(int, formatSize);
        QFETCH(int, mapSize);
        QFETCH(int, code);
        QFETCH(QStringList, sent);
        QTemporaryDir dir(temporaryTemplate());
        if (formatSize >= 0)
            QVERIFY(writeFile(dir.filePath("label.lf"), patternBytes(formatSize, 1)));
        if (mapSize >= 0)
            QVERIFY(writeFile(dir.filePath("label.lm"), patternBytes(mapSize, 2)));
        auto driver = newDriver();
        QVERIFY(!driver->sendLabel(dir.filePath("label.lf"), dir.filePath("label.lm"), label));
        QCOMPARE(driver->lastError(), code);
        QCOMPARE(commands(), sent);
    }

    void sendFont()
    {
        // The driver picks the Config.ini section named by the default locale's country number, so
        // the test fixes that locale for its scope.
        const MDefaultLocale russia(QLocale(QLocale::Russian, QLocale::Russia));
        QTemporaryDir dir(temporaryTemplate());
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir("Files"));
        // Keys of another country must not be taken.
        QVERIFY(writeFile(dir.filePath("Config.ini"), "[1]\n9911=wrong.bin\n[178]\n9911=F8h16.bin\n991c=lcd.bin\n"));
        const QByteArray font = patternBytes(700, 3);
        QVERIFY(writeFile(dir.filePath("Files/F8h16.bin"), font));
        QVERIFY(writeFile(dir.filePath("Files/wrong.bin"), "x"));
        auto driver = newDriver();
        QVERIFY(driver->sendFont(dir.path(), MScaleLSM3Driver::font8h16));
        QCOMPARE(driver->lastError(), 0);
        // The 700-byte font goes in three 99/11 packets, and the emulator stores it under type 17.
        QCOMPARE(commands(), (QStringList{"71/03", "99/11", "99/11", "99/11"}));
        QCOMPARE(mEmulator->fonts().value(17), font);
        // Type 28 finds its key ("991c"), but not its file.
        QVERIFY(!driver->sendFont(dir.path(), MScaleLSM3Driver::fontLcd12l8_2));
        // The key for type 28 is found but its file is absent from the Files folder: code 5.
        QCOMPARE(driver->lastError(), 5);
    }

    void sendFontWithoutItsFile_data()
    {
        QTest::addColumn<bool>("filesFolder");
        QTest::addColumn<int>("code");
        // With the key missing, the code is 7 when the Files folder exists and 5 when it does not;
        // nothing is sent in either case.
        QTest::newRow("key missing: the Files folder is read") << true << 7;
        QTest::newRow("key missing, no Files folder") << false << 5;
    }
    void sendFontWithoutItsFile()
    {
        QFETCH(bool, filesFolder);
        QFETCH(int, code);
        QTemporaryDir dir(temporaryTemplate());
        if (filesFolder)
            QVERIFY(QDir(dir.path()).mkdir("Files"));
        QVERIFY(writeFile(dir.filePath("Config.ini"), "[0]\n"));
        auto driver = newDriver();
        QVERIFY(!driver->sendFont(dir.path(), MScaleLSM3Driver::font8x16));
        QCOMPARE(driver->lastError(), code);
        QCOMPARE(mEmulator->requestCount(), 0);
    }

    void sendFonts_data()
    {
        QTest::addColumn<bool>("withoutSecond");
        QTest::newRow("all fifteen") << false;
        QTest::newRow("second missing: the rest still go") << true;
    }
    void sendFonts()
    {
        QFETCH(bool, withoutSecond);
        // The order in which sendFonts sends the fifteen types; the check below compares the sent
        // order with it.
        const QList<int> order{17, 19, 1, 18, 15, 3, 16, 2, 6, 7, 8, 9, 28, 26, 10};
        // The section number matches whatever the default locale is when the test runs.
        const QString country = QString::number(int(QLocale().country()));
        QTemporaryDir dir(temporaryTemplate());
        QVERIFY(QDir(dir.path()).mkdir("Files"));
        QByteArray ini = "[" + country.toLatin1() + "]\n";
        for (const int type : order) {
            if (withoutSecond && type == order.at(1))
                continue;
            const QByteArray name = "font" + QByteArray::number(type) + ".bin";
            // Builds each key as "99" and the type in two hex digits, e.g. type 3 gives "9903" and
            // type 28 gives "991c".
            ini += "99" + QByteArray::number(type, 16).rightJustified(2, '0') + "=" + name + "\n";
            // Each font's size, 100 + type, and its fill pattern differ, so a font stored under
            // the wrong type fails the comparison.
            QVERIFY(writeFile(dir.filePath("Files/" + name), patternBytes(100 + type, type)));
        }
        QVERIFY(writeFile(dir.filePath("Config.ini"), ini));
        auto driver = newDriver();
        QCOMPARE(driver->sendFonts(QDir(dir.path())), !withoutSecond);
        // The last font went through, yet a missing one must not read as "no error".
        QCOMPARE(driver->lastError(), withoutSecond ? 7 : 0);
        QList<int> sentTypes;
        for (const MLSM3RequestRecord& request : mEmulator->requests())
            if (request.command == 0x99 && (sentTypes.isEmpty() || sentTypes.last() != request.subCommand))
                sentTypes << request.subCommand;
        QList<int> expected = order;
        if (withoutSecond)
            expected.removeAt(1);
        QCOMPARE(sentTypes, expected);
        for (const int type : expected)
            QCOMPARE(mEmulator->fonts().value(type), patternBytes(100 + type, type));
    }

    void unsupported_data()
    {
        QTest::addColumn<int>("operation");
        QTest::newRow("tareScale1") << 0;
        QTest::newRow("tareScale2") << 1;
        QTest::newRow("resetPrinter") << 2;
        QTest::newRow("checkScaleState") << 3;
        QTest::newRow("resetPrinterOff") << 4;
        QTest::newRow("updateFirmware") << 5;
        QTest::newRow("setRemoteMode") << 6;
    }
    void unsupported()
    {
        QFETCH(int, operation);
        auto driver = newDriver();
        // The link test sends the only request; none of the unsupported operations sends anything.
        QVERIFY(driver->testLink());
        bool result = true;
        switch (operation) {
        case 0: result = driver->tareScale1(); break;
        case 1: result = driver->tareScale2(); break;
        case 2: result = driver->resetPrinter(); break;
        case 3: result = driver->checkScaleState(); break;
        case 4: result = driver->resetPrinterOff(); break;
        case 5: result = driver->updateFirmware(QStringLiteral("firmware.bin")); break;
        case 6:
            // setRemoteMode fails like the rest, yet the driver still reports remote mode as on.
            result = driver->setRemoteMode(true);
            QVERIFY(driver->remoteMode());
            break;
        }
        QVERIFY(!result);
        // Every unsupported operation fails with code 3 and the text "No Function".
        QCOMPARE(driver->lastError(), 3);
        QCOMPARE(driver->lastErrorText(), QStringLiteral("No Function"));
        QCOMPARE(mEmulator->requestCount(), 1);
    }

    // --- the settings file ------------------------------------------------------------

    void settingsFile_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("debug and progress on") << true;
        QTest::newRow("no settings file") << false;
    }
    void settingsFile()
    {
        QFETCH(bool, enabled);
        const QString iniPath = MFilesWorks::driverIniFile().absoluteFilePath();
        if (enabled) {
            // Any earlier file is removed before the file with debug and progress on is written.
            QFile::remove(iniPath);
            QVERIFY(writeFile(iniPath, "[Common]\nEnableDebug=true\nEnableShowProgress=true\n"));
        }
        auto driver = newDriver();
        // Read once, when the driver is built; other tests in this folder use the file too.
        QFile::remove(iniPath);

        // A negative price is sent as 0; with debug on, the driver traces a line for it.
        MAclasPLU negative = plu(5, QStringLiteral("Refund"), -1.0);
        driver->pluList() = {plu(4, QStringLiteral("Fine"), 1.0), negative};
        MDebugCapture trace;
        MStderrCapture err;
        QVERIFY(driver->sendPLUs());
        const QByteArray progress = err.text();
        const QStringList lines = trace.lines();
        QCOMPARE(lines.contains(QStringLiteral("PLU 5: sent as zero: price")), enabled);
        QVERIFY(!lines.contains(QStringLiteral("PLU 4: sent as zero: price")));
        // With progress on, each record rewrites one line on standard error, and a line feed ends
        // the upload; with no file, nothing is written.
        QCOMPARE(progress, enabled ? QByteArray("\rSend PLU: 1 of 2\rSend PLU: 2 of 2\n") : QByteArray());
        QCOMPARE(mEmulator->plus().value(5).priceHundredths, qint64(0));
        QCOMPARE(mEmulator->plus().value(4).priceHundredths, qint64(100));
    }
};

// Builds main around a QCoreApplication, which the sockets and timers need, with no GUI.
QTEST_GUILESS_MAIN(TestScaleLSM3Driver)
#include "tst_scalelsm3driver.moc"
