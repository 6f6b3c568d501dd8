#include "aclasudplink.h"

#include <QNetworkProxy>
#include <QUdpSocket>

#include <limits>

MAclasUdpCalls MAclasUdpCalls::production()
{
#ifdef Q_OS_WIN
    return {false};
#else
    return {true};
#endif
}

MAclasUdpLink::MAclasUdpLink(QObject* aSocketParent)
    : mSocket(new QUdpSocket(aSocketParent))
{
    // The system's proxy settings must never apply to the scale.
    mSocket->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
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
    // A new connection has a port of its own, so no answer meant for the old one reaches it;
    // but the scale may still hear a request sent from the old one, or from another link.
    mQuietUntil = MAclasScaleQuiet::forScale(aAddress, aPort);
    mDescriptor.detach();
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
    // Where the descriptor will not go, Qt's calls do the work.
    if (MAclasUdpCalls::current().straight)
        mDescriptor.attach(mSocket->socketDescriptor());
    return true;
}

bool MAclasUdpLink::close(int aTimeoutMs)
{
    mDescriptor.detach();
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
    // The send of the first try whose answer had not come by the end of its wait: -1 while
    // every try has had its answer, or none went out.
    qint64 firstUnansweredAt = -1;
    for (int attempt = 0; attempt < aTries.tries; ++attempt) {
        // Linux reports an earlier "port unreachable" on the next send, which then sends
        // nothing: that try has no answer coming, and waiting for one would only delay.
        if (!send(aRequest, aSize)) {
            outcome = MOutcome::NetworkError;
            continue;
        }
        const qint64 sentAt = MAclasScaleQuiet::now();
        MTryEnd end;
        outcome = awaitAnswer(sentAt, aTries, aClassify, end);
        if (aTries.ethernet) {
            // After an earlier try went unanswered, the datagram this try ended on, whatever
            // the driver made of it, may be that try's late answer: then this try's own
            // request and answer are still on their way, as late as that one was. Nothing
            // goes out until they have had as long and one more wait, whether the exchange
            // ends here or tries again. That is at least two waits after this try, so the
            // requests of all tries have reached the scale by then.
            if (end.onDatagram && firstUnansweredAt >= 0) {
                const qint64 lateness = MAclasScaleQuiet::now() - firstUnansweredAt;
                MAclasScaleQuiet::extend(*mQuietUntil, sentAt + lateness + qint64(aTries.waitMs));
            }
            // This try's answer may still be on its way, or its request may not have reached
            // the scale yet. Nothing stands for either in what the scale sends, so the link
            // waits one more wait for them before another request goes to the scale.
            if (end.answerMayCome) {
                MAclasScaleQuiet::extend(*mQuietUntil, sentAt + 2 * qint64(aTries.waitMs));
                if (firstUnansweredAt < 0)
                    firstUnansweredAt = sentAt;
            }
        }
        if (outcome == MOutcome::Accepted || outcome == MOutcome::Refused)
            return outcome;
    }
    return outcome;
}

qint64 MAclasUdpLink::receive()
{
    // Read straight into a buffer that holds any datagram, rather than asking first whether
    // one waits and how long it is: each question is a call into the system, and an upload
    // makes tens of thousands of exchanges.
    if (straight()) {
        bool noneYet = false;
        return mDescriptor.receiveNow(mReceiveBuffer.data(), qint64(mReceiveBuffer.size()), noneYet);
    }
    return mSocket->readDatagram(mReceiveBuffer.data(), qint64(mReceiveBuffer.size()));
}

qint64 MAclasUdpLink::receiveBy(qint64 aDeadline, bool& aTimedOut)
{
    aTimedOut = false;
    if (!straight()) {
        // Qt's wait comes first even when a datagram may be pending already (it then returns
        // at once): asking Qt for pending datagrams first would silently swallow the error
        // report that tells the wait nothing listens at the scale's port. On the descriptor
        // the read itself reports it.
        const qint64 remaining = qMax<qint64>(aDeadline - MAclasScaleQuiet::now(), 0);
        if (mSocket->waitForReadyRead(int(remaining)))
            return receive();
        // The socket's error stays set from whatever failed last, even after later reads
        // succeeded; a wait that ran out has just set it to the time-out.
        aTimedOut = mSocket->state() == QAbstractSocket::ConnectedState
                    && mSocket->error() == QAbstractSocket::SocketTimeoutError;
        return -1;
    }
    char* buffer = mReceiveBuffer.data();
    const qint64 size = qint64(mReceiveBuffer.size());
    for (;;) {
        const qint64 remaining = aDeadline - MAclasScaleQuiet::now();
        bool noneYet = false;
        // A signal may end a wait before the deadline: the next one waits for what is left.
        // (The system rounds a wait up to its clock ticks, so the deadline may pass by one.)
        const int remainingMs = int(qMin<qint64>(remaining, std::numeric_limits<int>::max()));
        const qint64 read = remaining > 0 ? mDescriptor.receiveWithin(buffer, size, remainingMs, noneYet)
                                          : mDescriptor.receiveNow(buffer, size, noneYet);
        if (read >= 0 || !noneYet)
            return read;
        if (remaining <= 0) {
            aTimedOut = true;
            return -1;
        }
    }
}

bool MAclasUdpLink::send(const char* aRequest, int aSize)
{
    if (straight())
        return mDescriptor.send(aRequest, aSize);
    return mSocket->write(aRequest, aSize) == aSize;
}

bool MAclasUdpLink::straight()
{
    if (mDescriptor.descriptor() < 0)
        return false;
    // Qt closes or replaces its descriptor only through the link, which detaches first; this
    // keeps a number the system may have given to another file from ever being used.
    if (mDescriptor.descriptor() != mSocket->socketDescriptor()) {
        mDescriptor.detach();
        return false;
    }
    return true;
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
    if (!aTries.ethernet)
        return;

    // What comes while the scale may still hear an earlier request, or an answer to an
    // earlier try may still come, is dropped too, datagram by datagram, until then: bounded
    // by that time alone. On the lossless road the time has long passed.
    const qint64 quietUntil = mQuietUntil->load();
    bool timedOut = false;
    while (quietUntil - MAclasScaleQuiet::now() > 0) {
        // Woken by the network's error report rather than by a datagram (see awaitAnswer):
        // nothing listens at the scale's port, so nothing more is coming, and a request
        // still on its way finds no scale to hear it either.
        if (receiveBy(quietUntil, timedOut) < 0)
            return;
    }
}

MAclasUdpLink::MOutcome MAclasUdpLink::awaitAnswer(qint64 aSentAt, const MTries& aTries, const MClassify& aClassify,
                                                   MTryEnd& aEnd)
{
    aEnd = MTryEnd();
    const qint64 deadline = aSentAt + (aTries.ethernet ? aTries.waitMs : 0);
    bool received = false;
    QByteArray datagram;
    // One datagram is one answer, and one that is not this request's (an earlier request's
    // answer that came late or twice) does not end the try: the try reads on until its wait
    // is over, at most the cap.
    for (int datagrams = 0; datagrams < aTries.datagramsPerTry; ++datagrams) {
        bool timedOut = false;
        const qint64 read = receiveBy(deadline, timedOut);
        if (read < 0 && timedOut) {
            aEnd.answerMayCome = true;
            return received ? MOutcome::Unaccepted : MOutcome::Silent;
        }
        // Woken by such a report rather than by a datagram, the try has no answer coming.
        if (read < 0)
            return MOutcome::NetworkError;
        received = true;
        if (read == 0)
            continue;
        // A copy of its own: the driver may keep the answer it accepts.
        datagram = QByteArray(mReceiveBuffer.data(), int(read));
        switch (aClassify(datagram)) {
        case MVerdict::Accepted:
            aEnd.onDatagram = true;
            return MOutcome::Accepted;
        case MVerdict::RefusedStop:
            aEnd.onDatagram = true;
            return MOutcome::Refused;
        case MVerdict::RefusedRetry:
            aEnd.onDatagram = true;
            return MOutcome::Unaccepted;
        case MVerdict::Rejected:
            break;
        }
    }
    // A flood: the try's own answer may still be among what is coming.
    aEnd.onDatagram = true;
    aEnd.answerMayCome = true;
    return MOutcome::Unaccepted;
}
