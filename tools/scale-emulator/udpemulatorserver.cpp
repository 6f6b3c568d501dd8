/*
 * The UDP side shared by the emulated LS215 scales, running on the emulator's thread. receive()
 * drains the socket, numbers each datagram in arrival order, asks the network schedule its fate,
 * and then drops it, delivers it at once or holds it back on a timer. deliver() records how long
 * the datagram was held and its place while the family's handle() runs, so heard() and send()
 * called from handle() apply the network to that request. All delayed work runs on single-shot
 * child timers made by later(), which shutdown() deletes. The schedule and the echo are touched
 * only under the shared mutex.
 */
#include "udpemulatorserver.h"

#include "unreachableport.h"

#include <QMutexLocker>
#include <QTimer>
#include <QUdpSocket>

MUdpEmulatorServer::MUdpEmulatorServer(QMutex& aMutex, const std::function<void(const QString&)>& aEcho,
                                       MEmulatedNetworkSchedule& aNetwork)
    : mSharedMutex(aMutex)
    , mEcho(aEcho)
    , mNetwork(aNetwork)
{
}

int MUdpEmulatorServer::bind(const QString& aAddress, int aPort)
{
    mSocket = new QUdpSocket(this);
    // On failure the socket is deleted and mSocket stays null, so receive, write and
    // reportClosedPort then do nothing.
    if (!mSocket->bind(QHostAddress(aAddress), quint16(aPort))) {
        delete mSocket;
        mSocket = nullptr;
        return 0;
    }
    connect(mSocket, &QUdpSocket::readyRead, this, &MUdpEmulatorServer::receive);
    return mSocket->localPort();
}

void MUdpEmulatorServer::shutdown()
{
    delete mSocket;
    mSocket = nullptr;
    // The timers of late requests and answers.
    const auto timers = findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    // Deleting the pending timers drops held-back requests and late answers that have not fired
    // yet.
    for (QTimer* timer : timers)
        delete timer;
}

bool MUdpEmulatorServer::scheduleRefuses()
{
    QMutexLocker lock(&mSharedMutex);
    return mNetwork.refused();
}

void MUdpEmulatorServer::receive()
{
    while (mSocket && mSocket->hasPendingDatagrams()) {
        const qint64 size = mSocket->pendingDatagramSize();
        // A negative pending size is clamped to 0, so the buffer is never given a negative length.
        QByteArray datagram(int(qMax<qint64>(size, 0)), '\0');
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 read = mSocket->readDatagram(datagram.data(), datagram.size(), &sender, &senderPort);
        if (read < 0)
            continue;
        datagram.truncate(int(read));
        // Numbered before the network decides, so a lost datagram still takes its place in the
        // order.
        const quint64 sent = mCame++;
        MEmulatedNetworkSchedule::MFate fate;
        {
            // The schedule may be replaced from another thread, so it is read only under the
            // shared mutex.
            QMutexLocker lock(&mSharedMutex);
            if (mNetwork.isOn())
                fate = mNetwork.request();
        }
        if (fate.lost) {
            echo(QStringLiteral("%1 bytes lost on their way [network]").arg(datagram.size()));
            continue;
        }
        if (fate.delayMs == 0) {
            deliver(datagram, sender, senderPort, true, 0, sent);
            continue;
        }
        if (fate.portClosed) {
            echo(QStringLiteral("%1 bytes held back %2 ms, then meet the port closed [network]")
                     .arg(datagram.size())
                     .arg(fate.delayMs));
            meetClosedPort(sender, senderPort, fate.delayMs);
            continue;
        }
        echo(QStringLiteral("%1 bytes held back %2 ms [network]").arg(datagram.size()).arg(fate.delayMs));
        holdBack(datagram, sender, senderPort, true, fate.delayMs, sent);
    }
}

void MUdpEmulatorServer::holdBack(const QByteArray& aDatagram, const QHostAddress& aSender, quint16 aSenderPort,
                                  bool aCountFaults, int aDelayMs, quint64 aSent)
{
    // The datagram and sender are captured by value, so they outlive receive() until the timer
    // fires.
    onArrival(aDelayMs, [this, aDatagram, aSender, aSenderPort, aCountFaults, aDelayMs, aSent] {
        deliver(aDatagram, aSender, aSenderPort, aCountFaults, aDelayMs, aSent);
    });
}

void MUdpEmulatorServer::onArrival(int aDelayMs, const std::function<void()>& aArrival)
{
    {
        QMutexLocker lock(&mSharedMutex);
        // Counted as held back from now until the arrival has run.
        mNetwork.hold();
    }
    later(aDelayMs, [this, aArrival] {
        aArrival();
        // The lock is taken only after aArrival returns, because handle() and send() take the same
        // mutex, and taking it twice on one thread would deadlock.
        QMutexLocker lock(&mSharedMutex);
        mNetwork.release();
    });
}

void MUdpEmulatorServer::deliver(const QByteArray& aDatagram, const QHostAddress& aSender, quint16 aSenderPort,
                                 bool aCountFaults, int aRequestDelayMs, quint64 aSent)
{
    // Example: a request held back 30 ms sets 30 here, so send() asks the network for the fate of
    // an answer to a request delayed 30 ms.
    mRequestDelayMs = aRequestDelayMs;
    mRequestSent = aSent;
    handle(aDatagram, aSender, aSenderPort, aCountFaults);
    // Reset so that anything sent outside a handled request bypasses the network.
    mRequestDelayMs = -1;
}

void MUdpEmulatorServer::hearLate(const QByteArray& aDatagram, const QHostAddress& aSender, quint16 aSenderPort,
                                  int aPauseMs)
{
    // aCountFaults is false so the fault that delayed the request is not counted again. The
    // request keeps its original place, mRequestSent.
    holdBack(aDatagram, aSender, aSenderPort, false, aPauseMs, mRequestSent);
}

void MUdpEmulatorServer::meetClosedPort(const QHostAddress& aSender, quint16 aSenderPort, int aPauseMs)
{
    onArrival(aPauseMs, [this, aSender, aSenderPort] { reportClosedPort(aSender, aSenderPort); });
}

void MUdpEmulatorServer::reportClosedPort(const QHostAddress& aSender, quint16 aSenderPort)
{
    if (!mSocket)
        return;
    // The same descriptor is closed and reopened, so the QUdpSocket keeps working on the same
    // address and port.
    const qintptr own = mSocket->socketDescriptor();
    MUnreachablePort::close(own);
    const bool reported = MUnreachablePort::reportTo(aSender, aSenderPort, mSocket->localAddress(), mSocket->localPort());
    // Open again at once: on loopback the system has turned the datagram away, and
    // reported it, before the send returned. A sender's next request must find the port
    // open, however soon it comes.
    const bool reopened = MUnreachablePort::reopen(own, mSocket->localAddress(), mSocket->localPort());
    echo(QStringLiteral("the port closed for a moment: %1:%2 %3%4")
             .arg(aSender.toString())
             .arg(aSenderPort)
             .arg(reported ? QStringLiteral("told that nothing listens") : QStringLiteral("not found to tell"),
                  reopened ? QString() : QStringLiteral(", and the port did not open again")));
}

void MUdpEmulatorServer::heard(const QByteArray& aDatagram)
{
    QMutexLocker lock(&mSharedMutex);
    mNetwork.heard(mRequestSent, aDatagram);
}

void MUdpEmulatorServer::send(const QByteArray& aAnswer, const QHostAddress& aReceiver, quint16 aPort)
{
    MEmulatedNetworkSchedule::MFate fate;
    {
        QMutexLocker lock(&mSharedMutex);
        // A request-delay of -1 means no request is being handled, and then the answer goes
        // straight out.
        if (mNetwork.isOn() && mRequestDelayMs >= 0)
            fate = mNetwork.answer(mRequestDelayMs);
    }
    if (fate.lost) {
        echo(QStringLiteral("answer lost on its way back [network]"));
        return;
    }
    if (fate.delayMs > 0)
        later(fate.delayMs, [this, aAnswer, aReceiver, aPort] { write(aAnswer, aReceiver, aPort); });
    else
        write(aAnswer, aReceiver, aPort);
}

void MUdpEmulatorServer::sendLate(const QByteArray& aAnswer, const QHostAddress& aReceiver, quint16 aPort, int aPauseMs)
{
    // On a timer, so that the datagrams that come meanwhile are answered at once.
    later(aPauseMs, [this, aAnswer, aReceiver, aPort] { write(aAnswer, aReceiver, aPort); });
}

void MUdpEmulatorServer::write(const QByteArray& aAnswer, const QHostAddress& aReceiver, quint16 aPort)
{
    // Null after shutdown() or a failed bind, and then the answer is dropped.
    if (mSocket)
        mSocket->writeDatagram(aAnswer, aReceiver, aPort);
}

void MUdpEmulatorServer::later(int aPauseMs, const std::function<void()>& aAction)
{
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    // Precise: a request heard late must come when the test says, not up to 5 % later.
    timer->setTimerType(Qt::PreciseTimer);
    // The timer deletes itself after its action, so only pending timers remain children for
    // shutdown() to find.
    connect(timer, &QTimer::timeout, this, [timer, aAction] {
        aAction();
        timer->deleteLater();
    });
    // A negative pause is treated as 0, so the action still runs from the event loop and never
    // inside the caller.
    timer->start(qMax(aPauseMs, 0));
}

void MUdpEmulatorServer::echo(const QString& aLine)
{
    std::function<void(const QString&)> echo;
    {
        QMutexLocker lock(&mSharedMutex);
        // The callback is copied under the lock and called outside it. This lets it call back into
        // code that takes the mutex, and a concurrent setEcho cannot replace it mid-call.
        echo = mEcho;
    }
    if (echo)
        echo(aLine);
}

QString MUdpEmulatorServer::faultMark(bool aFaulty, const char* aKindName)
{
    // For example, faulty with "Drop" gives " [fault Drop]", appended to the echo line.
    return aFaulty ? QStringLiteral(" [fault %1]").arg(QLatin1String(aKindName)) : QString();
}
