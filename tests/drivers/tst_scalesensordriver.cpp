// The smart-scale driver against the emulated scale: every operation, every failure
// path with its error code, the connection left behind and the request numbers sent.
// The emulator checks each request byte for byte; a test fails on any violation.

#include "childprocess.h"
#include "scalesensordriver.h"
#include "sensordrivertimings.h"
#include "smartscaleemulator.h"
#include "tests/support/drivertesting.h"
#include "tests/support/loopback.h"
#include "tests/support/smartscaletesting.h"
#include "tests/support/testfiles.h"

#include "paths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QPoint>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <memory>

namespace {

using namespace K7SmartTesting;
using K7Test::loopbackDriver;
using K7Test::tcpPortNobodyListensOn;
using K7Test::temporaryTemplate;

// Fields that open the "data" object of every request. The expected raw requests below splice them
// in whole, and the emulator compares those byte for byte. Keys come out in alphabetical order,
// and each colon has a space on both sides.
const QByteArray defaultData =
    R"("application" : "K7 LS515/LS215 scale driver for 1C (Native).", "compile-date" : "19-10-2026", )"
    R"("version" : "1.0.1.23", "version-build" : 4632)";
// The "password" text the emulator expects from tareScale1 and tareScale2, which take no password.
// It is compared as a plain string.
const QString emptyMd5 = QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");

// Gives the same bytes for the same seed, so a failing row can be repeated exactly. Masking with
// 0x3f keeps each byte in 0..63, so gzip has repetition to shrink. For example, a draw of 200
// becomes 200 & 63 = 8.
QByteArray randomBytes(int aSize, quint32 aSeed)
{
    QRandomGenerator generator(aSeed);
    // Leaving the bytes uninitialized is harmless because the loop below writes every one of them.
    QByteArray bytes(aSize, Qt::Uninitialized);
    for (int i = 0; i < aSize; ++i)
        bytes[i] = char(generator.bounded(256) & 0x3f);  // some redundancy for gzip
    return bytes;
}

// The path of the file written; empty when it could not be.
QString writeFile(const QTemporaryDir& aDir, const QString& aName, const QByteArray& aData)
{
    // The name is joined to the temporary folder, so the file is removed along with that folder
    // when the QTemporaryDir goes out of scope.
    const QString path = aDir.filePath(aName);
    return K7Test::writeFile(path, aData) ? path : QString();
}

// Inclusive at both ends: range(1, 3) gives {1, 2, 3}, and a first value above the last gives an
// empty list. It is compared against the request numbers the emulator recorded.
QList<qint64> range(qint64 aFirst, qint64 aLast)
{
    QList<qint64> ids;
    for (qint64 id = aFirst; id <= aLast; ++id)
        ids.append(id);
    return ids;
}

} // namespace

// Each test gets a fresh emulator in init() and builds its own drivers against it. After each
// test, cleanup() checks that the emulator saw no malformed request. The fast timings stay
// installed for the whole run, unless a test nests its own override.
class TestScaleSensorDriver : public QObject
{
    Q_OBJECT
private:
    // Installed once in initTestCase, so retries and waits stay short in every test. A test that
    // needs a different deadline or cap creates a local override that lives only until that test
    // returns.
    std::unique_ptr<MSensorDriverTimingsOverride> mTimings;
    std::unique_ptr<MSmartScaleEmulator> mEmulator;
    // When true, cleanup() skips the violation check. init() sets it back to false before each
    // test.
    bool mExpectViolations = false;

    // Each call makes an independent driver with its own request counter. severalConnectionsAtOnce
    // shows two drivers both starting at 1.
    std::unique_ptr<MScaleSensorDriver> newDriver() { return loopbackDriver<MScaleSensorDriver>(mEmulator->port()); }

    // Waits up to 5000 ms for the emulator's count of open connections to reach zero. Tests call
    // it after operations that are expected to close their socket, including failed ones.
    bool connectionsClosed() { return mEmulator->waitForLiveConnections(0, 5000); }

    // Items are numbered from 1, with prices of 10.25 + index and add codes from 1000 upward. So
    // goodsItems(3) gives a third item priced at 12.25, which uploadGoodsSendsTheCatalogueInOrder
    // reads back.
    static QList<MLabelData> goodsItems(int aCount)
    {
        QList<MLabelData> goods;
        for (int i = 0; i < aCount; ++i) {
            MLabelData item;
            item.number = i + 1;
            item.name = QStringLiteral("Item %1").arg(i + 1);
            item.addCode = 1000 + i;
            item.price = 10.25 + i;
            goods.append(item);
        }
        return goods;
    }

private slots:
    // Runs once before every test. The application name and version are set before any driver
    // exists.
    void initTestCase()
    {
        QCoreApplication::setApplicationName(applicationName());
        QCoreApplication::setApplicationVersion(applicationVersion());
        mTimings = std::make_unique<MSensorDriverTimingsOverride>(fastTimings());
    }

    void init()
    {
        // The driver's INI file lies beside this program; each test starts without one.
        QFile::remove(MFilesWorks::sensorDriverIniFile().absoluteFilePath());
        // A new emulator per test resets its connection count, request log, state, faults and
        // stored catalogue.
        mEmulator = startEmulator();
        QVERIFY(mEmulator);
        K7Test::echoWhenAsked(*mEmulator);
        mExpectViolations = false;
    }

    // Checks for protocol violations before destroying the emulator, because its recorded
    // violations are lost with it.
    void cleanup()
    {
        if (!mExpectViolations)
            QCOMPARE(mEmulator->violations(), QStringList());
        mEmulator.reset();
    }

    // --- link ---------------------------------------------------------------------

    void testLinkReadsTheState()
    {
        // A successful link test sends "Link" then "GetState" with numbers 1 and 2. It then
        // exposes the state's fields: versions formatted with three decimals, the firmware date,
        // serial numbers, weight, tare and stability.
        auto driver = newDriver();
        QVERIFY(driver->loadDriver());
        QVERIFY(driver->testLink());
        QCOMPARE(driver->lastError(), 0);
        QCOMPARE(mEmulator->commands(), (QStringList{"Link", "GetState"}));
        QCOMPARE(mEmulator->ids(), range(1, 2));
        // Fixes the exact layout of a request whose data holds only the default fields, down to
        // the spaces.
        QCOMPARE(mEmulator->requests().at(1).raw,
                 QByteArray(R"({ "command" : "GetState", "data" : { )" + defaultData + R"( }, "id" : 2 })"));
        QCOMPARE(driver->model(), QStringLiteral("LS515-12-34 rev 2.1"));
        QCOMPARE(driver->firmwareVersion().toString(), QStringLiteral("2.017"));
        QCOMPARE(driver->scaleVersion().toString(), QStringLiteral("3.005"));
        QCOMPARE(driver->firmwareDate(), QDate(2026, 3, 5));
        QCOMPARE(driver->serialNumber(), QStringLiteral("SN-000154"));
        QCOMPARE(driver->serialNumberExt(), QStringLiteral("EXT-42"));
        QCOMPARE(driver->stateData().value(QStringLiteral("scale-model")).toString(), driver->model());
        QCOMPARE(driver->weightInfo()->netWeight, 1.234);
        QCOMPARE(driver->weightInfo()->tare, 0.1);
        QVERIFY(driver->weightInfo()->stable);
        // The connection stays open after a successful link test.
        QCOMPARE(mEmulator->liveConnections(), 1);
        // The link mode reads 1 and stays 1 after setLinkMode(0), so the setter has no effect
        // here.
        QCOMPARE(driver->linkMode(), 1);
        driver->setLinkMode(0);
        QCOMPARE(driver->linkMode(), 1);
    }

    // Each link test opens a new connection, giving two in total. The request numbers still
    // continue from 3 rather than restarting.
    void secondTestLinkReconnectsAndNumbersGoOn()
    {
        auto driver = newDriver();
        QVERIFY(driver->testLink());
        QVERIFY(driver->testLink());
        QCOMPARE(mEmulator->commands(), (QStringList{"Link", "GetState", "Link", "GetState"}));
        QCOMPARE(mEmulator->ids(), range(1, 4));
        QCOMPARE(mEmulator->connectionCount(), 2);
        // Afterwards only one connection may stay open, so the earlier one must end when the new
        // one replaces it.
        QVERIFY(mEmulator->waitForLiveConnections(1, 5000));
    }

    // Two drivers connect at once, then the first runs a one-shot command.
    void severalConnectionsAtOnce()
    {
        auto first = newDriver();
        auto second = newDriver();
        QVERIFY(first->testLink());
        QVERIFY(second->testLink());  // the first connection is still open
        QCOMPARE(mEmulator->liveConnections(), 2);
        QVERIFY(first->clearGoodsAndGroups());
        QList<int> connections;
        for (const MSmartRequestRecord& request : mEmulator->requests())
            connections.append(request.connection);
        // Connection 1 carries the first driver's Link and GetState, and connection 2 the second
        // driver's. clearGoodsAndGroups opens connection 3 and sends Link, GetState and the
        // command there.
        QCOMPARE(connections, (QList<int>{1, 1, 2, 2, 3, 3, 3}));
        // Each driver numbers its own requests.
        QCOMPARE(mEmulator->ids(), (QList<qint64>{1, 2, 1, 2, 3, 4, 5}));
    }

    // The scale type starts as NoScale and becomes RPI after the default state. It stays RPI when
    // the model text "LS515" is given alone.
    void stateWithoutWeightOrDate()
    {
        // The kind of scale is not part of the driver's interface; only a subclass sees it.
        struct MScaleTypeProbe : MScaleSensorDriver
        {
            // Reads the protected member directly; the probe adds no data, so loopbackDriver
            // builds it like the base class.
            int scaleType() const { return mScaleType; }
        };
        auto driver = loopbackDriver<MScaleTypeProbe>(mEmulator->port());
        QCOMPARE(driver->scaleType(), int(MScaleBaseDriver::NoScale));
        QVERIFY(driver->testLink());
        QCOMPARE(driver->scaleType(), int(MScaleBaseDriver::RPI));
        // With a state holding only a model, the weight reads as 0 and the firmware date as null
        // instead of failing the link.
        mEmulator->setState(QVariantMap{{QStringLiteral("scale-model"), QStringLiteral("LS515")}});
        QVERIFY(driver->testLink());
        QCOMPARE(driver->scaleType(), int(MScaleBaseDriver::RPI));  // no pattern matches: kept
        QCOMPARE(driver->weightInfo()->netWeight, 0.0);
        QVERIFY(driver->firmwareDate().isNull());
        QCOMPARE(driver->model(), QStringLiteral("LS515"));
    }

    // Kilograms become grams by multiplying by 1000 and truncating toward zero. So -0.0015 kg is
    // -1.5, which becomes -1, and 0.0009 kg is 0.9, which becomes 0. 1e12 kg would be 1e15 grams,
    // which is clamped to INT_MAX.
    void weightGrams_data()
    {
        QTest::addColumn<double>("weight");
        QTest::addColumn<int>("grams");
        QTest::newRow("-0.0015 kg truncates toward zero") << -0.0015 << -1;
        QTest::newRow("2.5 kg") << 2.5 << 2500;
        QTest::newRow("0.0009 kg") << 0.0009 << 0;
        QTest::newRow("beyond int") << 1e12 << std::numeric_limits<int>::max();
    }

    // weightGrams is called without an earlier testLink, so it reaches the scale on its own to
    // read the weight.
    void weightGrams()
    {
        QFETCH(double, weight);
        QFETCH(int, grams);
        mEmulator->setState(QVariantMap{{QStringLiteral("weight"), weight}});
        auto driver = newDriver();
        QCOMPARE(driver->weightGrams(), grams);
    }

    // With nothing listening, the weight reads 0 and the error code is 1, the same as a refused
    // connection.
    void weightGramsIsZeroWithoutScale()
    {
        auto driver = newDriver();
        driver->setPort(tcpPortNobodyListensOn());
        QCOMPARE(driver->weightGrams(), 0);
        QCOMPARE(driver->lastError(), 1);
    }

    // None of these strings parses as an IP address, so each gives a null QHostAddress. A host
    // name is not resolved.
    void noAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("empty") << "";
        QTest::newRow("host name") << "scale.local";
        QTest::newRow("malformed") << "127.0.0.300";
    }

    // The address is rejected before any socket opens: error 4, with no connection on the
    // emulator. A following command fails the same way.
    void noAddress()
    {
        QFETCH(QString, address);
        auto driver = newDriver();
        driver->setAddress(QHostAddress(address));
        QVERIFY(!driver->testLink());
        QCOMPARE(driver->lastError(), 4);
        QCOMPARE(driver->lastErrorText(), QStringLiteral("Invalid IP Address"));
        QVERIFY(!driver->clearGoodsAndGroups());
        QCOMPARE(driver->lastError(), 4);
        QCOMPARE(mEmulator->connectionCount(), 0);
    }

    // Error 1 reads "No connect". Because no request went out, the later successful link still
    // numbers its requests from 1. The earlier error code is cleared.
    void refusedPort()
    {
        auto driver = newDriver();
        driver->setPort(tcpPortNobodyListensOn());
        QVERIFY(!driver->testLink());
        QCOMPARE(driver->lastError(), 1);
        QCOMPARE(driver->lastErrorText(), QStringLiteral("No connect"));
        QCOMPARE(mEmulator->connectionCount(), 0);
        // A later successful link clears the code.
        driver->setPort(mEmulator->port());
        QVERIFY(driver->testLink());
        QCOMPARE(driver->lastError(), 0);
        QCOMPARE(mEmulator->ids(), range(1, 2));
    }

    // Ports 0, -1 and 65536 are outside 1..65535. For the last row, an emulator on port 40000
    // gives 105536. Cut to 16 bits that would be 40000 again, so reaching no connection proves the
    // value is rejected rather than truncated.
    void portOutOfRange_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("port");
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("-1") << 0 << -1;
        QTest::newRow("65536") << 0 << 65536;
        // Cut to 16 bits this would reach the emulator.
        QTest::newRow("65536 + emulator port") << 65536 << 0;
    }

    void portOutOfRange()
    {
        QFETCH(int, offset);
        QFETCH(int, port);
        auto driver = newDriver();
        // A nonzero offset is added to the emulator's port; otherwise the row's port is used
        // unchanged.
        driver->setPort(offset ? offset + mEmulator->port() : port);
        QVERIFY(!driver->testLink());
        QCOMPARE(driver->lastError(), 1);
        QCOMPARE(mEmulator->connectionCount(), 0);
    }

    // The scale never sends its greeting. The driver fails with error 2 after as many connections
    // as the production connectAttempts value, without sending any command, and closes them all.
    void noGreeting()
    {
        mEmulator->setGreeting(MSmartScaleEmulator::NoGreeting);
        auto driver = newDriver();
        QVERIFY(!driver->testLink());
        QCOMPARE(driver->lastError(), 2);
        QCOMPARE(mEmulator->connectionCount(), MSensorDriverTimings::production().connectAttempts);
        QVERIFY(mEmulator->commands().isEmpty());
        QVERIFY(connectionsClosed());
    }

    // The first three connections get no greeting and the fourth does. The link succeeds on
    // connection 4, and the numbers still start at 1 because the silent attempts sent nothing.
    void greetingOnTheLastTry()
    {
        mEmulator->setGreeting(MSmartScaleEmulator::NoGreeting, 3);
        auto driver = newDriver();
        QVERIFY(driver->testLink());
        QCOMPARE(mEmulator->connectionCount(), 4);
        QCOMPARE(mEmulator->ids(), range(1, 2));
    }

    // A greeting carrying a wrong id or unreadable bytes ends with error 12 after one connection.
    void wrongGreeting_data()
    {
        QTest::addColumn<int>("greeting");
        QTest::newRow("id 2") << int(MSmartScaleEmulator::WrongIdGreeting);
        QTest::newRow("garbage") << int(MSmartScaleEmulator::GarbageGreeting);
    }

    void wrongGreeting()
    {
        QFETCH(int, greeting);
        mEmulator->setGreeting(MSmartScaleEmulator::GreetingKind(greeting));
        auto driver = newDriver();
        QVERIFY(!driver->testLink());
        QCOMPARE(driver->lastError(), 12);
        QCOMPARE(mEmulator->connectionCount(), 1);  // a greeting is not retried
        QVERIFY(mEmulator->commands().isEmpty());
        QVERIFY(connectionsClosed());
    }

    // An answer that arrives but is wrong gives 12, and no answer at all gives 2. A whole answer
    // 100 ms late is accepted. An answer split into two pieces 100 ms apart ends in 12, while the
    // same split at 10 ms is read whole.
    void refusedLinkOrState_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("pauseMs");
        QTest::newRow("Link refused") << "Link" << int(MSmartFault::Refuse) << 12 << 0;
        QTest::newRow("Link garbage") << "Link" << int(MSmartFault::Garbage) << 12 << 0;
        QTest::newRow("Link partial JSON") << "Link" << int(MSmartFault::PartialJson) << 12 << 0;
        QTest::newRow("Link wrong id") << "Link" << int(MSmartFault::WrongId) << 12 << 0;
        QTest::newRow("Link code 1") << "Link" << int(MSmartFault::WrongCode) << 12 << 0;
        QTest::newRow("Link silence") << "Link" << int(MSmartFault::Silence) << 2 << 0;
        QTest::newRow("Link dropped") << "Link" << int(MSmartFault::Drop) << 2 << 0;
        QTest::newRow("GetState refused") << "GetState" << int(MSmartFault::Refuse) << 12 << 0;
        QTest::newRow("GetState silence") << "GetState" << int(MSmartFault::Silence) << 2 << 0;
        QTest::newRow("GetState split 100 ms") << "GetState" << int(MSmartFault::Split) << 12 << 100;
        QTest::newRow("GetState delayed 100 ms") << "GetState" << int(MSmartFault::Delay) << 0 << 100;
        QTest::newRow("GetState split 10 ms") << "GetState" << int(MSmartFault::Split) << 0 << 10;
        QTest::newRow("Link split 10 ms") << "Link" << int(MSmartFault::Split) << 0 << 10;
    }

    // The row's pause goes into the fault; for the split and delay kinds it is the wait the
    // emulator inserts.
    void refusedLinkOrState()
    {
        QFETCH(QString, command);
        QFETCH(int, kind);
        QFETCH(int, error);
        QFETCH(int, pauseMs);
        MSmartFault fault;
        fault.kind = MSmartFault::Kind(kind);
        fault.command = command;
        fault.pauseMs = pauseMs;
        mEmulator->addFault(fault);
        auto driver = newDriver();
        // testLink reports success exactly when the expected error is 0.
        QCOMPARE(driver->testLink(), error == 0);
        QCOMPARE(driver->lastError(), error);
        QCOMPARE(mEmulator->connectionCount(), 1);
        if (error) {
            QVERIFY(connectionsClosed());
            // A refused or missing answer does not advance the request number.
            QCOMPARE(driver->nextId(), command == QLatin1String("Link") ? 1 : 2);
        } else {
            QCOMPARE(driver->nextId(), 3);
        }
    }

    // --- bounded reading ----------------------------------------------------------

    void tricklingAnswerIsCutOff()
    {
        MSensorDriverTimings timings = fastTimings();
        timings.answerDeadlineMs = 300;
        // This override is active only until the test returns, on top of the fast timings from
        // initTestCase.
        MSensorDriverTimingsOverride override(timings);
        MSmartFault fault;
        fault.kind = MSmartFault::Trickle;
        fault.command = QStringLiteral("GetState");
        fault.pauseMs = 5;
        mEmulator->addFault(fault);
        auto driver = newDriver();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!driver->testLink());
        QCOMPARE(driver->lastError(), 12);
        // Without the deadline this call would never return; the bound is loose on purpose.
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(connectionsClosed());
    }

    void largeAnswerIsReadWhole()
    {
        // A megabyte of text full of braces, brackets and escaped quotes arrives in many
        // pieces; only the close of the outer object ends the answer.
        QString text;
        // Each step adds 10 characters, so the loop stops at 104858 steps, or 1048580 characters.
        // The Cyrillic letter takes two bytes in UTF-8, so the answer runs well past a mebibyte.
        while (text.size() < 1024 * 1024)
            text += QStringLiteral("}{\"] [\\ Ж ");
        // The braces, brackets, quotes and backslashes sit inside a JSON string. Only the closing
        // brace of the outer object may end the read.
        mEmulator->setState(QVariantMap{{QStringLiteral("scale-serial-number-ext"), text},
                                        {QStringLiteral("scale-model"), QStringLiteral("K7-QMS")}});
        // The emulator takes its time to write a megabyte (longer on a busy machine or
        // under qemu); the waits end as soon as the first bytes come.
        MSensorDriverTimings timings = fastTimings();
        // Longer waits are needed for the second reply and the whole answer, since the emulator
        // may need seconds to write this much.
        timings.secondReplyWaitMs = 15000;
        timings.answerDeadlineMs = 30000;
        MSensorDriverTimingsOverride override(timings);
        auto driver = newDriver();
        QVERIFY(driver->testLink());
        QCOMPARE(driver->serialNumberExt(), text);
        QCOMPARE(driver->model(), QStringLiteral("K7-QMS"));
    }

    // The GetState answer keeps coming, and the 256 KiB cap (262144 bytes) stops it with error 12.
    // The 20-second deadline is set long, so it is not what ends the read.
    void floodingAnswerIsCapped()
    {
        MSensorDriverTimings timings = fastTimings();
        timings.answerByteCap = 256 * 1024;
        timings.answerDeadlineMs = 20000;
        MSensorDriverTimingsOverride override(timings);
        MSmartFault fault;
        fault.kind = MSmartFault::Flood;
        fault.command = QStringLiteral("GetState");
        mEmulator->addFault(fault);
        auto driver = newDriver();
        QVERIFY(!driver->testLink());
        QCOMPARE(driver->lastError(), 12);
        QVERIFY(connectionsClosed());
    }

    // --- one-shot commands --------------------------------------------------------

    void commands_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QVariantMap>("params");
        QTest::newRow("clear") << 0 << "ClearGoodsAndGroups" << QVariantMap();
        QTest::newRow("reset printer") << 1 << "ResetPrinter" << QVariantMap();
        // The date 2026-03-05 at 07:08:09 is expected as "05-03-2026" and "07:08:09", day first.
        QTest::newRow("set date and time") << 2 << "SetDateTime"
                                           << QVariantMap{{"date", "05-03-2026"}, {"time", "07:08:09"}};
        QTest::newRow("reboot") << 3 << "RebootScale"
                                << QVariantMap{{"crypted-password", true}, {"password", "9098b617171e5464c43a69093fed6963"}};
        QTest::newRow("tare 1 sends the empty password")
            << 4 << "TareWeight" << QVariantMap{{"crypted-password", true}, {"password", emptyMd5}};
        QTest::newRow("tare with password")
            << 5 << "TareWeight" << QVariantMap{{"crypted-password", true}, {"password", "9098b617171e5464c43a69093fed6963"}};
        QTest::newRow("tare 2") << 6 << "TareWeight" << QVariantMap{{"crypted-password", true}, {"password", emptyMd5}};
        QTest::newRow("tareWeight2") << 7 << "TareWeight"
                                     << QVariantMap{{"crypted-password", true}, {"password", "9098b617171e5464c43a69093fed6963"}};
    }

    // Each one-shot command links, reads the state, sends its command as request 3, and closes the
    // connection.
    void commands()
    {
        QFETCH(int, operation);
        QFETCH(QString, command);
        QFETCH(QVariantMap, params);
        auto driver = newDriver();
        bool result = false;
        switch (operation) {
        case 0: result = driver->clearGoodsAndGroups(); break;
        case 1: result = driver->resetPrinter(); break;
        case 2: result = driver->setDateTime(QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9))); break;
        case 3: result = driver->sendRebootCommand(QStringLiteral("abc")); break;
        case 4: result = driver->tareScale1(); break;
        case 5: result = driver->tareWeight(QStringLiteral("abc")); break;
        case 6: result = driver->tareScale2(); break;
        case 7: result = driver->tareWeight2(QStringLiteral("abc")); break;
        }
        QVERIFY(result);
        QCOMPARE(driver->lastError(), 0);
        QCOMPARE(mEmulator->commands(), (QStringList{"Link", "GetState", command}));
        QCOMPARE(mEmulator->ids(), range(1, 3));
        QCOMPARE(mEmulator->requests().at(2).params, params);
        QVERIFY(connectionsClosed());  // a one-shot command closes its connection
    }

    // The emulator checks the password itself. "123" is accepted, and "124" is refused with error
    // 45, whose text reads "Bad password".
    void rebootPasswordCheckedByScale()
    {
        mEmulator->setPassword(QStringLiteral("123"));
        auto driver = newDriver();
        QVERIFY(driver->sendRebootCommand(QStringLiteral("123")));
        QVERIFY(!driver->sendRebootCommand(QStringLiteral("124")));
        QCOMPARE(driver->lastError(), 45);
        QCOMPARE(driver->lastErrorText(), QStringLiteral("Bad password"));
        QVERIFY(connectionsClosed());
    }

    // Error 45 is reported only when the refusal text contains "Bad password" with that exact
    // capitalization, even inside longer text. Lowercase, empty text or other codes give 12, and
    // no answer gives 2.
    void refusedCommand_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("error");
        QTest::newRow("Bad password") << int(MSmartFault::Refuse) << "Bad password" << 3 << 45;
        QTest::newRow("Bad password inside a text") << int(MSmartFault::Refuse) << "Error: Bad password given" << 3 << 45;
        QTest::newRow("bad password in lower case") << int(MSmartFault::Refuse) << "bad password" << 3 << 12;
        QTest::newRow("refusal without data") << int(MSmartFault::Refuse) << QString() << 3 << 12;
        QTest::newRow("refusal code 7") << int(MSmartFault::Refuse) << "Busy" << 7 << 12;
        QTest::newRow("Ok with code 1") << int(MSmartFault::WrongCode) << QString() << 1 << 12;
        QTest::newRow("garbage") << int(MSmartFault::Garbage) << QString() << 0 << 12;
        QTest::newRow("silence") << int(MSmartFault::Silence) << QString() << 0 << 2;
        QTest::newRow("dropped") << int(MSmartFault::Drop) << QString() << 0 << 2;
    }

    // Every row fails the SetDateTime request, which carries number 3.
    void refusedCommand()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(int, code);
        QFETCH(int, error);
        MSmartFault fault;
        fault.kind = MSmartFault::Kind(kind);
        fault.command = QStringLiteral("SetDateTime");
        fault.text = text;
        fault.code = code;
        mEmulator->addFault(fault);
        auto driver = newDriver();
        QVERIFY(!driver->setDateTime(QDateTime::currentDateTime()));
        QCOMPARE(driver->lastError(), error);
        // The refused or missing answer does not use up number 3, so the next request would reuse
        // it.
        QCOMPARE(driver->nextId(), 3);
        QVERIFY(connectionsClosed());
    }

    void writtenAnswers_data()
    {
        // Answers whose text is read from bytes that are not plain ASCII JSON: each must be
        // taken or refused as its UTF-8 text always was. (Single quotes stand for double ones.)
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("error");
        // Takes its argument by value, so each call works on a copy of the literal before
        // replacing the quotes.
        const auto json = [](QByteArray aText) { return aText.replace('\'', '"'); };
        // Left without its closing brace, so rows can append more fields or extra bytes after the
        // object.
        const QByteArray ok = json("{'id': {id}, 'response': 'Ok', 'response-code': 0");
        QTest::newRow("plain") << ok + '}' << 0;
        QTest::newRow("byte order mark before the object") << "\xef\xbb\xbf" + ok + '}' << 0;
        // The three-byte constructor keeps the zero byte, which a plain C-string literal would end
        // at.
        QTest::newRow("zero byte after the object") << ok + QByteArray("}\0{", 3) << 0;
        // A zero byte inside a string value ends the text there, so the JSON is cut short and
        // refused with 12.
        QTest::newRow("zero byte in a string ends the text") << ok + json(", 'data': {'x': 'a") + '\0' + json("b'}}") << 12;
        // Unicode escapes in both the key and the value must be decoded before the answer word is
        // matched.
        QTest::newRow("answer word as escapes") << json("{'id': {id}, 'r\\u0065sponse': '\\u004fk', 'response-code': 0}") << 0;
        // A byte that is invalid UTF-8 inside the answer word makes the answer unreadable.
        QTest::newRow("invalid UTF-8 in the answer word") << json("{'id': {id}, 'response': 'Ok\xff', 'response-code': 0}") << 12;
        // A Latin-1 byte in an unrelated data string does not spoil the answer.
        QTest::newRow("Latin-1 byte elsewhere") << ok + json(", 'data': {'x': 'caf\xe9'}}") << 0;
        QTest::newRow("cyrillic around a bad password")
            << json("{'id': {id}, 'response': 'Error', 'response-code': 3, "
                    "'data': {'response-ext': '\xd0\x9e\xd1\x88\xd0\xb8\xd0\xb1\xd0\xba\xd0\xb0: Bad password'}}")
            << 45;
        // A quoted id and a double with a zero fraction both match the number sent. A leading plus
        // sign is refused.
        QTest::newRow("id as a text") << json("{'id': '{id}', 'response': 'Ok', 'response-code': 0}") << 0;
        QTest::newRow("id with a plus") << json("{'id': +{id}, 'response': 'Ok', 'response-code': 0}") << 12;
        QTest::newRow("id as a double") << json("{'id': {id}.0, 'response': 'Ok', 'response-code': 0}") << 0;
        QTest::newRow("code -0") << json("{'id': {id}, 'response': 'Ok', 'response-code': -0}") << 0;
        // When the id key appears twice, the later value is the one compared.
        QTest::newRow("later id wins") << json("{'id': 999, 'response': 'Ok', 'response-code': 0, 'id': {id}}") << 0;
        QTest::newRow("cut unicode escape") << json("{'id': {id}, 'response': 'Ok\\u00'}") << 12;
        // A non-breaking space is not JSON whitespace, so the answer fails to parse.
        QTest::newRow("non-breaking space before a value")
            << json("{'id':\xc2\xa0{id}, 'response': 'Ok', 'response-code': 0}") << 12;
    }

    // The emulator writes the row's bytes as the whole answer to SetDateTime.
    void writtenAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, error);
        MSmartFault fault;
        fault.kind = MSmartFault::Written;
        fault.command = QStringLiteral("SetDateTime");
        fault.written = answer;
        mEmulator->addFault(fault);
        auto driver = newDriver();
        QCOMPARE(driver->setDateTime(QDateTime::currentDateTime()), error == 0);
        QCOMPARE(driver->lastError(), error);
        QVERIFY(connectionsClosed());
    }

    // These operations fail with error 44, "Unimplemented function", without opening a connection.
    // checkScaleState reports success, also without connecting.
    void unsupportedOperations()
    {
        auto driver = newDriver();
        QVERIFY(!driver->setRemoteMode(true));
        QCOMPARE(driver->lastError(), 44);
        QCOMPARE(driver->lastErrorText(), QStringLiteral("Unimplemented function"));
        QVERIFY(!driver->reservedOperation1());
        QVERIFY(!driver->reservedOperation2());
        QVERIFY(!driver->resetPrinterOff());
        QVERIFY(!driver->updateFirmware(QStringLiteral("x")));
        QVERIFY(!driver->sendFonts(QDir()));
        QVERIFY(!driver->sendFont(QStringLiteral("x"), 1));
        QCOMPARE(driver->lastError(), 44);
        QVERIFY(driver->checkScaleState());
        QCOMPARE(mEmulator->connectionCount(), 0);
        QCOMPARE(driver->driverVersion(), QStringLiteral("1.1.0.1"));
        QCOMPARE(driver->driverDate(), QDateTime(QDate(2026, 10, 19), QTime(0, 0)));
        QVERIFY(driver->driverFlag1() && driver->driverFlag2());
        // The class name comes from the driver's own meta-object, so the driver class must declare
        // Q_OBJECT.
        QCOMPARE(QByteArray(driver->metaObject()->className()), QByteArray("MScaleSensorDriver"));
    }

    // Setting an address closes an open connection, even when the address given is the same one.
    void setAddressClosesTheConnection()
    {
        auto driver = newDriver();
        QVERIFY(driver->testLink());
        QCOMPARE(mEmulator->liveConnections(), 1);
        driver->setAddress(QHostAddress(QStringLiteral("127.0.0.1")));
        QVERIFY(connectionsClosed());
    }

    // --- files --------------------------------------------------------------------

    void addFile_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("gzip");
        QTest::addColumn<QStringList>("commands");
        for (bool gzip : {true, false}) {
            const char* mode = gzip ? "gzip" : "plain";
            QTest::addRow("1 byte, %s", mode) << 1 << gzip << QStringList{"AddFile"};
            QTest::addRow("16384 bytes, %s", mode) << 16384 << gzip << QStringList{"AddFile"};
            QTest::addRow("16385 bytes, %s", mode) << 16385 << gzip << QStringList{"AddFile", "PartDataSended"};
            QTest::addRow("40000 bytes, %s", mode) << 40000 << gzip
                                                   << QStringList{"AddFile", "PartDataSended", "PartDataSended"};
        }
    }

    void addFile()
    {
        QFETCH(int, size);
        QFETCH(bool, gzip);
        QFETCH(QStringList, commands);
        QTemporaryDir dir(temporaryTemplate());
        // The seed is the size, so each row always sends the same content.
        const QByteArray content = randomBytes(size, quint32(size));
        const QString path = writeFile(dir, QStringLiteral("label.fmt"), content);
        QVERIFY(!path.isEmpty());
        {
            // The block destroys the QSettings, which writes the INI file before the driver is
            // created and reads the setting.
            QSettings settings(MFilesWorks::sensorDriverIniFile().absoluteFilePath(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("Common/UseGZip"), gzip);
        }
        auto driver = newDriver();
        QCOMPARE(driver->useGZip(), gzip);
        QSignalSpy progress(driver.get(), &MScaleSensorDriver::progressUpdated);
        const QString remote = QStringLiteral("/opt/K7Sensor/Data/Labels/label.fmt");
        QVERIFY(driver->addFile(path, remote));
        QCOMPARE(driver->lastError(), 0);
        // The requests begin with Link and GetState, followed by AddFile and one PartDataSended
        // per extra part.
        QCOMPARE(mEmulator->commands(), QStringList({"Link", "GetState"}) + commands);
        QCOMPARE(mEmulator->ids(), range(1, 2 + commands.size()));
        const MSmartFileRecord file = mEmulator->files().value(remote);
        QCOMPARE(file.data, content);
        QCOMPARE(file.compressed, gzip);
        QCOMPARE(file.parts, commands.size());
        // The emulator checks the MD5 only when the whole file went in one request.
        QCOMPARE(file.md5Checked, commands.size() == 1);
        // One progress signal goes out per extra part, carrying (parts sent so far, total parts).
        // For 40000 bytes that is (1, 3) then (2, 3).
        QCOMPARE(progress.size(), commands.size() - 1);
        for (int i = 0; i < progress.size(); ++i)
            QCOMPARE(progress.at(i), (QVariantList{i + 1, commands.size()}));
        QVERIFY(connectionsClosed());
    }

    void addFileGoldenBytes()
    {
        // The temporary QSettings is destroyed at the end of this statement, so the setting is on
        // disk before the driver reads it.
        QSettings(MFilesWorks::sensorDriverIniFile().absoluteFilePath(), QSettings::IniFormat)
            .setValue(QStringLiteral("Common/UseGZip"), false);
        QTemporaryDir dir(temporaryTemplate());
        const QString path = writeFile(dir, QStringLiteral("hello.txt"), "hello");
        auto driver = newDriver();
        QVERIFY(driver->addFile(path, QStringLiteral("/opt/K7Sensor/Data/Labels/hello.txt")));
        // The full raw AddFile request for the 5-byte file, with its base64 data, MD5 text, remote
        // name and compression flag, in alphabetical key order.
        QCOMPARE(mEmulator->requests().at(2).raw,
                 QByteArray(R"({ "command" : "AddFile", "data" : { "application" : "K7 LS515/LS215 scale driver for 1C (Native).", )"
                            R"("compile-date" : "19-10-2026", "file-data" : "aGVsbG8=", "file-md5" : "5d41402abc4b2a76b9719d911017c592", )"
                            R"("file-name" : "/opt/K7Sensor/Data/Labels/hello.txt", "use-compress" : false, "version" : "1.0.1.23", )"
                            R"("version-build" : 4632 }, "id" : 3 })"));
    }

    // init() removed the INI file, so this upload uses the driver's default, which the test
    // expects to be gzip. Its 20000 bytes go in two parts.
    void filePartIsGzipAsPythonReadsIt()
    {
        QTemporaryDir dir(temporaryTemplate());
        const QByteArray content = randomBytes(20000, 7);
        const QString path = writeFile(dir, QStringLiteral("p.png"), content);
        auto driver = newDriver();
        QVERIFY(driver->addFile(path, QStringLiteral("p.png")));
        const QList<MSmartRequestRecord> requests = mEmulator->requests();
        QCOMPARE(requests.size(), 4);
        QByteArray joined;
        for (int i = 2; i < 4; ++i) {
            // Each part is decoded on its own with base64 and gzip, so each part must be a
            // complete gzip stream.
            const K7Test::ChildResult python = K7Test::runPython(
                QStringLiteral("import sys,gzip,base64;"
                               "sys.stdout.buffer.write(gzip.decompress(base64.b64decode(sys.stdin.read())))"),
                {}, requests.at(i).params.value(QStringLiteral("file-data")).toString().toLatin1());
            QVERIFY2(python.succeeded(), python.standardError.constData());
            joined += python.standardOutput;
        }
        QCOMPARE(joined, content);
    }

    // The 40000-byte file normally needs three requests after Link and GetState, five in all. Part
    // errors give 10, not the 12 of one-shot commands, and silence gives 2.
    void filePartAnswers_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("occurrence");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("requests");
        // The next request number afterwards: a "MultiPart" answer is accepted, and counted,
        // before its part counters are compared.
        QTest::addColumn<int>("nextId");
        // An "Ok" answer to the first part ends the upload early as a success after three
        // requests.
        QTest::newRow("Ok to the first of three parts") << int(MSmartFault::FinishEarly) << "AddFile" << 1 << true << 0 << 3 << 4;
        QTest::newRow("MultiPart to the last part") << int(MSmartFault::MoreParts) << "PartDataSended" << 2 << true << 0 << 5 << 6;
        QTest::newRow("wrong part counters") << int(MSmartFault::WrongPartCounters) << "AddFile" << 1 << false << 10 << 3 << 4;
        QTest::newRow("refused part") << int(MSmartFault::Refuse) << "PartDataSended" << 1 << false << 10 << 4 << 4;
        QTest::newRow("garbage answer") << int(MSmartFault::Garbage) << "PartDataSended" << 1 << false << 10 << 4 << 4;
        // With a wrong id, nothing is counted, so the next number stays at 3. Wrong counters are
        // counted first and leave it at 4.
        QTest::newRow("wrong id") << int(MSmartFault::WrongId) << "AddFile" << 1 << false << 10 << 3 << 3;
        QTest::newRow("silence") << int(MSmartFault::Silence) << "PartDataSended" << 1 << false << 2 << 4 << 4;
        QTest::newRow("split 10 ms") << int(MSmartFault::Split) << "AddFile" << 1 << true << 0 << 5 << 6;
        QTest::newRow("wrong number of parts") << int(MSmartFault::WrongTotalParts) << "AddFile" << 1 << false << 10 << 3 << 4;
        QTest::newRow("MultiPart without data") << int(MSmartFault::NoData) << "AddFile" << 1 << false << 10 << 3 << 3;
        QTest::newRow("Ok without data") << int(MSmartFault::NoData) << "PartDataSended" << 2 << false << 10 << 5 << 5;
    }

    // The 10 ms pause matters only to the split row.
    void filePartAnswers()
    {
        QFETCH(int, kind);
        QFETCH(QString, command);
        QFETCH(int, occurrence);
        QFETCH(bool, result);
        QFETCH(int, error);
        QFETCH(int, requests);
        QFETCH(int, nextId);
        MSmartFault fault;
        fault.kind = MSmartFault::Kind(kind);
        fault.command = command;
        fault.occurrence = occurrence;
        fault.pauseMs = 10;
        mEmulator->addFault(fault);
        QTemporaryDir dir(temporaryTemplate());
        const QString path = writeFile(dir, QStringLiteral("three.bin"), randomBytes(40000, 3));
        auto driver = newDriver();
        QCOMPARE(driver->addFile(path, QStringLiteral("three.bin")), result);
        QCOMPARE(driver->lastError(), error);
        QCOMPARE(mEmulator->commands().size(), requests);
        QCOMPARE(driver->nextId(), nextId);
        QVERIFY(connectionsClosed());
    }

    // Each path gives no usable content: a missing file, an empty file, a folder, or a sysfs file
    // that reports more bytes than a read returns.
    void unusableLocalFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing") << "missing.bin";
        QTest::newRow("empty") << "empty.bin";
        QTest::newRow("folder") << ".";
        // A file whose size promises more than a read gives: the part must not go out short.
        QTest::newRow("shorter than its size") << "/sys/devices/system/cpu/online";
    }

    void unusableLocalFile()
    {
        QFETCH(QString, path);
        QTemporaryDir dir(temporaryTemplate());
        writeFile(dir, QStringLiteral("empty.bin"), QByteArray());
        // Relative names are looked up in the temporary folder; the sysfs path is absolute and
        // used as it stands.
        const QString local = QDir::isAbsolutePath(path) ? path : dir.filePath(path);
        // Skipped when that sysfs file is absent or reports too small a size, since then the short
        // read cannot be shown.
        if (path.startsWith(QLatin1String("/sys")) && QFileInfo(path).size() <= 16)
            QSKIP("no sysfs file that reports a larger size than it reads");
        auto driver = newDriver();
        // The file is checked only after the driver has linked and read the state, so those two
        // requests appear before failure 7.
        QVERIFY(!driver->addFile(local, QStringLiteral("x")));
        QCOMPARE(driver->lastError(), 7);
        QCOMPARE(mEmulator->commands(), (QStringList{"Link", "GetState"}));
        QVERIFY(connectionsClosed());
    }

    // The lower-level calls handle the error code unevenly. connectToScale success keeps the old
    // code 1, while readScaleState success sets 0. A failed uploadFile sets 7, a successful one
    // leaves 7, and addFile success clears it.
    void uploadFileAloneKeepsTheLastError()
    {
        QTemporaryDir dir(temporaryTemplate());
        const QString path = writeFile(dir, QStringLiteral("a.bin"), "abc");
        auto driver = newDriver();
        driver->setPort(tcpPortNobodyListensOn());
        QVERIFY(!driver->connectToScale());
        QCOMPARE(driver->lastError(), 1);
        driver->setPort(mEmulator->port());
        QVERIFY(driver->connectToScale());
        QCOMPARE(driver->lastError(), 1);
        QVERIFY(driver->readScaleState());
        QCOMPARE(driver->lastError(), 0);
        QVERIFY(!driver->uploadFile(dir.filePath(QStringLiteral("none")), QStringLiteral("a")));
        QCOMPARE(driver->lastError(), 7);
        QVERIFY(driver->uploadFile(path, QStringLiteral("a")));
        QCOMPARE(driver->lastError(), 7);
        // uploadFile does not close its connection.
        QCOMPARE(mEmulator->liveConnections(), 1);  // uploadFile leaves the connection open
        QVERIFY(driver->addFile(path, QStringLiteral("b")));
        QCOMPARE(driver->lastError(), 0);
    }

    // The ages are seconds before now. The filters admit png, jpg and bmp, and exclude skip.txt.
    void uploadFolder()
    {
        QTemporaryDir dir(temporaryTemplate());
        const QDateTime now = QDateTime::currentDateTime();
        const QStringList names{"new.png", "old.jpg", "middle.bmp", "skip.txt"};
        const QList<int> ages{10, 300, 100, 500};
        for (int i = 0; i < names.size(); ++i) {
            // The file is opened because setFileTime works only on an open QFile.
            QFile file(writeFile(dir, names.at(i), randomBytes(100 + i, quint32(i))));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(now.addSecs(-ages.at(i)), QFileDevice::FileModificationTime));
        }
        auto driver = newDriver();
        QVERIFY(driver->uploadFolder(dir.path(), QStringLiteral("./Data/Images/"),
                                     {"*.png", "*.gif", "*.jpg", "*.bmp"}));
        QCOMPARE(driver->lastError(), 0);
        QStringList remote;
        for (const MSmartRequestRecord& request : mEmulator->requests()) {
            if (request.command == QLatin1String("AddFile"))
                remote.append(request.params.value(QStringLiteral("file-name")).toString());
        }
        // The file modified longest ago goes first; the remote folder keeps its slash.
        QCOMPARE(remote, (QStringList{"./Data/Images//old.jpg", "./Data/Images//middle.bmp", "./Data/Images//new.png"}));
        // All three files go over one connection.
        QCOMPARE(mEmulator->connectionCount(), 1);
        QVERIFY(connectionsClosed());
    }

    // The second AddFile is refused with error 10. The upload stops there, so c.png is never sent
    // and no more requests follow.
    void uploadFolderStopsAtTheFirstFailure()
    {
        QTemporaryDir dir(temporaryTemplate());
        for (const char* name : {"a.png", "b.png", "c.png"})
            writeFile(dir, QString::fromLatin1(name), "data");
        MSmartFault fault;
        fault.kind = MSmartFault::Refuse;
        fault.command = QStringLiteral("AddFile");
        fault.occurrence = 2;
        mEmulator->addFault(fault);
        auto driver = newDriver();
        QVERIFY(!driver->uploadFolder(dir.path(), QStringLiteral("img"), {"*.png"}));
        QCOMPARE(driver->lastError(), 10);
        QCOMPARE(mEmulator->commands(), (QStringList{"Link", "GetState", "AddFile", "AddFile"}));
        QVERIFY(connectionsClosed());
    }

    void uploadFolderWithoutFiles_data()
    {
        QTest::addColumn<bool>("emptyPath");
        QTest::newRow("no matching file") << false;
        QTest::newRow("empty path sends nothing") << true;
    }

    // A folder that does not exist still links and reads the state, then sends no file and reports
    // success. An empty path sends nothing at all, and does not fall back to the working folder
    // holding cwd.png.
    void uploadFolderWithoutFiles()
    {
        QFETCH(bool, emptyPath);
        QTemporaryDir dir(temporaryTemplate());
        writeFile(dir, QStringLiteral("notes.txt"), "x");
        // The working folder holds a picture: an empty path must not send it.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        writeFile(dir, QStringLiteral("cwd.png"), "picture");
        auto driver = newDriver();
        const bool result = driver->uploadFolder(emptyPath ? QString() : dir.filePath(QStringLiteral("none")),
                                                 QStringLiteral("./Data/Images/"), {"*.png"});
        // The working folder is restored before any check, because a failing QVERIFY returns at
        // once and would leave it changed.
        QDir::setCurrent(previous);
        QVERIFY(result);
        QCOMPARE(driver->lastError(), 0);
        QCOMPARE(mEmulator->commands(), (emptyPath ? QStringList() : QStringList{"Link", "GetState"}));
        QVERIFY(mEmulator->files().isEmpty());
    }

    // --- goods upload -------------------------------------------------------------

    void uploadGoodsSendsTheCatalogueInOrder()
    {
        QList<MGroupData> groups;
        for (int i = 0; i < 2; ++i) {
            MGroupData group;
            group.number = i + 1;
            group.name = QStringLiteral("Group %1").arg(i + 1);
            groups.append(group);
        }
        QList<MLabelData> goods = goodsItems(3);
        // A 13-digit add code must be written as a whole integer, not in exponent form.
        goods[0].addCode = 9876543210123LL;
        goods[0].price = 12.5;
        // The ten messages become goods-message-1 to goods-message-10 by list position. The empty
        // first entry is still sent as "".
        goods[0].messages = QStringList{QString(), QStringLiteral("Desc"), QStringLiteral("m3"), QStringLiteral("m4"),
                                        QStringLiteral("m5"), QStringLiteral("m6"), QStringLiteral("m7"),
                                        QStringLiteral("m8"), QStringLiteral("m9"), QStringLiteral("m10")};
        MLabelFiles label;
        label.labelNumber = 6;
        label.fileNameFormat = QStringLiteral("l.fmt");
        label.fileNameMap = QStringLiteral("l.map");

        auto driver = newDriver();
        QVERIFY(driver->uploadGoods(groups, goods, {label}, false));
        QCOMPARE(driver->lastError(), 0);
        QCOMPARE(mEmulator->commands(),
                 (QStringList{"Link", "GetState", "BeginUpdate", "ClearGoodsAndGroups", "UpdateGroups", "UpdateGroups",
                              "UpdateGoods", "UpdateGoods", "UpdateGoods", "AddLabel", "EndUpdate"}));
        QCOMPARE(mEmulator->ids(), range(1, 11));
        QCOMPARE(driver->nextId(), 12);
        const QList<MSmartRequestRecord> requests = mEmulator->requests();
        // The expected request shows the price written with six decimals, "12.500000".
        QCOMPARE(requests.at(6).raw,
                 QByteArray(R"({ "command" : "UpdateGoods", "data" : { "application" : "K7 LS515/LS215 scale driver for 1C (Native).", )"
                            R"("compile-date" : "19-10-2026", "goods-add-code" : 9876543210123, "goods-barcode-type" : 7, )"
                            R"("goods-dep" : 21, "goods-label" : 6, "goods-message-1" : "", "goods-message-10" : "m10", )"
                            R"("goods-message-2" : "Desc", "goods-message-3" : "m3", "goods-message-4" : "m4", )"
                            R"("goods-message-5" : "m5", "goods-message-6" : "m6", "goods-message-7" : "m7", )"
                            R"("goods-message-8" : "m8", "goods-message-9" : "m9", "goods-name" : "Item 1", "goods-no" : 1, )"
                            R"("goods-owner-group" : 0, "goods-price" : 12.500000, "goods-shelf-life" : 364, )"
                            R"("version" : "1.0.1.23", "version-build" : 4632 }, "id" : 7 })"));
        // The closing request carries the default data only.
        QCOMPARE(requests.at(10).raw,
                 QByteArray(R"({ "command" : "EndUpdate", "data" : { )" + defaultData + R"( }, "id" : 11 })"));
        QCOMPARE(requests.at(2).raw,
                 QByteArray(R"({ "command" : "BeginUpdate", "data" : { )" + defaultData + R"( }, "id" : 3 })"));
        QCOMPARE(mEmulator->groups().size(), 2);
        QCOMPARE(mEmulator->goods().size(), 3);
        // The third item's price is 10.25 + 2 = 12.25.
        QCOMPARE(mEmulator->goods().at(2).value(QStringLiteral("goods-price")).toDouble(), 12.25);
        QCOMPARE(mEmulator->labels().size(), 1);
        QVERIFY(connectionsClosed());
    }

    // Keeping the existing catalogue leaves out ClearGoodsAndGroups. With no groups and no labels,
    // only one UpdateGoods goes between BeginUpdate and EndUpdate.
    void uploadGoodsKeepingExisting()
    {
        auto driver = newDriver();
        QVERIFY(driver->uploadGoods({}, goodsItems(1), {}, true));
        QCOMPARE(mEmulator->commands(), (QStringList{"Link", "GetState", "BeginUpdate", "UpdateGoods", "EndUpdate"}));
    }

    // With no goods, the upload fails with 17 before connecting, even when groups and labels are
    // given.
    void uploadGoodsWithoutGoods()
    {
        auto driver = newDriver();
        MGroupData group;
        QVERIFY(!driver->uploadGoods({group}, {}, {MLabelFiles()}, false));
        QCOMPARE(driver->lastError(), 17);
        QCOMPARE(driver->lastErrorText(), QStringLiteral("No PLU for transfer"));
        QCOMPARE(mEmulator->connectionCount(), 0);
    }

    // A price that is NaN or infinite makes the request unwritable, whichever item holds it.
    void uploadGoodsRefusesUnwritableItems_data()
    {
        QTest::addColumn<int>("item");
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("tare");
        QTest::addColumn<bool>("refused");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("NaN price, first item") << 0 << nan << 0.0 << true;
        QTest::newRow("inf price, last item") << 2 << inf << 0.0 << true;
        QTest::newRow("-inf price, middle item") << 1 << -inf << 0.0 << true;
        // The smart scale is not sent the tare, so no tare can spoil the request.
        QTest::newRow("NaN tare is not sent") << 1 << 1.5 << nan << false;
    }

    void uploadGoodsRefusesUnwritableItems()
    {
        QFETCH(int, item);
        QFETCH(double, price);
        QFETCH(double, tare);
        QFETCH(bool, refused);
        QList<MLabelData> goods = goodsItems(3);
        goods[item].price = price;
        goods[item].tare = tare;
        MGroupData group;
        group.number = 1;
        auto driver = newDriver();
        // The whole catalogue is checked before connecting, so a bad last item still stops the
        // first from being sent.
        QCOMPARE(driver->uploadGoods({group}, goods, {}, false), !refused);
        if (refused) {
            QCOMPARE(driver->lastError(), 10);
            QCOMPARE(driver->lastErrorText(), QStringLiteral("ErrorSendData"));
            // Refused before the scale was even reached: its catalogue is untouched.
            QCOMPARE(mEmulator->connectionCount(), 0);
            QCOMPARE(driver->nextId(), 1);
        } else {
            QCOMPARE(driver->lastError(), 0);
            QCOMPARE(mEmulator->goods().size(), 3);
        }
    }

    // NaN, infinity, and a QPoint that has no JSON form each make a command impossible to write.
    void unwritableCommandParameters_data()
    {
        QTest::addColumn<bool>("openConnection");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("one-shot command, NaN") << false << QVariant(std::numeric_limits<double>::quiet_NaN());
        QTest::newRow("one-shot command, unsupported type") << false << QVariant(QPoint(1, 2));
        QTest::newRow("on the open connection, inf") << true << QVariant(std::numeric_limits<double>::infinity());
    }

    // A one-shot command fails with 10 before connecting. On an open connection, nothing is
    // written, so the next command goes out with number 3 on the same socket.
    void unwritableCommandParameters()
    {
        QFETCH(bool, openConnection);
        QFETCH(QVariant, value);
        const QVariantMap params{{QStringLiteral("value"), value}};
        auto driver = newDriver();
        if (openConnection) {
            QVERIFY(driver->testLink());
            QVERIFY(!driver->sendCommandOnOpenConnection(QStringLiteral("ResetPrinter"), params));
            // Nothing was written: the connection is still usable and the numbers go on.
            QCOMPARE(driver->lastError(), 10);
            QVERIFY(driver->sendCommandOnOpenConnection(QStringLiteral("ResetPrinter"), QVariantMap()));
            QCOMPARE(mEmulator->commands(), (QStringList{"Link", "GetState", "ResetPrinter"}));
            QCOMPARE(mEmulator->ids(), range(1, 3));
        } else {
            QVERIFY(!driver->sendCommand(QStringLiteral("ResetPrinter"), params));
            QCOMPARE(driver->lastError(), 10);
            QCOMPARE(mEmulator->connectionCount(), 0);
        }
    }

    // With one group and three items, the requests run Link 1, GetState 2, BeginUpdate 3, Clear 4,
    // UpdateGroups 5, UpdateGoods 6 to 8 and EndUpdate 9. A refusal does not use up its number,
    // and it leaves the connection open. Silence, a dropped connection or garbage closes it.
    void uploadGoodsFailures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("occurrence");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("leftOpen");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("nextId");
        QTest::addColumn<int>("goodsKept");
        // Link, GetState, BeginUpdate, ClearGoodsAndGroups, one group, then the goods.
        QTest::newRow("third item refused") << int(MSmartFault::Refuse) << "UpdateGoods" << 3 << 12 << true << 8 << 8 << 2;
        QTest::newRow("first item code 1") << int(MSmartFault::WrongCode) << "UpdateGoods" << 1 << 12 << true << 6 << 6 << 1;
        QTest::newRow("silence on the second item") << int(MSmartFault::Silence) << "UpdateGoods" << 2 << 2 << false << 7 << 7 << 1;
        // An empty command matches any request, so the fifth request, UpdateGroups, is dropped. No
        // goods are stored.
        QTest::newRow("dropped at request 5") << int(MSmartFault::Drop) << "" << 5 << 2 << false << 5 << 5 << 0;
        QTest::newRow("BeginUpdate refused") << int(MSmartFault::Refuse) << "BeginUpdate" << 1 << 12 << true << 3 << 3 << 0;
        QTest::newRow("Clear silent") << int(MSmartFault::Silence) << "ClearGoodsAndGroups" << 1 << 2 << false << 4 << 4 << 0;
        // Even a refused EndUpdate leaves all three items stored on the scale.
        QTest::newRow("EndUpdate refused") << int(MSmartFault::Refuse) << "EndUpdate" << 1 << 12 << true << 9 << 9 << 3;
        QTest::newRow("GetState garbage") << int(MSmartFault::Garbage) << "GetState" << 1 << 12 << false << 2 << 2 << 0;
    }

    void uploadGoodsFailures()
    {
        QFETCH(int, kind);
        QFETCH(QString, command);
        QFETCH(int, occurrence);
        QFETCH(int, error);
        QFETCH(bool, leftOpen);
        QFETCH(int, requests);
        QFETCH(int, nextId);
        QFETCH(int, goodsKept);
        MSmartFault fault;
        fault.kind = MSmartFault::Kind(kind);
        fault.command = command;
        fault.occurrence = occurrence;
        mEmulator->addFault(fault);
        MGroupData group;
        group.number = 1;
        auto driver = newDriver();
        QVERIFY(!driver->uploadGoods({group}, goodsItems(3), {}, false));
        QCOMPARE(driver->lastError(), error);
        QCOMPARE(mEmulator->commands().size(), requests);
        // EndUpdate is never sent after a failure, except when EndUpdate itself is the request
        // that fails.
        QVERIFY(!mEmulator->commands().contains(QStringLiteral("EndUpdate")) || command == QLatin1String("EndUpdate"));
        QCOMPARE(mEmulator->ids(), range(1, requests));
        QCOMPARE(driver->nextId(), nextId);
        QCOMPARE(mEmulator->goods().size(), goodsKept);
        if (leftOpen) {
            QCOMPARE(mEmulator->liveConnections(), 1);
            // Destroying the driver is what closes a connection left open, so the check below can
            // pass.
            driver.reset();
        }
        QVERIFY(connectionsClosed());
    }

    // --- resources ----------------------------------------------------------------

    void nothingLeftOpenAfterDestruction()
    {
        {
            // Warm up whatever the first use opens once per process.
            auto driver = newDriver();
            QVERIFY(driver->testLink());
        }
        QVERIFY(connectionsClosed());
        const int before = openDescriptors();
        for (int round = 0; round < 3; ++round) {
            auto driver = newDriver();
            QVERIFY(driver->testLink());  // leaves its connection open
            // With no goods, the upload fails before touching the open connection.
            QVERIFY(!driver->uploadGoods({}, {}, {}, false));
            MSmartFault fault;
            fault.kind = MSmartFault::Refuse;
            fault.command = QStringLiteral("UpdateGoods");
            mEmulator->addFault(fault);
            QVERIFY(!driver->uploadGoods({}, goodsItems(1), {}, false));  // leaves it open too
            // The fault is removed so that the next round starts without it.
            mEmulator->clearFaults();
            QCOMPARE(mEmulator->liveConnections(), 1);
            driver.reset();
            QVERIFY(connectionsClosed());
        }
        QCOMPARE(openDescriptors(), before);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestScaleSensorDriver)
#include "tst_scalesensordriver.moc"
