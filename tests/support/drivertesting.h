#pragma once
// What the driver suites share whatever the scale family: a driver aimed at an emulated
// scale on 127.0.0.1, the emulator's account of each exchange when asked for, and the
// checks that go the same way for every driver.

#include "aclasscalequiet.h"
#include "tests/support/testfiles.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QString>
#include <QtGlobal>
#include <QtTest>

#include <memory>

namespace K7Test {

template <class Driver>
std::unique_ptr<Driver> loopbackDriver(int aPort)
{
    auto driver = std::make_unique<Driver>();
    driver->setPort(aPort);
    driver->setAddress(QHostAddress(QStringLiteral("127.0.0.1")));
    return driver;
}

// Whether the time the Aclas link keeps quiet for the scale at 127.0.0.1:aPort (where
// loopbackDriver aims) is over: the scale may no longer hear an earlier request.
inline bool scaleQuietTimeOver(quint16 aPort)
{
    return MAclasScaleQuiet::forScale(QHostAddress(QHostAddress::LocalHost), aPort)->load() <= MAclasScaleQuiet::now();
}

// The rows aRows of a data table whose columns are the row's value and "straight", each
// added twice: once for the Aclas link's own calls on the socket's descriptor and once for
// Qt's, which the Windows build uses.
template <class Value>
void addRowsForBothLinkCalls(const QList<QPair<const char*, Value>>& aRows)
{
    for (const bool straight : {true, false}) {
        for (const auto& row : aRows)
            QTest::addRow("%s, %s calls", row.first, straight ? "descriptor" : "Qt") << row.second << straight;
    }
}

// A data table of the one column "straight": a row for the Aclas link's own calls on the
// socket's descriptor and a row for Qt's.
inline void addLinkCallRows()
{
    QTest::addColumn<bool>("straight");
    QTest::newRow("descriptor calls") << true;
    QTest::newRow("Qt calls") << false;
}

// With K7_EMULATOR_ECHO set, every exchange the emulator sees goes to the test's output:
// the first thing to read when a suite fails on another machine.
template <class Emulator>
void echoWhenAsked(Emulator& aEmulator)
{
    if (qEnvironmentVariableIsSet("K7_EMULATOR_ECHO"))
        aEmulator.setEcho([](const QString& aLine) { qDebug("%s", qPrintable(aLine)); });
}

// A link test against a port nobody listens on: each try ends with the error report of the
// refused datagram, not with its wait, all within aWithinMs. That report is no time-out, so
// the code is aCode, the driver's own for a failed exchange, not 2 ("No answer from scale").
template <class Driver>
void checkNobodyAnswersAtOnce(Driver& aDriver, qint64 aWithinMs, int aCode)
{
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!aDriver.testLink());
    QCOMPARE(aDriver.lastError(), aCode);
    QVERIFY(clock.elapsed() < aWithinMs);
}

// The same twice in a row, each with a driver of its own from aNewDriver (1C's device test,
// then Open): each try's own report leaves nothing to wait for after it.
template <class NewDriver>
void checkNobodyAnswersAtOnceTwice(NewDriver aNewDriver, qint64 aWithinMs, int aCode)
{
    for (int call = 1; call <= 2; ++call) {
        auto driver = aNewDriver();
        checkNobodyAnswersAtOnce(*driver, aWithinMs, aCode);
    }
}

// aRounds link tests, each with a driver of its own from aNewDriver, leave no socket open.
template <class NewDriver>
void checkLinkTestsLeaveNoDescriptor(int aRounds, NewDriver aNewDriver)
{
    const int before = openDescriptors();
    for (int round = 0; round < aRounds; ++round) {
        auto driver = aNewDriver();
        QVERIFY(driver->testLink());
    }
    QCOMPARE(openDescriptors(), before);
}

} // namespace K7Test
