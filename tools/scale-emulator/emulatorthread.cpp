/*
 * Runs an emulator's server object on a QThread of its own. Both start and stop make blocking
 * queued calls to the server, so each returns only after the server has opened its port or shut
 * down on that thread.
 */
#include "emulatorthread.h"

#include <QThread>

namespace {

bool isLoopbackV4(const QHostAddress& aAddress)
{
    return aAddress.protocol() == QAbstractSocket::IPv4Protocol
           && aAddress.isInSubnet(QHostAddress(QStringLiteral("127.0.0.0")), 8);
}

} // namespace

MEmulatorThread::~MEmulatorThread()
{
    stop();
}

bool MEmulatorThread::start(const std::function<QObject*()>& aMakeServer, const QString& aThreadName,
                            const char* aOpenSlot, const QHostAddress& aAddress, quint16 aPort)
{
    if (mThread || !isLoopbackV4(aAddress))
        return false;
    mThread = new QThread();
    mThread->setObjectName(aThreadName);
    mServer = aMakeServer();
    mServer->moveToThread(mThread);
    mThread->start();
    int port = 0;
    // The open slot runs on the new thread while this call waits for its int result. A result of 0
    // means no port was opened, and everything started so far is torn down.
    QMetaObject::invokeMethod(mServer, aOpenSlot, Qt::BlockingQueuedConnection, Q_RETURN_ARG(int, port),
                              Q_ARG(QString, aAddress.toString()), Q_ARG(int, int(aPort)));
    mPort = quint16(port);
    if (port == 0) {
        stop();
        return false;
    }
    return true;
}

void MEmulatorThread::stop()
{
    if (!mThread)
        return;
    // shutdown runs on the server's thread before that thread quits. The server is deleted only
    // after wait returns, once its thread has ended.
    QMetaObject::invokeMethod(mServer, "shutdown", Qt::BlockingQueuedConnection);
    mThread->quit();
    mThread->wait();
    delete mServer;
    mServer = nullptr;
    delete mThread;
    mThread = nullptr;
    mPort = 0;
}
