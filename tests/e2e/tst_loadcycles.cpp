// Loading, using and unloading the library again and again, in child processes. In the
// sanitizer build every child runs under AddressSanitizer, and a leak report or any
// other finding fails the run.
#include "hostrun.h"

#include <QtTest>

class TestLoadCycles : public QObject
{
    Q_OBJECT
private slots:
    void cycles_data();
    void cycles();
};

// Each row is a command list run in every load cycle. The empty list covers a bare load and
// unload.
void TestLoadCycles::cycles_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::newRow("load and unload only") << QStringList();
    QTest::newRow("documents and locale")
        << QStringList {"describe", "call", "GetDescription", "--params=9", "call", "GetParameters", "locale", "ru_RU",
                        "call", "DeviceTest", "set", "ScaleIP=127.0.0.2", "call", "Open", "done"};
    QTest::newRow("several objects")
        << QStringList {"classobject", "K7Sensor1CDriverNative", "3", "call", "GetVersion", "classobject",
                        "K7Sensor1CDriverNative", "4", "destroyobject", "3"};
}

void TestLoadCycles::cycles()
{
    QFETCH(QStringList, commands);
    const QString root = MHostRunner::scenarioFolder(QStringLiteral("cycles"));
    // Three child processes, each loading the library three times via --cycles, give nine load
    // cycles in total.
    constexpr int processes = 3;
    constexpr int cyclesPerProcess = 3;
    for (int i = 0; i < processes; ++i) {
        const MHostRun run = MHostRunner::run(QStringList {QStringLiteral("--cycles"), QString::number(cyclesPerProcess)} + commands, root);
        // In the sanitizer build, an AddressSanitizer report written to standard error makes
        // clean() fail, and that output is shown.
        QVERIFY2(run.clean(), run.standardError.constData());
        QCOMPARE(run.all(QStringLiteral("unload")).size(), cyclesPerProcess);
        // An "unparsed" record would mean the host did not understand a command, so the scenario
        // would not have run as written.
        QVERIFY(run.all(QStringLiteral("unparsed")).isEmpty());
    }
    const QString log = MHostRunner::readLog(root);
    // All children share one scenario folder and its log keeps growing across processes, so 3 × 3
    // = 9 banners and nine "Bye..." lines are expected.
    QCOMPARE(log.count(QLatin1String("Time run:")), processes * cyclesPerProcess);
    QCOMPARE(log.count(QLatin1String("] Bye...\n")), processes * cyclesPerProcess);
}

QTEST_GUILESS_MAIN(TestLoadCycles)
#include "tst_loadcycles.moc"
