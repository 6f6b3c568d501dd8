// Sessions, the device test and the scale commands of an LS215, driven through the
// component with a fake host against the emulated LS215 on its fixed port. The scale's
// waits are shortened through the driver's test hook, so a silent scale costs a second.
#include "driverclock.h"
#include "k7sensor1cdrivernative.h"
#include "log.h"
#include "lsscaleemulator.h"
#include "settings.h"
#include "tests/support/componentfixture.h"
#include "tests/support/componentlog.h"
#include "tests/support/lsscaletesting.h"

#include <QtTest>

#include <memory>

namespace {

// The LS215 listens on a port of its own that the component sets itself; each scale of
// these tests therefore has a loopback address of its own.
const QHostAddress scaleAddress(QStringLiteral("127.0.0.71"));
const QHostAddress unusedAddress(QStringLiteral("127.0.0.72"));
constexpr quint16 lsPort = 5001;

} // namespace

class TestLSSessions : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<MLSDriverTimingsOverride> mTimings;
    std::unique_ptr<MDriverClockOverride> mClock;
    std::unique_ptr<MLSScaleEmulator> mEmulator;
    K7Test::MComponentFixture mHost;

    K7Sensor1CDriverNative& component() { return mHost.component(); }
    QList<FakeConnection::Report>& reports() { return mHost.reports(); }
    QString openSession() { return mHost.openSession(); }

private slots:
    void initTestCase()
    {
        mTimings = std::make_unique<MLSDriverTimingsOverride>(K7LSTesting::fastTimings());
        mClock = std::make_unique<MDriverClockOverride>(MDriverClock {&K7LSTesting::fixedClock});
    }

    void init()
    {
        mEmulator = K7LSTesting::startEmulator(scaleAddress, lsPort);
        QVERIFY(mEmulator);
        MLSScaleState state;
        state.modelChars = "215PRO";
        state.firmwareNumber = 2670;
        state.serialBytes = QByteArray::fromHex("20190417");
        mEmulator->setState(state);

        driverSettings.scaleModel = 1;
        driverSettings.scaleIP = scaleAddress.toString();
        // Whatever the setting says, the LS215 is reached on its own port.
        driverSettings.scalePort = 27706;
        driverSettings.rebootPassword = QStringLiteral("739");
        mHost.start();
    }

    void cleanup()
    {
        mHost.stop();
        QCOMPARE(mEmulator->violations(), QStringList());
        mEmulator.reset();
    }

    void openTestsTheScale()
    {
        const qint64 offset = logSize();
        const QString id = openSession();
        QVERIFY(!id.isEmpty());
        QVERIFY(reports().isEmpty());
        const QString log = logSince(offset);
        QVERIFY2(log.contains(QStringLiteral("Load Aclas LS215 internal driver success. Driver version: 1.1.0.1.")),
                 qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("Total scale 1.")));
        // One whole session of reads, closed with the session code; the clock is not set.
        QCOMPARE(mEmulator->commands(), (QStringList {"0E/1", "0E/3", "0E/3", "67/0", "87/0", "78/0", "78/1", "78/2",
                                                      "78/3", "78/4", "78/5", "0E/2"}));
        QCOMPARE(mEmulator->completedSessions(), 1);
        QCOMPARE(mEmulator->lastSessionClock(), K7LSTesting::fixedClock());
        QVERIFY(component().closeScale(id));
    }

    void openFails_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("frames");
        QTest::newRow("silent scale") << scaleAddress.toString() << int(MLSFault::Silence) << 3;
        QTest::newRow("refusing scale") << scaleAddress.toString() << int(MLSFault::Refuse) << 1;
        QTest::newRow("nobody at the address") << unusedAddress.toString() << -1 << 0;
        QTest::newRow("empty address") << QString() << -1 << 0;
    }

    void openFails()
    {
        QFETCH(QString, ip);
        QFETCH(int, fault);
        QFETCH(int, frames);
        driverSettings.scaleIP = ip;
        if (fault >= 0)
            mEmulator->addFault({MLSFault::Kind(fault), -1, -1, 0, 1, 5, -1, 0});
        mHost.checkOpenFailsItsLinkTest();
        QCOMPARE(mEmulator->frameCount(), frames);
    }

    void deviceTest_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("passed");
        QTest::addColumn<QString>("description");
        QTest::newRow("answering scale") << scaleAddress.toString() << -1 << true
                                         << "Scale info: Model LS215 (215PRO). Version 2.670. SN: 20190417.";
        QTest::newRow("silent scale") << scaleAddress.toString() << int(MLSFault::Silence) << false
                                      << "No answer from scale";
        QTest::newRow("refusing scale") << scaleAddress.toString() << int(MLSFault::Refuse) << false
                                        << "Print error: remove label.";
        QTest::newRow("empty address") << QString() << -1 << false << "Invalid IP Address";
    }

    void deviceTest()
    {
        QFETCH(QString, ip);
        QFETCH(int, fault);
        QFETCH(bool, passed);
        QFETCH(QString, description);
        if (fault >= 0)
            mEmulator->addFault({MLSFault::Kind(fault), -1, -1, 0, 1, 6, 2, 0});
        driverSettings.scaleIP = ip;
        mHost.checkDeviceTest(passed, description, ip, lsPort);
    }

    // The LS215's goods are not cleared by this build yet: the call fails as the driver
    // reports it, and the session stays.
    void clearGoodsFails()
    {
        const QString id = openSession();
        const int frames = mEmulator->frameCount();
        QVERIFY(!component().clearGoodsInScale(id));
        QCOMPARE(reports().size(), 1);
        QCOMPARE(reports().at(0).description, QStringLiteral("Error clear goods data"));
        QCOMPARE(mEmulator->frameCount(), frames);
        QVERIFY(component().closeScale(id));
    }

    // Nor are its goods sent yet: the last call fails and says why, instead of answering
    // true for goods that never left.
    void uploadFails()
    {
        const QString id = openSession();
        const int frames = mEmulator->frameCount();
        QVERIFY(!component().uploadGoodsToScale(
            id, QStringLiteral("<Table><Record PLU=\"1\" Code=\"1\" Name=\"Хлеб\" Price=\"1\"/></Table>"),
            QStringLiteral("last")));
        QCOMPARE(reports().size(), 1);
        QCOMPARE(reports().at(0).description, QStringLiteral("Error update goods info (No Function)"));
        QCOMPARE(mEmulator->frameCount(), frames);
    }

    void rebootSendsNothing()
    {
        const QString id = openSession();
        const int frames = mEmulator->frameCount();
        QVERIFY(!component().rebootScale(id));
        QCOMPARE(reports().size(), 1);
        QCOMPARE(reports().at(0).scode, 9L);
        QCOMPARE(mEmulator->frameCount(), frames);
    }
};

QTEST_GUILESS_MAIN(TestLSSessions)
#include "tst_lssessions.moc"
