#pragma once
// What the tests of the emulated scales themselves share: a plain UDP client such as the
// LS drivers use (which can also tell the network's report that nothing listens), the
// addresses an emulator must and must not bind to, and the summary the command-line
// emulator prints when it is stopped.

#include "childprocess.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QStringList>
#include <QUdpSocket>
#include <QtTest>

#include <cerrno>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

namespace K7EmulatorTesting {

// Long enough for a loaded machine and qemu; every wait ends as soon as the datagram is in.
constexpr int answerWaitMs = 5000;

// A plain client: one connected UDP socket, as the driver has.
class MUdpClient
{
public:
    bool open(quint16 aPort)
    {
        mSocket.connectToHost(QHostAddress::LocalHost, aPort);
        return mSocket.waitForConnected(answerWaitMs);
    }

    void send(const QByteArray& aDatagram) { mSocket.write(aDatagram); }

    // The next datagram (an empty one too); false when none comes in time.
    bool receive(QByteArray& aDatagram)
    {
        QDeadlineTimer deadline(answerWaitMs);
        while (!mSocket.hasPendingDatagrams()) {
            if (!mSocket.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1))) && deadline.hasExpired())
                return false;
        }
        QByteArray datagram(int(qMax<qint64>(mSocket.pendingDatagramSize(), 0)), '\0');
        const qint64 read = mSocket.readDatagram(datagram.data(), datagram.size());
        if (read < 0)
            return false;
        aDatagram = datagram.left(int(read));
        return true;
    }

    // Whether the network's report that nothing listens at the emulator's port ("port
    // unreachable") is the next thing to reach the socket, within answerWaitMs.
    bool toldNothingListens()
    {
        pollfd ready {int(mSocket.socketDescriptor()), POLLIN, 0};
        if (::poll(&ready, 1, answerWaitMs) != 1)
            return false;
        char byte = 0;
        return ::recv(ready.fd, &byte, 1, MSG_DONTWAIT) < 0 && errno == ECONNREFUSED;
    }

    // The answer; "none" when nothing comes, which no comparison with an empty datagram
    // takes for one.
    QByteArray exchange(const QByteArray& aDatagram)
    {
        send(aDatagram);
        QByteArray answer;
        return receive(answer) ? answer : QByteArray("none");
    }

private:
    QUdpSocket mSocket;
};

// aRequest, which an Unreachable fault of aPauseMs holds back until it meets the emulator's
// port closed: held back first, then aClient is told that nothing listens, not before the
// pause is over, and then nothing is held back any more (the port is open again).
template <typename Emulator>
void checkToldNothingListens(MUdpClient& aClient, const Emulator& aEmulator, const QByteArray& aRequest, int aPauseMs)
{
    QElapsedTimer clock;
    clock.start();
    aClient.send(aRequest);
    QTRY_COMPARE_WITH_TIMEOUT(aEmulator.requestsHeldBack(), 1, answerWaitMs);
    QVERIFY(aClient.toldNothingListens());
    QVERIFY(clock.elapsed() >= aPauseMs * 9 / 10);
    QTRY_COMPARE_WITH_TIMEOUT(aEmulator.requestsHeldBack(), 0, answerWaitMs);
}

// The rows of a bindsOnlyToLoopback test: 127.0.0.1 and aOtherLoopback are taken, any other
// address is refused.
inline void addLoopbackBindingRows(const QString& aOtherLoopback = QStringLiteral("127.0.0.2"))
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("127.0.0.1") << QStringLiteral("127.0.0.1") << true;
    QTest::newRow(qPrintable(aOtherLoopback)) << aOtherLoopback << true;
    QTest::newRow("any") << QStringLiteral("0.0.0.0") << false;
    QTest::newRow("IPv6 loopback") << QStringLiteral("::1") << false;
    QTest::newRow("private network") << QStringLiteral("192.168.0.154") << false;
}

// An Emulator started on the row's address (see addLoopbackBindingRows) runs, with a port,
// exactly when the row accepts the address.
template <typename Emulator>
void checkLoopbackBinding()
{
    QFETCH(QString, address);
    QFETCH(bool, accepted);
    Emulator emulator;
    QCOMPARE(emulator.start(QHostAddress(address)), accepted);
    QCOMPARE(emulator.port() != 0, accepted);
}

// Stops the command-line emulator with SIGTERM, as an operator does, and compares the lines
// it prints after "Summary:" with aExpected. Call it last in a test: it may skip the test.
inline void checkSummaryOnStop(K7Test::RunningChild& aEmulator, const QStringList& aExpected)
{
    // qemu-user does not always return from a guest's signal handler: there the clean
    // stop cannot be waited for.
    if (!qEnvironmentVariableIsEmpty("K7_TEST_EMULATOR"))
        QSKIP("the summary on SIGTERM is not checked under an emulator");
    aEmulator.sendSignal(SIGTERM);
    QCOMPARE(aEmulator.waitForExit(30000), 0);
    const QStringList lines = aEmulator.linesRead();
    const int summary = lines.indexOf(QStringLiteral("Summary:"));
    QVERIFY2(summary >= 0, qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(lines.mid(summary + 1), aExpected);
}

} // namespace K7EmulatorTesting
