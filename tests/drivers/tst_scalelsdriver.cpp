// The LS215 driver against the emulated scale over loopback UDP: the frames of a full
// check, sessions and their codes, every kind of spoilt answer with the tries it costs,
// the error codes of every failure path and whether the link stays open, stale answers
// that must not be taken for the next frame's, weight and state. The emulator checks each
// frame; a test fails on any violation.

#include "aclaserrors.h"
#include "aclasudplink.h"
#include "driverclock.h"
#include "lsconstants.h"
#include "lsdrivertimings.h"
#include "lsscaleemulator.h"
#include "scalelsdriver.h"
#include "tests/support/capture.h"
#include "tests/support/drivertesting.h"
#include "tests/support/loopback.h"
#include "tests/support/lsscaletesting.h"
#include "tests/support/testfiles.h"

#include "paths.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMetaEnum>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QUdpSocket>
#include <QtTest>

#include <limits>
#include <memory>

// Registers MLSFault so it can serve as a QTest column type for QFETCH in the
// stale-acknowledgement rows.
Q_DECLARE_METATYPE(MLSFault)

namespace {

using namespace K7LSTesting;
using namespace K7Test;
using Faults = QList<MLSFault>;

// A fault spoils the emulator's answers to frames with this command and parameter; the rows show
// that occurrence 0 hits every matching frame, while n hits count matching frames starting from
// the n-th.
MLSFault fault(MLSFault::Kind aKind, int aCommand, int aParameter, int aOccurrence = 0, int aCount = 1)
{
    MLSFault made;
    made.kind = aKind;
    made.command = aCommand;
    made.parameter = aParameter;
    made.occurrence = aOccurrence;
    made.count = aCount;
    return made;
}

// A sub-code of -1 sends the refusal without one; refusals shows that code 6 is read differently
// with and without it.
MLSFault refusal(int aCommand, int aParameter, int aRefusalCode, int aSubCode = -1, int aOccurrence = 0)
{
    MLSFault made = fault(MLSFault::Refuse, aCommand, aParameter, aOccurrence);
    made.refusalCode = aRefusalCode;
    made.subCode = aSubCode;
    return made;
}

// The frames of a full check.
QStringList fullCheckFrames(bool aStatus = true, bool aEvents = true, bool aExtraTest = false)
{
    // Session start 0E/1, then two 0E/3 requests: identity first, address second.
    QStringList frames {"0E/1", "0E/3", "0E/3"};
    // Firmware 0 skips the status read.
    if (aStatus)
        frames << "67/0";
    // Events need firmware 1.551 or later.
    if (aEvents)
        frames << "87/0";
    // Six 256-byte PLU map blocks make up the 1536-byte map.
    frames << "78/0" << "78/1" << "78/2" << "78/3" << "78/4" << "78/5";
    // Only from firmware 3.0.
    if (aExtraTest)
        frames << "0E/10";
    // The session always ends with 0E/2.
    frames << "0E/2";
    return frames;
}

// updateWeightInfo's session: identity and status but no address read and no PLU map.
const QStringList weightFrames {"0E/1", "0E/3", "67/0", "87/0", "0E/2"};

QUdpSocket* socketOf(MScaleLSDriver& aDriver)
{
    // The driver's socket is its child object; the tests reach it to see the link state and
    // pending datagrams.
    return aDriver.findChild<QUdpSocket*>();
}

bool linkOpen(MScaleLSDriver& aDriver)
{
    // The tests use a connected socket as the sign that the link is still open.
    return socketOf(aDriver)->state() == QAbstractSocket::ConnectedState;
}

} // namespace

class TestScaleLSDriver : public QObject
{
    Q_OBJECT
private:
    // Held from initTestCase to the end of the run, unlike mEmulator, which init() replaces for
    // each test.
    std::unique_ptr<MLSDriverTimingsOverride> mTimings;
    std::unique_ptr<MDriverClockOverride> mClock;
    std::unique_ptr<MLSScaleEmulator> mEmulator;

    std::unique_ptr<MScaleLSDriver> newDriver(quint16 aPort = 0)
    {
        // 0 means the running emulator's port; a non-zero port lets a test aim at one nobody
        // listens on.
        return loopbackDriver<MScaleLSDriver>(aPort ? aPort : mEmulator->port());
    }

    void setFirmware(quint32 aFirmware)
    {
        // Read, change one field, write back, so the rest of the emulator's state stays as it was.
        MLSScaleState state = mEmulator->state();
        state.firmwareNumber = aFirmware;
        mEmulator->setState(state);
    }

    // The status digit aDigit (0..127) set to aValue.
    void setStatusDigit(int aDigit, int aValue)
    {
        MLSScaleState state = mEmulator->state();
        // Four two-bit digits per byte, first digit in the top bits: digit 23 is byte 5 with shift
        // 0, digit 26 is byte 6 with shift 2.
        const int shift = 6 - 2 * (aDigit % 4);
        const quint8 byte = quint8(state.statusBytes.at(aDigit / 4));
        // The mask clears the digit's pair before the new value goes in; a value above 3 would
        // spill into the neighbouring digit.
        state.statusBytes[aDigit / 4] = char((byte & ~(0x03 << shift)) | (aValue << shift));
        mEmulator->setState(state);
    }

    void addFaults(const Faults& aFaults)
    {
        for (const MLSFault& each : aFaults)
            mEmulator->addFault(each);
    }

    // Waits until a datagram the driver has not read is there: what the emulator sent
    // twice or late must be waiting when the next frame goes.
    static bool staleAnswerWaiting(MScaleLSDriver& aDriver)
    {
        QUdpSocket* socket = socketOf(aDriver);
        QElapsedTimer clock;
        clock.start();
        // Polls in 50 ms steps for at most 5 seconds; a false result fails the caller's QVERIFY
        // before any frame is sent.
        while (!socket->hasPendingDatagrams() && clock.elapsed() < 5000)
            socket->waitForReadyRead(50);
        return socket->hasPendingDatagrams();
    }

private slots:
    void initTestCase()
    {
        // Short waits keep the retry rows fast; the frame counts in the rows assume three tries,
        // so that number is checked here.
        mTimings = std::make_unique<MLSDriverTimingsOverride>(fastTimings());
        mClock = std::make_unique<MDriverClockOverride>(MDriverClock {&fixedClock});
        QCOMPARE(MLSDriverTimings::current().stdTries, 3);
        // settingsFile writes the INI file there, so the folder has to exist.
        QDir().mkpath(MFilesWorks::driverIniFile().absolutePath());
    }

    void init()
    {
        // The driver reads its INI file beside this program when it is built; each test
        // starts without one.
        QFile::remove(MFilesWorks::driverIniFile().absoluteFilePath());
        mEmulator = startEmulator();
        QVERIFY(mEmulator);
        echoWhenAsked(*mEmulator);
    }

    void cleanup()
    {
        // Any frame the emulator found wrong fails the test that sent it.
        QCOMPARE(mEmulator->violations(), QStringList());
        mEmulator.reset();
    }

    // --- a full check ---------------------------------------------------------------

    void testLinkFrames_data()
    {
        QTest::addColumn<int>("firmware");
        QTest::addColumn<QStringList>("frames");
        QTest::newRow("2.670") << 2670 << fullCheckFrames();
        QTest::newRow("1.551: events") << 1551 << fullCheckFrames();
        // Firmware 1.550 is below the events threshold.
        QTest::newRow("1.550: no events") << 1550 << fullCheckFrames(true, false);
        QTest::newRow("2.999: no extra test") << 2999 << fullCheckFrames();
        // From 3.0 the extra test 0E/10 comes just before the end.
        QTest::newRow("3.0: extra test") << 3000 << fullCheckFrames(true, true, true);
        QTest::newRow("6.0: extra test") << 6000 << fullCheckFrames(true, true, true);
        // Unknown firmware skips both status and events.
        QTest::newRow("none: no status, no events") << 0 << fullCheckFrames(false, false);
    }
    void testLinkFrames()
    {
        QFETCH(int, firmware);
        QFETCH(QStringList, frames);
        setFirmware(quint32(firmware));
        auto driver = newDriver();
        QVERIFY(driver->loadDriver());
        QVERIFY(driver->testLink());
        QCOMPARE(driver->lastError(), 0);
        QCOMPARE(mEmulator->commands(), frames);
        // A full check leaves the link closed, with one session completed and nothing left open on
        // the scale.
        QVERIFY(!linkOpen(*driver));
        QCOMPARE(mEmulator->completedSessions(), 1);
        QVERIFY(!mEmulator->sessionOpen());
        QCOMPARE(mEmulator->lastSessionCode(), qint64(MLSConstants::sessionCode));
        QCOMPARE(mEmulator->lastSessionClock(), fixedClock());

        const QList<MLSFrameRecord> records = mEmulator->frames();
        // Every frame goes out as a whole 259-byte frame, whatever it carries.
        for (const MLSFrameRecord& record : records)
            QCOMPARE(record.raw.size(), 259);
        // Byte for byte where the frames are fixed.
        QCOMPARE(records.at(0).raw.left(13).toHex(), QByteArray("0e010000000000250307140509"));
        QCOMPARE(records.at(1).raw.left(6).toHex(), QByteArray("0e0300ff0f00"));
        QCOMPARE(records.at(2).raw.left(5).toHex(), QByteArray("0e0300ff03"));
        QCOMPARE(records.last().raw.left(7).toHex(), QByteArray("0e020020110515"));
        // The extra test is the second-to-last frame, so its bytes are checked only in rows that
        // send it.
        if (frames.contains(QStringLiteral("0E/10")))
            QCOMPARE(records.at(records.size() - 2).raw.left(5).toHex(), QByteArray("0e0a00beea"));
    }

    void identityAfterTestLink()
    {
        MLSScaleState state = mEmulator->state();
        state.modelChars = "215B  ";
        // Kind code 18 gives scaleKind 1, the kind whose weight text is grams.
        state.kindCode = 18;
        // 2.542 sets hasStatusTare, but hasTareIce only starts at 2.617.
        state.firmwareNumber = 2542;
        state.firmwareDate = QDate(2019, 4, 17);
        // Indicator 128 sets longPluRecords, which makes the message limit 6000.
        state.pluRecordIndicator = 128;
        state.ownAddress = QHostAddress(QStringLiteral("192.168.1.200"));
        state.serialBytes = QByteArray::fromHex("20190417");
        state.weightText = "1500";
        state.weightRaw = 1500;
        state.tareGrams = 250;
        // Byte 500 is set as well, but 4000 PLUs read only bytes 0 to 499, so it adds nothing.
        state.pluMap[0] = char(0xFF);
        state.pluMap[499] = char(0xFF);
        state.pluMap[500] = char(0xFF);
        state.eventBytes = QByteArray::fromHex("250307140509850199123123595900ff");
        mEmulator->setState(state);

        auto driver = newDriver();
        QVERIFY(driver->testLink());
        QCOMPARE(driver->model(), QStringLiteral("LS215 (215B  )"));
        QCOMPARE(driver->firmwareVersion().valid, true);
        QCOMPARE(driver->firmwareVersion().major, 2);
        QCOMPARE(driver->firmwareVersion().minor, 542);
        QCOMPARE(driver->firmwareDate(), QDate(2019, 4, 17));
        QCOMPARE(driver->serialNumber(), QStringLiteral("20190417"));
        QCOMPARE(driver->reportedAddress(), QHostAddress(QStringLiteral("192.168.1.200")));
        QCOMPARE(driver->scaleKind(), 1);
        QCOMPARE(driver->maxPLUCount(), 4000);
        QCOMPARE(driver->maxMessageCount(), 6000);
        QVERIFY(driver->featureFlags().longPluRecords);
        QVERIFY(driver->featureFlags().hasStatusTare);
        QVERIFY(!driver->featureFlags().hasTareIce);
        // Byte 0 whole and byte 499 (the last for 4000 PLUs) without its two lowest bits.
        QCOMPARE(driver->pluCountInScale(), 8 + 6);
        QCOMPARE(driver->events().size(), 8);
        QCOMPARE(driver->events().first().eventTime, QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9)));
        // Kind 1 reports grams.
        QCOMPARE(driver->weightInfo()->netWeight, 1.5);
        // 250 grams of tare read from the status answer, now that the firmware is 2.542.
        QCOMPARE(driver->weightInfo()->tare, 0.25);
        QVERIFY(driver->weightInfo()->stable);
        QCOMPARE(driver->lastErrorText(), QStringLiteral("No error"));
        // setDateTime is the same check.
        mEmulator->clearRecords();
        // The check's session carries the driver clock, not the date passed in, as the session
        // clock compared below shows.
        QVERIFY(driver->setDateTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0))));
        QCOMPARE(mEmulator->commands(), fullCheckFrames());
        QCOMPARE(mEmulator->lastSessionClock(), fixedClock());
    }

    void identityWithoutFirmware()
    {
        MLSScaleState state = mEmulator->state();
        state.firmwareNumber = 0;
        // A serial that is not all decimal digits is reported as zeros.
        state.serialBytes = QByteArray::fromHex("1a000001");
        mEmulator->setState(state);
        auto driver = newDriver();
        QVERIFY(driver->testLink());
        QVERIFY(!driver->firmwareVersion().valid);
        // Today, by the driver's clock.
        QCOMPARE(driver->firmwareDate(), fixedClock().date());
        QCOMPARE(driver->serialNumber(), QStringLiteral("00000000"));
        // Firmware 0 skips the status read, so no status digits are stored.
        QCOMPARE(driver->weightInfo()->statusDigits, QByteArray());
        QCOMPARE(driver->model(), QStringLiteral("LS215 (215B  )"));
    }

    // Spoilt answers per frame: the result, the code, the frames the scale saw. Every
    // failure closes the link.
    void testLinkExchanges_data()
    {
        QTest::addColumn<Faults>("faults");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("frames");
        // The frames of an undisturbed check; a spoilt try that recovers adds one frame to it.
        const int all = fullCheckFrames().size();

        // Session start: a command the scale acknowledges.
        QTest::newRow("start silent") << Faults {fault(MLSFault::Silence, 0x0E, 1)} << false << 2 << 3;
        // A refusal ends the check at once without another try; refusal code 5 gives 34.
        QTest::newRow("start refused") << Faults {refusal(0x0E, 1, 5)} << false << 34 << 1;
        // An answer that is not the one-byte acknowledgement gives code 10 after three tries.
        QTest::newRow("start: 02 02 each time") << Faults {fault(MLSFault::LongAnswer, 0x0E, 1)} << false << 10 << 3;
        QTest::newRow("start: empty datagrams") << Faults {fault(MLSFault::ShortAnswer, 0x0E, 1)} << false << 10 << 3;
        QTest::newRow("start: 04 00 each time") << Faults {fault(MLSFault::TwoByteRefusal, 0x0E, 1)} << false << 10
                                                << 3;
        // The last try's failure decides the code: 10, not 2.
        QTest::newRow("start: silent twice, then 02 02")
            << Faults {fault(MLSFault::Silence, 0x0E, 1, 1, 2), fault(MLSFault::LongAnswer, 0x0E, 1, 3)} << false << 10
            << 3;
        QTest::newRow("start: silent once") << Faults {fault(MLSFault::Silence, 0x0E, 1, 1)} << true << 0 << all + 1;
        QTest::newRow("start: 02 02 once") << Faults {fault(MLSFault::LongAnswer, 0x0E, 1, 1)} << true << 0 << all + 1;
        QTest::newRow("start: 04 00 once") << Faults {fault(MLSFault::TwoByteRefusal, 0x0E, 1, 1)} << true << 0
                                           << all + 1;
        // Identity and address: requests answered with a whole frame (both 0E/3).
        QTest::newRow("identity silent") << Faults {fault(MLSFault::Silence, 0x0E, 3, 1, 3)} << false << 2 << 4;
        // A request's answer of the wrong size gives code 11.
        QTest::newRow("identity: 258 bytes") << Faults {fault(MLSFault::ShortAnswer, 0x0E, 3, 1, 3)} << false << 11
                                             << 4;
        QTest::newRow("identity: 260 bytes") << Faults {fault(MLSFault::LongAnswer, 0x0E, 3, 1, 3)} << false << 11 << 4;
        QTest::newRow("identity: 04 00") << Faults {fault(MLSFault::TwoByteRefusal, 0x0E, 3, 1, 3)} << false << 11
                                         << 4;
        QTest::newRow("identity refused") << Faults {refusal(0x0E, 3, 1, -1, 1)} << false << 30 << 2;
        // Again the last try decides: silence, so code 2.
        QTest::newRow("identity: 258 bytes twice, then silent")
            << Faults {fault(MLSFault::ShortAnswer, 0x0E, 3, 1, 2), fault(MLSFault::Silence, 0x0E, 3, 3)} << false << 2
            << 4;
        QTest::newRow("identity: 258 bytes twice") << Faults {fault(MLSFault::ShortAnswer, 0x0E, 3, 1, 2)} << true << 0
                                                   << all + 2;
        // Occurrence 2 is the address request, the second 0E/3.
        QTest::newRow("address refused") << Faults {refusal(0x0E, 3, 4, -1, 2)} << false << 33 << 3;
        // Refusal 6 with sub-code 2 gives 36.
        QTest::newRow("status: print error") << Faults {refusal(0x67, 0, 6, 2)} << false << 36 << 4;
        QTest::newRow("events refused") << Faults {refusal(0x87, 0, 3)} << false << 32 << 5;
        // Start, identity, address, status, events and blocks 0 to 3 make 9 frames.
        QTest::newRow("PLU map block 3 refused") << Faults {refusal(0x78, 3, 2)} << false << 31 << 9;
        QTest::newRow("PLU map block 5: 258 bytes twice")
            << Faults {fault(MLSFault::ShortAnswer, 0x78, 5, 1, 2)} << true << 0 << all + 2;
        // Three end tries: all - 1 + 3 frames.
        QTest::newRow("end silent") << Faults {fault(MLSFault::Silence, 0x0E, 2)} << false << 2 << all + 2;
        // A refused end still counts all frames, and the check fails.
        QTest::newRow("end refused") << Faults {refusal(0x0E, 2, 3)} << false << 32 << all;
        // The end's acknowledgement spoilt once: the end goes again and the scale takes it.
        QTest::newRow("end: 02 02 once") << Faults {fault(MLSFault::LongAnswer, 0x0E, 2, 1)} << true << 0 << all + 1;
    }
    void testLinkExchanges()
    {
        QFETCH(Faults, faults);
        QFETCH(bool, result);
        QFETCH(int, code);
        QFETCH(int, frames);
        addFaults(faults);
        auto driver = newDriver();
        QCOMPARE(driver->testLink(), result);
        QCOMPARE(driver->lastError(), code);
        QCOMPARE(mEmulator->frameCount(), frames);
        QVERIFY(!linkOpen(*driver));
        // Every try sends the same bytes.
        const QList<MLSFrameRecord> records = mEmulator->frames();
        // Each retry must resend the same bytes as the try before it.
        for (int i = 1; i < records.size(); ++i) {
            // Identity and address share 0E/3 but are different requests, so two 0E/3 frames in a
            // row are not compared.
            if (records.at(i).command == records.at(i - 1).command
                && records.at(i).parameter == records.at(i - 1).parameter && records.at(i).parameter != 3)
                QCOMPARE(records.at(i).raw, records.at(i - 1).raw);
        }
        // Every failure also leaves a text other than "No error".
        if (!result)
            QVERIFY(driver->lastErrorText() != QStringLiteral("No error"));
    }

    void failedSessionClearsWhatWasRead()
    {
        auto driver = newDriver();
        QVERIFY(driver->testLink());
        QVERIFY(!driver->model().isEmpty());
        // Matched from here on: the second 0E/3 of the next check is its address request.
        mEmulator->addFault(refusal(0x0E, 3, 1, -1, 2));
        QVERIFY(!driver->testLink());
        // The identity of this session was read before the address failed.
        QVERIFY(!driver->model().isEmpty());
        mEmulator->clearFaults();
        // Now the identity itself is refused at once.
        mEmulator->addFault(refusal(0x0E, 3, 1));
        QVERIFY(!driver->testLink());
        // Nothing from the earlier successful check survives: model, firmware, weight and reported
        // address are all back to empty or default, and the date falls back to today by the driver
        // clock.
        QVERIFY(driver->model().isEmpty());
        QVERIFY(!driver->firmwareVersion().valid);
        QCOMPARE(driver->firmwareDate(), fixedClock().date());
        QCOMPARE(driver->weightInfo()->weightRaw, 0);
        QCOMPARE(driver->reportedAddress(), QHostAddress());
    }

    void identityWithoutMarkers()
    {
        MLSScaleState state = mEmulator->state();
        state.identityMarkers = false;
        mEmulator->setState(state);
        auto driver = newDriver();
        QVERIFY(!driver->testLink());
        // Code 12, with no retry of the identity and no address read.
        QCOMPARE(driver->lastError(), 12);
        QCOMPARE(mEmulator->commands(), (QStringList {"0E/1", "0E/3"}));
        QVERIFY(!linkOpen(*driver));
        QVERIFY(driver->model().isEmpty());
    }

    // The scale's refusal codes as the driver reports them; a refusal ends the exchange at
    // once.
    void refusals_data()
    {
        QTest::addColumn<int>("refusalCode");
        QTest::addColumn<int>("subCode");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        // Plain refusal codes n give 29 + n: 1 gives 30, 2 gives 31, 4 gives 33, whatever the
        // sub-code.
        QTest::newRow("1") << 1 << -1 << 30 << "Common internal scale error.";
        QTest::newRow("2") << 2 << 0 << 31 << "NAND flash write error.";
        QTest::newRow("4") << 4 << 9 << 33 << "NAND write protect.";
        // Code 6 with a sub-code gives 34 + sub-code: 2 gives 36 and 9 gives 43.
        QTest::newRow("6, sub-code 2") << 6 << 2 << 36 << "Print error: remove label.";
        QTest::newRow("6, sub-code 9") << 6 << 9 << 43 << "Print error: change weight.";
        // Without a sub-code, code 6 gives 34.
        QTest::newRow("6 without sub-code") << 6 << -1 << 34 << "Bad hardware.";
        // Refusals that would map to 0 or below fall back to 30.
        QTest::newRow("maps to 0") << 0x00E3 << -1 << 30 << "Common internal scale error.";
        QTest::newRow("maps below 0") << 0xFF00 << -1 << 30 << "Common internal scale error.";
        QTest::newRow("6, sub-code mapping to 0") << 6 << 0xDE << 30 << "Common internal scale error.";
    }
    void refusals()
    {
        QFETCH(int, refusalCode);
        QFETCH(int, subCode);
        QFETCH(int, code);
        QFETCH(QString, text);
        // A command and a request refused.
        for (const int command : {0x0E, 0x67}) {
            mEmulator->clearFaults();
            mEmulator->clearRecords();
            // The start command is parameter 1; the status request is parameter 0.
            mEmulator->addFault(refusal(command, command == 0x0E ? 1 : 0, refusalCode, subCode));
            auto driver = newDriver();
            QVERIFY(!driver->testLink());
            QCOMPARE(driver->lastError(), code);
            QCOMPARE(driver->lastErrorText(), text);
            // A refused start costs one frame; the status request comes after start, identity and
            // address, which makes 4.
            QCOMPARE(mEmulator->frameCount(), command == 0x0E ? 1 : 4);
        }
    }

    // --- the exchange primitives ----------------------------------------------------

    // The tries of each wait class, counted with answers that are no acknowledgement.
    void waitClasses_data()
    {
        QTest::addColumn<int>("waitClass");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("code");
        // stdWait and longWait make three tries, shortWait only one.
        QTest::newRow("stdWait") << int(MScaleLSDriver::stdWait) << int(MLSFault::LongAnswer) << 3 << 10;
        QTest::newRow("shortWait: once") << int(MScaleLSDriver::shortWait) << int(MLSFault::LongAnswer) << 1 << 10;
        // Silence gives code 2 and an unacknowledged frame code 10, whatever the wait class.
        QTest::newRow("shortWait: once, silent") << int(MScaleLSDriver::shortWait) << int(MLSFault::Silence) << 1 << 2;
        QTest::newRow("longWait") << int(MScaleLSDriver::longWait) << int(MLSFault::LongAnswer) << 3 << 10;
    }
    void waitClasses()
    {
        QFETCH(int, waitClass);
        QFETCH(int, kind);
        QFETCH(int, frames);
        QFETCH(int, code);
        auto driver = newDriver();
        // Opens the link and sends the start by itself, without the rest of a full check.
        QVERIFY(driver->startSession());
        // Called before each frame, as the driver's own calls do.
        driver->resetBuffers();
        // Without a fault the emulator acknowledges 86/0 at once.
        QVERIFY(driver->sendFrame(0x86, 0, MScaleLSDriver::MSendDataOperations(waitClass)));
        QCOMPARE(mEmulator->commands(), (QStringList {"0E/1", "86/0"}));

        mEmulator->addFault(fault(MLSFault::Kind(kind), 0x86, 0));
        driver->resetBuffers();
        QVERIFY(!driver->sendFrame(0x86, 0, MScaleLSDriver::MSendDataOperations(waitClass)));
        QCOMPARE(driver->lastError(), code);
        QCOMPARE(mEmulator->frameCount(), 2 + frames);
        // The reads and commands themselves leave the link open.
        QVERIFY(linkOpen(*driver));
        mEmulator->clearFaults();
        QVERIFY(driver->endSession());
        QVERIFY(!linkOpen(*driver));
    }

    // An acknowledgement is one byte whatever it acknowledges: one that came twice, or
    // late, must not be taken for the acknowledgement of the next frame.
    void staleAcknowledgement_data()
    {
        QTest::addColumn<MLSFault>("spoilt");
        QTest::addColumn<int>("startFrames");
        MLSFault late = fault(MLSFault::Late, 0x0E, 1, 1);
        // One and a half waits: the first start try times out and a second start goes out, and the
        // late acknowledgement arrives after that one's.
        late.pauseMs = fastTimings().stdWaitMs * 3 / 2;
        // A duplicate costs no extra frame; the copy just waits in the socket.
        QTest::newRow("duplicate") << fault(MLSFault::Duplicate, 0x0E, 1, 1) << 1;
        QTest::newRow("late") << late << 2;
    }
    void staleAcknowledgement()
    {
        QFETCH(MLSFault, spoilt);
        QFETCH(int, startFrames);
        mEmulator->addFault(spoilt);
        // 86/0 is never answered, so the only byte there is the stale one.
        mEmulator->addFault(fault(MLSFault::Silence, 0x86, 0));
        auto driver = newDriver();
        QVERIFY(driver->startSession());
        QCOMPARE(mEmulator->frameCount(), startFrames);
        QVERIFY(staleAnswerWaiting(*driver));
        driver->resetBuffers();
        // shortWait makes a single try: code 2 proves the waiting stale byte was not taken as this
        // frame's acknowledgement.
        QVERIFY(!driver->sendFrame(0x86, 0, MScaleLSDriver::shortWait));
        QCOMPARE(driver->lastError(), 2);
        QCOMPARE(mEmulator->frameCount(), startFrames + 1);
    }

    // The same for whole answers: the identity sent twice must not be read as the address.
    void staleDataAnswer()
    {
        // Occurrence 1 copies only the identity answer, not the address answer.
        mEmulator->addFault(fault(MLSFault::Duplicate, 0x0E, 3, 1));
        auto driver = newDriver();
        QVERIFY(driver->startSession());
        QVERIFY(driver->readScaleInfo());
        QVERIFY(staleAnswerWaiting(*driver));
        QVERIFY(driver->readScaleAddress());
        // The address answer's values, not the identity copy's, are what gets stored.
        QCOMPARE(driver->reportedAddress(), QHostAddress(QStringLiteral("127.0.0.1")));
        QCOMPARE(driver->serialNumber(), QStringLiteral("20190417"));
        QVERIFY(driver->endSession());
    }

    // Answers to earlier frames that come while a request waits for its own are not its
    // answer, and cost it no try: the try goes on waiting for the rest of its time.
    void staleAnswersCostNoTry()
    {
        MLSDriverTimings timings = fastTimings();
        timings.answerWaitMs = 1000;
        const MLSDriverTimingsOverride longerWait(timings);
        // A copy of each of three acknowledgements, a fifth of the wait apart, then the
        // answer, late on every try but within its wait.
        for (int frame = 1; frame <= 3; ++frame) {
            MLSFault copy = fault(MLSFault::LateCopy, 0x86, 0, frame);
            // The copies arrive 200, 400 and 600 ms into the 1000 ms wait.
            copy.pauseMs = timings.answerWaitMs * frame / 5;
            mEmulator->addFault(copy);
        }
        // Count 3 delays each possible try of the status request by 800 ms.
        MLSFault late = fault(MLSFault::Late, 0x67, 0, 1, 3);
        late.pauseMs = timings.answerWaitMs * 4 / 5;
        mEmulator->addFault(late);
        auto driver = newDriver();
        QVERIFY(driver->startSession());
        for (int frame = 1; frame <= 3; ++frame) {
            driver->resetBuffers();
            QVERIFY(driver->sendFrame(0x86, 0, MScaleLSDriver::stdWait));
        }
        driver->resetBuffers();
        QVERIFY(driver->requestAnswer(0x67, 0));
        QCOMPARE(driver->lastError(), 0);
        // One 67/0 frame: the stale copies neither ended the wait nor cost a retry.
        QCOMPARE(mEmulator->commands().count(QStringLiteral("67/0")), 1);
        QVERIFY(driver->endSession());
    }

    void nullAddressSendsNothing_data()
    {
        QTest::addColumn<int>("linkMode");
        QTest::newRow("ethernet") << int(MScaleBaseDriver::linkEthernet);
        QTest::newRow("COM: no address check at the start, still nothing sent") << int(MScaleBaseDriver::linkCOM);
    }
    void nullAddressSendsNothing()
    {
        QFETCH(int, linkMode);
        // Built without setAddress, so the address is null.
        MScaleLSDriver driver;
        driver.setPort(mEmulator->port());
        driver.setLinkMode(linkMode);
        QVERIFY(!driver.testLink());
        // Code 4 comes before any frame, even in COM mode.
        QCOMPARE(driver.lastError(), 4);
        QCOMPARE(driver.lastErrorText(), QStringLiteral("Invalid IP Address"));
        // updateWeightInfo stops the same way and keeps code 4.
        QVERIFY(!driver.updateWeightInfo());
        QCOMPARE(driver.weightGrams(), 0);
        QCOMPARE(driver.lastError(), 4);
        QCOMPARE(mEmulator->frameCount(), 0);
    }

    // The session start is a frame: 10, "Error send data". Each try's own report ends it and
    // leaves nothing on its way to wait for, so a second link test (1C's Open after the
    // device test) ends as quickly.
    void nothingListening_data() { addLinkCallRows(); }
    void nothingListening()
    {
        QFETCH(bool, straight);
        // Each row of addLinkCallRows sets straight for the UDP call override.
        const MAclasUdpCallsOverride calls(MAclasUdpCalls {straight});
        // Long enough that a loaded machine ends each call well within one wait, where a quiet
        // time after the reports would cost two.
        MLSDriverTimings timings = MLSDriverTimings::current();
        // The expected code is 10: the start frame is not acknowledged.
        timings.stdWaitMs = 2000;
        const MLSDriverTimingsOverride longer(timings);
        const quint16 port = udpPortNobodyListensOn();
        checkNobodyAnswersAtOnceTwice([&] { return newDriver(port); }, timings.stdWaitMs, 10);
    }

    // The scale's port goes unreachable within a session: every try ends at once, with the
    // code of a frame (10) or of a request's answer (11), never "No answer from scale".
    void scaleGoneWithinASession_data()
    {
        QTest::addColumn<bool>("request");
        QTest::addColumn<int>("code");
        QTest::newRow("frame") << false << 10;
        QTest::newRow("request") << true << 11;
    }
    void scaleGoneWithinASession()
    {
        QFETCH(bool, request);
        QFETCH(int, code);
        auto driver = newDriver();
        QVERIFY(driver->startSession());
        // Stopped after the start, so the scale's port is closed for the frame below.
        mEmulator->stop();
        driver->resetBuffers();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!(request ? driver->requestAnswer(0x67, 0) : driver->sendFrame(0x86, 0, MScaleLSDriver::stdWait)));
        QCOMPARE(driver->lastError(), code);
        // The failure comes at once, within one wait, rather than after three timed-out tries.
        QVERIFY(clock.elapsed() < MLSDriverTimings::current().stdWaitMs);
        // Only the start frame reached the emulator.
        QCOMPARE(mEmulator->frameCount(), 1);
    }

    void setAddressClosesTheLink()
    {
        auto driver = newDriver();
        QVERIFY(driver->startSession());
        QVERIFY(linkOpen(*driver));
        // Changing the address closes the open link and keeps the new address.
        driver->setAddress(QHostAddress(QStringLiteral("127.0.0.2")));
        QVERIFY(!linkOpen(*driver));
        QCOMPARE(driver->address(), QHostAddress(QStringLiteral("127.0.0.2")));
    }

    // --- weight and state -----------------------------------------------------------

    // The raw weight is a magnitude whose sign the weight text gives (from firmware 6 on the
    // text is not read and the raw number carries its own sign). It comes from the network,
    // so its most negative value must not reach an overflow.
    void weight_data()
    {
        QTest::addColumn<quint32>("firmware");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint32>("raw");
        QTest::addColumn<int>("grams");
        QTest::addColumn<int>("code");
        const qint32 lowest = std::numeric_limits<qint32>::min();
        // Grams are the raw magnitude with the text's sign: raw 1500 and text "1.500" give 1500.
        QTest::newRow("1.500") << 2670u << QByteArray("1.500") << 1500 << 1500 << 0;
        QTest::newRow("-1.500") << 2670u << QByteArray("-1.500") << 1500 << -1500 << 0;
        // The text rounds to zero, and zero carries no minus sign, so the grams stay positive.
        QTest::newRow("-0.0004: rounds to 0") << 2670u << QByteArray("-0.0004") << 1500 << 1500 << 0;
        // The raw number's own sign is dropped; the text's sign is used.
        QTest::newRow("raw -1500, text 1.500") << 2670u << QByteArray("1.500") << -1500 << 1500 << 0;
        // -2147483648 fits, since negating a magnitude of 2^31 stays within qint32.
        QTest::newRow("raw 0x80000000, text -1") << 2670u << QByteArray("-1") << lowest << lowest << 0;
        // +2^31 does not fit in an int, so the result is 0 with code 12.
        QTest::newRow("raw 0x80000000, text 1: no int") << 2670u << QByteArray("1") << lowest << 0 << 12;
        // From firmware 6 the raw number is taken as it is, sign included.
        QTest::newRow("firmware 6, raw -1500") << 6001u << QByteArray("1.500") << -1500 << -1500 << 0;
        QTest::newRow("firmware 6, raw 0x80000000") << 6001u << QByteArray("1.500") << lowest << lowest << 0;
    }
    void weight()
    {
        QFETCH(quint32, firmware);
        QFETCH(QByteArray, text);
        QFETCH(qint32, raw);
        QFETCH(int, grams);
        QFETCH(int, code);
        MLSScaleState state = mEmulator->state();
        state.firmwareNumber = firmware;
        state.weightText = text;
        state.weightRaw = raw;
        mEmulator->setState(state);
        auto driver = newDriver();
        // One session for updateWeightInfo, then weightGrams runs another one, which is why the
        // frames double below.
        QVERIFY(driver->updateWeightInfo());
        QCOMPARE(driver->lastError(), 0);
        QCOMPARE(mEmulator->commands(), weightFrames);
        QCOMPARE(driver->weightInfo()->weightRaw, raw);
        QCOMPARE(driver->weightGrams(), grams);
        // weightGrams sets its own code: 12 when the value does not fit.
        QCOMPARE(driver->lastError(), code);
        QCOMPARE(mEmulator->commands(), weightFrames + weightFrames);
        QVERIFY(!linkOpen(*driver));
    }

    void weightFails()
    {
        // Refusal code 2 gives 31; it stays in place for both calls.
        mEmulator->addFault(refusal(0x67, 0, 2));
        auto driver = newDriver();
        QVERIFY(!driver->updateWeightInfo());
        QCOMPARE(driver->lastError(), 31);
        // The session stops at the refused status request: no events and no 0E/2.
        QCOMPARE(mEmulator->commands(), (QStringList {"0E/1", "0E/3", "67/0"}));
        QVERIFY(!linkOpen(*driver));
        // weightGrams fails as well and returns 0.
        QCOMPARE(driver->weightGrams(), 0);
    }

    void checkScaleState_data()
    {
        QTest::addColumn<int>("digit");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("key");
        QTest::newRow("nothing asked") << -1 << 0 << -1;
        // Value 2 at digit 23 asks for key 15, and value 2 at digit 26 for key 51; every other
        // digit or value asks for nothing.
        QTest::newRow("digit 23 is 2: key 15") << 23 << 2 << 15;
        QTest::newRow("digit 26 is 2: key 51") << 26 << 2 << 51;
        QTest::newRow("digit 23 is 1") << 23 << 1 << -1;
        QTest::newRow("digit 26 is 3") << 26 << 3 << -1;
        QTest::newRow("digit 22 is 2") << 22 << 2 << -1;
    }
    void checkScaleState()
    {
        QFETCH(int, digit);
        QFETCH(int, value);
        QFETCH(int, key);
        if (digit >= 0)
            setStatusDigit(digit, value);
        auto driver = newDriver();
        QVERIFY(driver->checkScaleState());
        QCOMPARE(driver->lastError(), 0);
        // The check, then a session of its own for the key the status asks for.
        const QStringList commands = mEmulator->commands();
        // The full check comes first; any key press follows in a session of its own.
        QCOMPARE(commands.mid(0, fullCheckFrames().size()), fullCheckFrames());
        // At most one 86/0, and only when a key is asked for.
        QCOMPARE(commands.count(QStringLiteral("86/0")), key < 0 ? 0 : 1);
        if (key >= 0) {
            QCOMPARE(mEmulator->remoteKeys().size(), 1);
            QCOMPARE(mEmulator->remoteKeys().at(0).key, key);
        }
    }

    // A key that fails makes the state unsound, whichever key it is; the other key is still
    // pressed, and the failure keeps its own code.
    void checkScaleStateKeyFails_data()
    {
        QTest::addColumn<int>("failingKey");
        QTest::addColumn<int>("pressedKey");
        // Occurrence 1 is key 15's frame and occurrence 2 is key 51's, since key 15 goes first.
        QTest::newRow("key 15 refused, key 51 goes through") << 1 << 51;
        QTest::newRow("key 15 goes through, key 51 refused") << 2 << 15;
    }
    void checkScaleStateKeyFails()
    {
        QFETCH(int, failingKey);
        QFETCH(int, pressedKey);
        setStatusDigit(23, 2);
        setStatusDigit(26, 2);
        mEmulator->addFault(refusal(0x86, 0, 3, -1, failingKey));
        auto driver = newDriver();
        // Both keys are sent even though one fails, and the refusal's code 32 (refusal 3) is kept.
        QVERIFY(!driver->checkScaleState());
        QCOMPARE(driver->lastError(), 32);
        QCOMPARE(mEmulator->commands().count(QStringLiteral("86/0")), 2);
        QCOMPARE(mEmulator->remoteKeys().size(), 1);
        QCOMPARE(mEmulator->remoteKeys().at(0).key, pressedKey);
    }

    void checkScaleStateFails()
    {
        // A refused start gives 31, the same as refusal code 2 anywhere else.
        mEmulator->addFault(refusal(0x0E, 1, 2));
        auto driver = newDriver();
        QVERIFY(!driver->checkScaleState());
        QCOMPARE(driver->lastError(), 31);
    }

    // --- the driver itself ----------------------------------------------------------

    void fixedAnswers()
    {
        MScaleLSDriver driver;
        // Unlike the base driver, this driver loads and reports its fixed version, date, path,
        // codec and port 5001.
        QVERIFY(driver.loadDriver());
        QCOMPARE(QString::fromLatin1(driver.metaObject()->className()), QStringLiteral("MScaleLSDriver"));
        QCOMPARE(driver.driverVersion(), QStringLiteral("1.1.0.1"));
        QCOMPARE(driver.driverDate(), QDateTime(QDate(2026, 10, 19), QTime(0, 0)));
        QCOMPARE(driver.driverPath(), MPathWorks::appDir().absolutePath());
        QCOMPARE(QString::fromLatin1(driver.textCodec()->name()), QStringLiteral("windows-1251"));
        QCOMPARE(driver.port(), 5001);
        QCOMPARE(driver.linkMode(), int(MScaleBaseDriver::linkEthernet));
        QVERIFY(driver.address().isNull());
        QVERIFY(driver.driverFlag1());
        QVERIFY(driver.driverFlag2());
        QVERIFY(driver.reservedOperation1());
        QVERIFY(driver.reservedOperation2());
        QCOMPARE(driver.lastError(), 0);
        QCOMPARE(driver.lastErrorText(), QStringLiteral("No error"));
        driver.setScaleLogin(QStringLiteral("login"));
        driver.setScalePassword(QStringLiteral("secret"));
        QCOMPARE(driver.scaleLogin(), QStringLiteral("login"));
        QCOMPARE(driver.scalePassword(), QStringLiteral("secret"));
        // Any link mode is stored, 0 included.
        driver.setLinkMode(0);
        QCOMPARE(driver.linkMode(), 0);
        // Before any check the serial is eight zeros.
        QVERIFY(driver.serialNumber() == QStringLiteral("00000000"));
        const QMetaObject& meta = MScaleLSDriver::staticMetaObject;
        // These enumerations are registered on MScaleLSDriver itself, and longWait has the value
        // 2.
        QCOMPARE(meta.enumerator(meta.indexOfEnumerator("MFontTypes")).keyToValue("font12l24"), 9);
        QCOMPARE(meta.enumerator(meta.indexOfEnumerator("MLabelTypes")).keyToValue("labelD1"), 7);
        QCOMPARE(meta.enumerator(meta.indexOfEnumerator("MSendDataOperations")).keyToValue("longWait"), 2);
        // None of the calls above sends a frame.
        QCOMPARE(mEmulator->frameCount(), 0);
    }

    void readUploadFile_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<int>("maxSize");
        QTest::addColumn<int>("minSize");
        QTest::addColumn<int>("code");
        // The bounds are inclusive: 3 bytes pass with a maximum of 3 and a minimum of 3.
        QTest::newRow("read") << QByteArray("abc") << 3 << 3 << 0;
        // A null QByteArray writes no file at all, which gives 5; an empty one writes an empty
        // file, which gives 6.
        QTest::newRow("missing") << QByteArray() << 10 << 0 << 5;
        QTest::newRow("empty") << QByteArray("") << 10 << 0 << 6;
        // Too large and too small both give 6, and no data comes back.
        QTest::newRow("too large") << QByteArray("abcd") << 3 << 0 << 6;
        QTest::newRow("too small") << QByteArray("ab") << 10 << 3 << 6;
    }
    void readUploadFile()
    {
        QFETCH(QByteArray, contents);
        QFETCH(int, maxSize);
        QFETCH(int, minSize);
        QFETCH(int, code);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("upload.bin"));
        // isNull, not isEmpty, separates a missing file from an empty one.
        if (!contents.isNull())
            QVERIFY(writeFile(path, contents));
        MScaleLSDriver driver;
        const QByteArray read = driver.readUploadFile(path, maxSize, minSize);
        QCOMPARE(read, code == 0 ? contents : QByteArray());
        QCOMPARE(driver.lastError(), code);
    }

    void readUploadFileUnopenable()
    {
        // A folder exists but opens as no file, whoever runs the test.
        QTemporaryDir dir;
        MScaleLSDriver driver;
        // A folder path exists but cannot be read as a file, so it gives 7 rather than 5.
        QVERIFY(driver.readUploadFile(dir.path(), 10, 0).isEmpty());
        QCOMPARE(driver.lastError(), 7);
    }

    void settingsFile_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("debug off") << false;
        QTest::newRow("debug on") << true;
    }
    void settingsFile()
    {
        QFETCH(bool, enabled);
        const QString iniPath = MFilesWorks::driverIniFile().absoluteFilePath();
        // EnableDebug in the [Common] section turns the trace on.
        if (enabled)
            QVERIFY(writeFile(iniPath, "[Common]\nEnableDebug=true\n"));
        auto driver = newDriver();
        // Read once, when the driver is built; other tests in this folder use the file too.
        QFile::remove(iniPath);

        // Refusal 6 with sub-code 2 makes the check fail at the status frame, so the refusal's
        // trace line appears.
        mEmulator->addFault(refusal(0x67, 0, 6, 2));
        MDebugCapture trace;
        QVERIFY(!driver->testLink());
        const QStringList lines = trace.lines();
        QCOMPARE(lines.contains(QStringLiteral("UDPModule: Try connecting to 127.0.0.1 ...")), enabled);
        // The trace shows the refusal's four bytes as they came.
        QCOMPARE(lines.contains(QStringLiteral("Frame 0x67/0 refused: 04 00 06 02")), enabled);
        if (!enabled)
            QCOMPARE(lines, QStringList());
    }

    void noDescriptorLeak()
    {
        // Two hundred link tests in a row; each one must complete its session and close its
        // socket.
        checkLinkTestsLeaveNoDescriptor(200, [this] { return newDriver(); });
        QCOMPARE(mEmulator->completedSessions(), 200);
    }
};

QTEST_GUILESS_MAIN(TestScaleLSDriver)
#include "tst_scalelsdriver.moc"
