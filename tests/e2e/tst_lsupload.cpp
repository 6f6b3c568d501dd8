// An LS215 end to end: the host program loads the built library, tests the emulated
// LS215 (in this process, on its fixed port at a loopback address of its own), opens a
// session and closes it, as 1C's equipment library does.
#include "hostrun.h"
#include "lsscaleemulator.h"
#include "tests/support/hostcalls.h"
#include "tests/support/lsscaletesting.h"

#include <QtTest>

namespace {

const QHostAddress scaleAddress(QStringLiteral("127.0.0.73"));
// Nothing listens here: the frames are turned away at once.
const QHostAddress unusedAddress(QStringLiteral("127.0.0.74"));
constexpr quint16 lsPort = 5001;

using K7Test::boolResult;

QStringList settings(const QHostAddress& aAddress)
{
    return {QStringLiteral("set"), QStringLiteral("ScaleModel=i:1"), QStringLiteral("set"),
            QStringLiteral("ScaleIP=") + aAddress.toString(), QStringLiteral("set"),
            QStringLiteral("RebootPassword=739")};
}

} // namespace

class TestLSUpload : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<MLSScaleEmulator> mEmulator;
    QString mFolder;

private slots:
    void init()
    {
        mEmulator = K7LSTesting::startEmulator(scaleAddress, lsPort);
        QVERIFY(mEmulator);
        MLSScaleState state;
        state.modelChars = "215PRO";
        state.firmwareNumber = 3012;
        state.serialBytes = QByteArray::fromHex("00012345");
        mEmulator->setState(state);
        mFolder = MHostRunner::scenarioFolder(QString::fromLatin1(QTest::currentTestFunction()));
    }

    void cleanup()
    {
        QCOMPARE(mEmulator->violations(), QStringList());
        mEmulator.reset();
    }

    void sessionAndDeviceTest()
    {
        QStringList args = settings(scaleAddress);
        args << QStringLiteral("call") << QStringLiteral("DeviceTest")
             << QStringLiteral("call") << QStringLiteral("Open")
             << QStringLiteral("call") << QStringLiteral("DoAdditionalAction") << QStringLiteral("s:RebootScale")
             << QStringLiteral("call") << QStringLiteral("Close") << QStringLiteral("session");
        const MHostRun run = MHostRunner::run(args, mFolder);
        QVERIFY2(run.clean(), run.standardError.constData());
        const QList<QJsonObject> calls = run.calls();
        QCOMPARE(calls.size(), 4);
        QVERIFY(boolResult(calls.at(0)));
        QVERIFY(boolResult(calls.at(1)));
        // 1C's action carries no session: the reboot finds none and sends nothing.
        QVERIFY(!boolResult(calls.at(2)));
        QVERIFY(boolResult(calls.at(3)));
        QCOMPARE(run.first(QStringLiteral("status")).value(QLatin1String("text")).toString(),
                 QStringLiteral("Scale info: Model LS215 (215PRO). Version 3.012. SN: 00012345."));
        // Two whole sessions: the device test's and the Open's, each with the extra test
        // request that firmware 3 answers.
        QCOMPARE(mEmulator->completedSessions(), 2);
        QCOMPARE(mEmulator->commands().count(QStringLiteral("0E/10")), 2);
        QVERIFY(!mEmulator->sessionOpen());
    }

    void scaleAway()
    {
        K7Test::checkOpenWithoutScale(settings(unusedAddress), mFolder);
        QCOMPARE(mEmulator->frameCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestLSUpload)
#include "tst_lsupload.moc"
