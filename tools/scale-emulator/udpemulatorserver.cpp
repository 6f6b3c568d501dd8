#include "udpemulatorserver.h"

#include <QMutexLocker>
#include <QTimer>
#include <QUdpSocket>

MUdpEmulatorServer::MUdpEmulatorServer(QMutex& aMutex, const std::function<void(const QString&)>& aEcho)
    : mEchoMutex(aMutex)
    , mEcho(aEcho)
{
}

int MUdpEmulatorServer::bind(const QString& aAddress, int aPort)
{
    mSocket = new QUdpSocket(this);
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
    // The timers of late answers.
    const auto timers = findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    for (QTimer* timer : timers)
        delete timer;
}

void MUdpEmulatorServer::receive()
{
    while (mSocket && mSocket->hasPendingDatagrams()) {
        const qint64 size = mSocket->pendingDatagramSize();
        QByteArray datagram(int(qMax<qint64>(size, 0)), '\0');
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 read = mSocket->readDatagram(datagram.data(), datagram.size(), &sender, &senderPort);
        if (read < 0)
            continue;
        datagram.truncate(int(read));
        handle(datagram, sender, senderPort);
    }
}

void MUdpEmulatorServer::send(const QByteArray& aAnswer, const QHostAddress& aReceiver, quint16 aPort)
{
    if (mSocket)
        mSocket->writeDatagram(aAnswer, aReceiver, aPort);
}

void MUdpEmulatorServer::sendLate(const QByteArray& aAnswer, const QHostAddress& aReceiver, quint16 aPort, int aPauseMs)
{
    // On a timer, so that the datagrams that come meanwhile are answered at once.
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, timer, aAnswer, aReceiver, aPort] {
        send(aAnswer, aReceiver, aPort);
        timer->deleteLater();
    });
    timer->start(qMax(aPauseMs, 0));
}

void MUdpEmulatorServer::echo(const QString& aLine)
{
    std::function<void(const QString&)> echo;
    {
        QMutexLocker lock(&mEchoMutex);
        echo = mEcho;
    }
    if (echo)
        echo(aLine);
}

QString MUdpEmulatorServer::faultMark(bool aFaulty, const char* aKindName)
{
    return aFaulty ? QStringLiteral(" [fault %1]").arg(QLatin1String(aKindName)) : QString();
}
