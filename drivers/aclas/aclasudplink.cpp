#include "aclasudplink.h"

#include <QNetworkProxy>
#include <QUdpSocket>

#include <chrono>
#include <limits>
#include <thread>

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
        // nothing: that try has no request on its way and no answer coming, and waiting for
        // one would only delay.
        if (!send(aRequest, aSize)) {
            outcome = MOutcome::NetworkError;
            continue;
        }
        const qint64 sentAt = MAclasScaleQuiet::now();
        MTryEnd end;
        outcome = awaitAnswer(sentAt, aTries, aClassify, end);
        if (aTries.ethernet) {
            const qint64 wait = aTries.waitMs;
            // After an earlier try went unanswered, what this try ended on, a datagram whatever
            // the driver made of it or the network's report that nothing listens, may be that
            // try's, come late: then this try's own request and answer are still on their way,
            // as late as that one was. Nothing goes out until they have had as long and one
            // more wait, and at least two waits, whether the exchange ends here or tries again
            // (at once: the same request again, which keeps the order of different requests).
            // So the requests of all tries have reached the scale, or its closed port, by then.
            if ((end.onDatagram || end.onReport) && firstUnansweredAt >= 0) {
                const qint64 lateness = MAclasScaleQuiet::now() - firstUnansweredAt;
                MAclasScaleQuiet::extend(*mQuietUntil, sentAt + qMax(lateness + wait, 2 * wait));
            }
            // This try's answer may still be on its way, or its request may not have reached
            // the scale yet. Nothing stands for either in what the scale sends, so the link
            // waits one more wait for them before another request goes to the scale.
            if (end.answerMayCome) {
                MAclasScaleQuiet::extend(*mQuietUntil, sentAt + 2 * wait);
                if (firstUnansweredAt < 0)
                    firstUnansweredAt = sentAt;
            }
            // A report with no try unanswered before is this try's own: its request met the
            // closed port and nothing of it is on its way. So where nothing listens at all,
            // every try ends at once and nothing is waited for.
        }
        if (outcome == MOutcome::Accepted || outcome == MOutcome::Refused)
            return outcome;
    }
    return outcome;
}

qint64 MAclasUdpLink::receiveBy(qint64 aDeadline, MNone& aWhy)
{
    aWhy = MNone::NoneYet;
    if (!straight()) {
        // Qt's wait comes first even when a datagram may be pending already (it then returns
        // at once): asking Qt for pending datagrams first would silently swallow the network's
        // report that nothing listens at the scale's port. A wake that brings no datagram is
        // that report, taken with the question whether a datagram waits: Qt's read that takes
        // the report keeps its error, and the next wait that runs out then closes the socket,
        // while the question leaves nothing behind. The socket stays connected, and the next
        // wait waits.
        const qint64 remaining = qMax<qint64>(aDeadline - MAclasScaleQuiet::now(), 0);
        if (mSocket->waitForReadyRead(int(remaining))) {
            if (mSocket->hasPendingDatagrams())
                return mSocket->readDatagram(mReceiveBuffer.data(), qint64(mReceiveBuffer.size()));
            aWhy = MNone::Reported;
            return -1;
        }
        // The socket's error stays set from whatever failed last, even after later reads
        // succeeded; a wait that ran out has just set it to the time-out. Any other failure
        // has closed the socket.
        if (mSocket->state() != QAbstractSocket::ConnectedState
            || mSocket->error() != QAbstractSocket::SocketTimeoutError)
            aWhy = MNone::Failed;
        return -1;
    }
    // On the descriptor, read straight into a buffer that holds any datagram, rather than
    // asking first whether one waits and how long it is: each question is a call into the
    // system, and an upload makes tens of thousands of exchanges.
    char* buffer = mReceiveBuffer.data();
    const qint64 size = qint64(mReceiveBuffer.size());
    for (;;) {
        const qint64 remaining = aDeadline - MAclasScaleQuiet::now();
        // A signal may end a wait before the deadline: the next one waits for what is left.
        // (The system rounds a wait up to its clock ticks, so the deadline may pass by one.)
        const int remainingMs = int(qMin<qint64>(remaining, std::numeric_limits<int>::max()));
        const qint64 read = remaining > 0 ? mDescriptor.receiveWithin(buffer, size, remainingMs, aWhy)
                                          : mDescriptor.receiveNow(buffer, size, aWhy);
        if (read >= 0 || aWhy != MNone::NoneYet || remaining <= 0)
            return read;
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
    dropQueued(aTries);
    if (!aTries.ethernet)
        return;
    // What came while the link slept, no longer reading, is as stale as what came before.
    if (!waitOutQuietTime(aTries))
        dropQueued(aTries);
}

void MAclasUdpLink::dropQueued(const MTries& aTries)
{
    // An answer that came too late for an earlier request, or twice, would otherwise be
    // taken for this one's, however long ago the last exchange ended. The system hands a
    // network's report to the next read before the datagrams queued, whichever came first,
    // so the reading goes on past reports: a report ends nothing here. Bounded, reports
    // counted, so a peer that floods the port cannot hold the caller here.
    for (int read = 0; read < aTries.datagramsPerTry; ++read) {
        MNone why = MNone::NoneYet;
        if (receiveBy(MAclasScaleQuiet::now(), why) < 0 && why != MNone::Reported)
            return;
        if (!aTries.ethernet)
            return;
    }
}

bool MAclasUdpLink::waitOutQuietTime(const MTries& aTries)
{
    // What comes while the scale may still hear an earlier request, or an answer to an
    // earlier try may still come, is dropped, datagram by datagram, until then: bounded by
    // that time alone. On the lossless road the time has long passed.
    const qint64 quietUntil = mQuietUntil->load();
    int reports = 0;
    while (quietUntil - MAclasScaleQuiet::now() > 0) {
        MNone why = MNone::NoneYet;
        if (receiveBy(quietUntil, why) >= 0 || why == MNone::NoneYet)
            continue;
        // The network's report that nothing listens at the scale's port may be an earlier
        // try's, while the request of another is still on its way to a scale whose port
        // opens again: the time is waited out all the same. The report is taken with the
        // read, so the next wait waits. Each report answers a datagram sent from here, so
        // more than a try's worth of them is a socket that cannot be waited on: so is a
        // failed read. The rest of the time then passes without reading.
        if (why == MNone::Reported && ++reports <= aTries.datagramsPerTry)
            continue;
        const qint64 left = quietUntil - MAclasScaleQuiet::now();
        if (left > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(left));
        return false;
    }
    return true;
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
        MNone why = MNone::NoneYet;
        const qint64 read = receiveBy(deadline, why);
        if (read < 0) {
            switch (why) {
            case MNone::NoneYet: // the wait is over
                aEnd.answerMayCome = true;
                return received ? MOutcome::Unaccepted : MOutcome::Silent;
            case MNone::Reported: // nothing listens at the scale's port: no answer is coming
                aEnd.onReport = true;
                return MOutcome::NetworkError;
            case MNone::Failed: // the socket cannot be read; the request may be on its way
                aEnd.answerMayCome = true;
                return MOutcome::NetworkError;
            }
        }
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
