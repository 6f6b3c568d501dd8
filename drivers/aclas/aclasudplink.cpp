#include "aclasudplink.h"

#include <QNetworkProxy>
#include <QUdpSocket>

MAclasUdpLink::MAclasUdpLink(QObject* aSocketParent)
    : mSocket(new QUdpSocket(aSocketParent))
{
    // The system's proxy settings must never apply to the scale.
    mSocket->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    mClock.start();
}

MAclasUdpLink::~MAclasUdpLink()
{
    // No event loop runs on 1C's thread, so deferred deletion would never happen.
    delete mSocket;
    mSocket = nullptr;
}

bool MAclasUdpLink::isConnected() const
{
    return mSocket->state() == QAbstractSocket::ConnectedState;
}

bool MAclasUdpLink::connectTo(const QHostAddress& aAddress, int aPort, int aTimeoutMs)
{
    // A new connection has a port of its own: nothing meant for the old one reaches it.
    mQuietUntil = 0;
    // A port outside 1..65535 would reach no scale (and the system would take 0 as "any"),
    // so it never gets as far as the socket.
    if (aPort <= 0 || aPort > 0xFFFF)
        return false;
    // An address, never a name: no host-name lookup starts on a thread of Qt's pool.
    mSocket->connectToHost(aAddress, quint16(aPort), QIODevice::ReadWrite);
    if (mSocket->state() != QAbstractSocket::ConnectedState && !mSocket->waitForConnected(aTimeoutMs)) {
        mSocket->abort();
        return false;
    }
    return true;
}

bool MAclasUdpLink::close(int aTimeoutMs)
{
    mQuietUntil = 0;
    if (mSocket->state() == QAbstractSocket::UnconnectedState)
        return true;
    mSocket->disconnectFromHost();
    if (mSocket->state() == QAbstractSocket::UnconnectedState)
        return true;
    return mSocket->waitForDisconnected(aTimeoutMs);
}

MAclasUdpLink::MOutcome MAclasUdpLink::exchange(const char* aRequest, int aSize, const MTries& aTries,
                                                const MClassify& aClassify)
{
    dropStaleDatagrams(aTries);

    // The last try decides.
    MOutcome outcome = MOutcome::Silent;
    for (int attempt = 0; attempt < aTries.tries; ++attempt) {
        // Linux reports an earlier "port unreachable" on the next send, which then sends
        // nothing: that try has no answer coming, and waiting for one would only delay.
        if (mSocket->write(aRequest, aSize) != aSize) {
            outcome = MOutcome::NetworkError;
            continue;
        }
        const qint64 sentAt = mClock.elapsed();
        bool answerMayCome = false;
        outcome = awaitAnswer(sentAt, aTries, aClassify, answerMayCome);
        if (outcome == MOutcome::Accepted || outcome == MOutcome::Refused)
            return outcome;
        // This try's answer may still be on its way. Nothing stands for it in what the scale
        // sends, so the link waits one more wait for it before another request goes.
        if (aTries.ethernet && answerMayCome)
            mQuietUntil = qMax(mQuietUntil, sentAt + 2 * qint64(aTries.waitMs));
    }
    return outcome;
}

qint64 MAclasUdpLink::receive()
{
    // Read straight into a buffer that holds any datagram, rather than asking first whether
    // one waits and how long it is: each question is a call into the system, and an upload
    // makes tens of thousands of exchanges.
    return mSocket->readDatagram(mReceiveBuffer.data(), qint64(mReceiveBuffer.size()));
}

void MAclasUdpLink::dropStaleDatagrams(const MTries& aTries)
{
    // An answer that came too late for an earlier request, or twice, would otherwise be
    // taken for this one's. Bounded, so a peer that floods the port cannot hold the caller
    // here.
    for (int drained = 0; drained < aTries.datagramsPerTry && receive() >= 0; ++drained) {
        if (!aTries.ethernet)
            break;
    }

    // What comes while an earlier try's answer may still come is dropped too, datagram by
    // datagram, until then: bounded by that time alone.
    const qint64 quietUntil = mQuietUntil;
    mQuietUntil = 0;
    if (!aTries.ethernet)
        return;
    for (;;) {
        const qint64 remaining = quietUntil - mClock.elapsed();
        if (remaining <= 0)
            return;
        // Woken by the network's error report rather than by a datagram (see awaitAnswer),
        // nothing more is coming.
        if (!mSocket->waitForReadyRead(int(remaining)) || receive() < 0)
            return;
    }
}

MAclasUdpLink::MOutcome MAclasUdpLink::awaitAnswer(qint64 aSentAt, const MTries& aTries, const MClassify& aClassify,
                                                   bool& aAnswerMayCome)
{
    aAnswerMayCome = false;
    const qint64 deadline = aSentAt + (aTries.ethernet ? aTries.waitMs : 0);
    bool received = false;
    QByteArray datagram;
    // One datagram is one answer, and one that is not this request's (an earlier request's
    // answer that came late or twice) does not end the try: the try reads on until its wait
    // is over, at most the cap.
    for (int datagrams = 0; datagrams < aTries.datagramsPerTry; ++datagrams) {
        // The wait comes first even when a datagram may be pending already (it then returns
        // at once): asking for pending datagrams first would silently swallow the error
        // report that tells the wait nothing listens at the scale's port.
        const qint64 remaining = qMax<qint64>(deadline - mClock.elapsed(), 0);
        if (!mSocket->waitForReadyRead(int(remaining))) {
            // The socket's error stays set from whatever failed last, even after later reads
            // succeeded; a wait that ran out has just set it to the time-out.
            if (mSocket->state() == QAbstractSocket::ConnectedState
                && mSocket->error() == QAbstractSocket::SocketTimeoutError) {
                aAnswerMayCome = true;
                return received ? MOutcome::Unaccepted : MOutcome::Silent;
            }
            return MOutcome::NetworkError;
        }
        // Woken by such a report rather than by a datagram, the try has no answer coming.
        const qint64 read = receive();
        if (read < 0)
            return MOutcome::NetworkError;
        received = true;
        if (read == 0)
            continue;
        // A copy of its own: the driver may keep the answer it accepts.
        datagram = QByteArray(mReceiveBuffer.data(), int(read));
        switch (aClassify(datagram)) {
        case MVerdict::Accepted:
            return MOutcome::Accepted;
        case MVerdict::RefusedStop:
            return MOutcome::Refused;
        case MVerdict::RefusedRetry:
            return MOutcome::Unaccepted;
        case MVerdict::Rejected:
            break;
        }
    }
    // A flood: the try's own answer may still be among what is coming.
    aAnswerMayCome = true;
    return MOutcome::Unaccepted;
}
