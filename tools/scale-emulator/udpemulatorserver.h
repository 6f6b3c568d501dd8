#pragma once
// What the emulated UDP scales (the LS215 and the LS215 M3) do alike on the emulator's own
// thread: one socket bound to a loopback address that hands each datagram to the family's
// handle() and answers its sender, answers a fault holds back or doubles, and the echo for
// the command-line tool. What a datagram means and what answers it stays with each family.

#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>

#include <functional>

class QUdpSocket;

class MUdpEmulatorServer : public QObject
{
    Q_OBJECT
public:
    // aEcho may be replaced from any thread while the server runs; aMutex guards it.
    MUdpEmulatorServer(QMutex& aMutex, const std::function<void(const QString&)>& aEcho);

public slots:
    // Returns the bound port, 0 on failure.
    int bind(const QString& aAddress, int aPort);
    // Closes the socket; answers still due are dropped.
    void shutdown();

protected:
    virtual void handle(const QByteArray& aDatagram, const QHostAddress& aSender, quint16 aSenderPort) = 0;

    void send(const QByteArray& aAnswer, const QHostAddress& aReceiver, quint16 aPort);
    // aAnswer, already spoilt as the fault says, sent as it says: not at all (Silence,
    // Drop, AnswerLost), after its pauseMs (Late), twice (Duplicate; LateCopy with the copy
    // after pauseMs), otherwise once.
    template <typename Fault>
    void sendAsFaultSays(const QByteArray& aAnswer, const Fault& aFault, const QHostAddress& aReceiver, quint16 aPort);
    void echo(const QString& aLine);

    // Whether the network loses the datagram before the scale sees it: the scale then
    // neither records, takes nor answers it.
    template <typename Fault>
    static bool dropped(bool aFaulty, const Fault& aFault)
    {
        return aFaulty && aFault.kind == Fault::Drop;
    }
    // Whether the scale takes in what the datagram asks: not when a fault leaves it
    // unanswered or refuses it. A lost answer was still taken.
    template <typename Fault>
    static bool taken(bool aFaulty, const Fault& aFault)
    {
        return !aFaulty || (aFault.kind != Fault::Silence && aFault.kind != Fault::Refuse && aFault.kind != Fault::Drop);
    }
    // The echo line's mark of the fault that fired, by the name of its kind; empty when none.
    static QString faultMark(bool aFaulty, const char* aKindName);

private:
    void receive();
    void sendLate(const QByteArray& aAnswer, const QHostAddress& aReceiver, quint16 aPort, int aPauseMs);

    QMutex& mEchoMutex;
    const std::function<void(const QString&)>& mEcho;
    QUdpSocket* mSocket = nullptr;
};

template <typename Fault>
void MUdpEmulatorServer::sendAsFaultSays(const QByteArray& aAnswer, const Fault& aFault, const QHostAddress& aReceiver,
                                         quint16 aPort)
{
    if (aFault.kind == Fault::Silence || aFault.kind == Fault::Drop || aFault.kind == Fault::AnswerLost)
        return;
    if (aFault.kind == Fault::Late) {
        sendLate(aAnswer, aReceiver, aPort, aFault.pauseMs);
        return;
    }
    send(aAnswer, aReceiver, aPort);
    if (aFault.kind == Fault::Duplicate)
        send(aAnswer, aReceiver, aPort);
    else if (aFault.kind == Fault::LateCopy)
        sendLate(aAnswer, aReceiver, aPort, aFault.pauseMs);
}
