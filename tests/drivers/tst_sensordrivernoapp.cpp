// The smart-scale driver as 1C runs it: no Qt application object and no event loop on
// the calling thread. Blocking waits alone must carry every exchange, nothing may warn,
// and destroying the driver must close its connection at once. The scale is the
// command-line emulator in a child process (an in-process emulator would need an event
// loop, which needs an application object).

#include "childprocess.h"
#include "scalesensordriver.h"
#include "sensordrivertimings.h"
#include "tests/support/smartscaletesting.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

QStringList warnings;

void recordWarnings(QtMsgType aType, const QMessageLogContext&, const QString& aMessage)
{
    if (aType != QtDebugMsg && aType != QtInfoMsg)
        warnings.append(aMessage);
}

} // namespace

class TestSensorDriverNoApp : public QObject
{
    Q_OBJECT
private slots:
    void uploadWithoutEventLoop()
    {
        QVERIFY(QCoreApplication::instance() == nullptr);
        QCoreApplication::setApplicationName(QStringLiteral("K7 LS515/LS215 scale driver for 1C (Native)."));
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.1.23"));

        K7Test::RunningChild emulator;
        const quint16 port = K7Test::startScaleEmulator(emulator, QStringLiteral("smart"));
        QVERIFY2(port != 0, qPrintable(emulator.linesRead().join(QLatin1Char('\n'))));

        MSensorDriverTimings timings = MSensorDriverTimings::production();
        timings.secondReplyWaitMs = 5000;  // the child may run under an emulator
        MSensorDriverTimingsOverride override(timings);

        qInstallMessageHandler(recordWarnings);
        int before = 0;
        for (int round = 1; round <= 2; ++round) {
            if (round == 2)
                before = K7SmartTesting::openDescriptors();
            auto driver = std::make_unique<MScaleSensorDriver>();
            driver->setAddress(QHostAddress(QStringLiteral("127.0.0.1")));
            driver->setPort(port);
            QVERIFY(driver->testLink());
            MLabelData goods;
            goods.number = 1;
            QVERIFY(driver->uploadGoods({}, {goods}, {}, false));
            QVERIFY(driver->testLink());  // leaves the connection open
            driver.reset();
            // Three connections per round; the last one closes with the driver.
            const QString closed = emulator.waitForLine(
                QRegularExpression(QStringLiteral("^\\[%1\\] closed$").arg(3 * round)), 30000);
            QVERIFY2(!closed.isEmpty(), "the emulator did not see the connection close");
        }
        const int after = K7SmartTesting::openDescriptors();
        qInstallMessageHandler(nullptr);
        QCOMPARE(after, before);
        QCOMPARE(warnings, QStringList());
        // The emulator reports every request that breaks the wire format.
        QCOMPARE(emulator.linesRead().filter(QStringLiteral("VIOLATION")), QStringList());
        QCOMPARE(emulator.linesRead().filter(QStringLiteral("<- ")).size(), 2 * (2 + 6 + 2));
    }
};

QTEST_APPLESS_MAIN(TestSensorDriverNoApp)
#include "tst_sensordrivernoapp.moc"
