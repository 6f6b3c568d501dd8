#pragma once
// What the emulated UDP scales (the LS215 and the LS215 M3) do alike on the emulator's own
// thread: one socket bound to a loopback address that hands each datagram to the family's
// handle() and answers its sender, requests a fault has the scale hear late or has meet the
// scale's port closed, answers a fault holds back or doubles, the lossy network a test may
// put in front of the scale with the refusals of its schedule, and the echo for the
// command-line tool. What a datagram means and what answers it stays with each family.

#include "emulatednetwork.h"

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
    // aEcho and aNetwork may be replaced from any thread while the server runs; aMutex
    // guards them.
    MUdpEmulatorServer(QMutex& aMutex, const std::function<void(const QString&)>& aEcho,
                       MEmulatedNetworkSchedule& aNetwork);

public slots:
    // Returns the bound port, 0 on failure.
    int bind(const QString& aAddress, int aPort);
    // Closes the socket; answers still due are dropped.
    void shutdown();

protected:
    // A datagram the scale hears. aCountFaults: it has not been counted against the faults
    // yet (false for a request a fault had the scale hear late).
    virtual void handle(const QByteArray& aDatagram, const QHostAddress& aSender, quint16 aSenderPort,
                        bool aCountFaults) = 0;

    // The datagram being handled is one the scale hears (for the order the network notes).
    void heard(const QByteArray& aDatagram);
    // The scale hears aDatagram aPauseMs from now, as if the network had held it back that
    // long, and answers it then; the datagrams that come meanwhile are heard at once.
    void hearLate(const QByteArray& aDatagram, const QHostAddress& aSender, quint16 aSenderPort, int aPauseMs);
    // The datagram being handled, held back aPauseMs from now, meets the scale's port closed
    // for a moment: the scale never hears it, and its sender gets the network's report that
    // nothing listens there (see unreachableport.h).
    void meetClosedPort(const QHostAddress& aSender, quint16 aSenderPort, int aPauseMs);
    // The answer to the datagram being handled, through the network when one is set.
    void send(const QByteArray& aAnswer, const QHostAddress& aReceiver, quint16 aPort);
    // aAnswer, already spoilt as the fault says, sent as it says: not at all (Silence,
    // Drop, AnswerLost), after its pauseMs (Late, LateRefusal), twice (Duplicate; LateCopy
    // with the copy after pauseMs), otherwise once (HeardLate answers when the request is
    // heard).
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
    // Whether the network holds the datagram back, for the scale to hear it later.
    template <typename Fault>
    static bool heardLate(bool aFaulty, const Fault& aFault)
    {
        return aFaulty && aFault.kind == Fault::HeardLate;
    }
    // Whether the network holds the datagram back until it meets the scale's port closed.
    template <typename Fault>
    static bool unreachable(bool aFaulty, const Fault& aFault)
    {
        return aFaulty && aFault.kind == Fault::Unreachable;
    }
    // Whether the scale takes in what the datagram asks: not when a fault leaves it
    // unanswered or refuses it. A lost answer was still taken.
    template <typename Fault>
    static bool taken(bool aFaulty, const Fault& aFault)
    {
        return !aFaulty
               || (aFault.kind != Fault::Silence && aFault.kind != Fault::Refuse && aFault.kind != Fault::LateRefusal
                   && aFault.kind != Fault::Drop);
    }
    // Whether the scale refuses, as the network's schedule says, a well-formed datagram it
    // hears for the first time and no fault spoils; aFault becomes that refusal.
    template <typename Fault>
    bool refusedOnSchedule(Fault& aFault)
    {
        if (!scheduleRefuses())
            return false;
        aFault = Fault();
        aFault.kind = Fault::Refuse;
        return true;
    }
    // The echo line's mark of the fault that fired, by the name of its kind; empty when none.
    static QString faultMark(bool aFaulty, const char* aKindName);

private:
    bool scheduleRefuses();
    void receive();
    // The scale hears aDatagram, the aSent-th that came, aDelayMs from now; counted as held
    // back until then.
    void holdBack(const QByteArray& aDatagram, const QHostAddress& aSender, quint16 aSenderPort, bool aCountFaults,
                  int aDelayMs, quint64 aSent);
    // Hands aDatagram, the aSent-th that came, to handle(); aRequestDelayMs: how long the
    // network held it back.
    void deliver(const QByteArray& aDatagram, const QHostAddress& aSender, quint16 aSenderPort, bool aCountFaults,
                 int aRequestDelayMs, quint64 aSent);
    // aArrival on the server's thread aDelayMs from now, when what the network held back
    // arrives: counted as held back on its way until aArrival has run (the scale has heard
    // it, or its port is open again after the report).
    void onArrival(int aDelayMs, const std::function<void()>& aArrival);
    // Closes the scale's port for a moment, in which the socket of aSender:aSenderPort is told
    // that nothing listens there.
    void reportClosedPort(const QHostAddress& aSender, quint16 aSenderPort);
    void sendLate(const QByteArray& aAnswer, const QHostAddress& aReceiver, quint16 aPort, int aPauseMs);
    void write(const QByteArray& aAnswer, const QHostAddress& aReceiver, quint16 aPort);
    // aAction on the server's thread aPauseMs from now, unless the server shuts down first.
    void later(int aPauseMs, const std::function<void()>& aAction);

    QMutex& mSharedMutex;
    const std::function<void(const QString&)>& mEcho;
    MEmulatedNetworkSchedule& mNetwork;
    QUdpSocket* mSocket = nullptr;
    // While a request is handled: how long the network held it back; -1 otherwise.
    int mRequestDelayMs = -1;
    // The datagrams that came, in the order they came; and while one is handled, its place.
    quint64 mCame = 0;
    quint64 mRequestSent = 0;
};

template <typename Fault>
void MUdpEmulatorServer::sendAsFaultSays(const QByteArray& aAnswer, const Fault& aFault, const QHostAddress& aReceiver,
                                         quint16 aPort)
{
    if (aFault.kind == Fault::Silence || aFault.kind == Fault::Drop || aFault.kind == Fault::AnswerLost)
        return;
    if (aFault.kind == Fault::Late || aFault.kind == Fault::LateRefusal) {
        sendLate(aAnswer, aReceiver, aPort, aFault.pauseMs);
        return;
    }
    send(aAnswer, aReceiver, aPort);
    if (aFault.kind == Fault::Duplicate)
        send(aAnswer, aReceiver, aPort);
    else if (aFault.kind == Fault::LateCopy)
        sendLate(aAnswer, aReceiver, aPort, aFault.pauseMs);
}
