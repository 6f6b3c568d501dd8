#pragma once
// The one connected UDP socket an Aclas driver talks to its scale through, and the tries of
// a request until an answer the driver accepts comes. What a datagram means is the driver's
// business: it classifies each one as it arrives.
//
// The scale's answers do not say which request they answer, and a request that went without
// its answer may still reach the scale after it. So a datagram the driver rejects does not
// end a try: the try reads on until its wait is over. It ends on an answer the driver
// accepts, on a refusal (after which the driver gives up or tries again at once), on the
// network's report that nothing listens at the scale's port, on a flood of datagrams, or
// when its wait is over. At the start of every exchange, however long after the last one,
// the link drops whatever waits on the socket, up to a try's cap of datagrams, the
// network's reports that nothing listens among it (the system hands a report to the next
// read before the datagrams queued), so that nothing that came before a request can pass
// for its answer. And before the next request goes out the link keeps quiet, dropping
// whatever comes, so that nothing meant for an earlier try can pass for the new request's
// answer, and no earlier request can reach the scale after it:
// - after a try that got no answer within its wait, until one more wait has passed after it;
// - after a try that ended on a datagram or on a report, later than a try that went
//   unanswered (the datagram, an answer taken, a refusal or the last of a flood, or the
//   report may be the earlier try's, come late), until that try has had as long as that
//   took, and one more wait, and two waits at least; whether the exchange ends there or
//   tries again. A try sent again goes at once all the same: it is the same request, so
//   the order of different requests holds.
// A report that comes while the link keeps quiet does not end the quiet time: it may be an
// earlier try's while another try's request is still on its way to a scale whose port opens
// again. Where the link gives up reading in that time (more reports than a try's cap, or a
// socket that cannot be read), it sleeps the rest out and then drops what came meanwhile.
// Where nothing listens at all, each try's own report ends it at once and nothing is
// waited for.
// That time is the scale's (aclasscalequiet.h): a close, a new connection or another driver
// object for the same scale waits it out too. So of the requests this process sends to a
// scale one after another, one that reaches the scale within two waits of its sending never
// reaches it after a later one.
// What the link cannot tell apart: an answer or a report later than that time, and a copy
// of an answer that the network sent twice, that arrive after the next request went out are
// taken for that request's. Acknowledgements carry nothing that ties them to their request,
// so only waiting after every answer would catch the copy, and that would slow every
// exchange. Nor can it hold back what other processes or computers send to the scale.

#include "aclasscalequiet.h"
#include "drivertimings.h"
#include "udpdescriptor.h"

#include <QByteArray>
#include <QHostAddress>

#include <functional>
#include <vector>

class QObject;
class QUdpSocket;

// Whether the link reads and writes its datagrams on the socket's descriptor straight (see
// udpdescriptor.h) or through Qt's socket calls, as the Windows build always does. Taken at
// each connection. Tests run the lossy uploads both ways through MAclasUdpCallsOverride.
struct MAclasUdpCalls
{
    bool straight;

    static MAclasUdpCalls production();
    static MAclasUdpCalls current() { return currentDriverTimings<MAclasUdpCalls>(); }
};

// Test-only.
using MAclasUdpCallsOverride = MDriverTimingsOverride<MAclasUdpCalls>;

class MAclasUdpLink
{
public:
    // What one datagram is to the request that went out.
    enum class MVerdict {
        Accepted,     // the answer: the exchange succeeds
        RefusedStop,  // the scale declined the request: the exchange ends without more tries
        RefusedRetry, // the scale declined the request this time: the next try goes at once
        Rejected      // not the answer: the next datagram, or the next try, may bring it
    };
    // How an exchange ended.
    enum class MOutcome {
        Accepted,
        Refused,
        Silent,      // the last try received no datagram at all within its wait
        Unaccepted,  // the last try received datagrams, none of them accepted
        NetworkError // the last try ended on an error the network reported (nothing listens at
                     // the scale's port, say), or on a socket that could not be read, rather than
                     // on its wait
    };

    struct MTries
    {
        int waitMs;          // for an answer, per try
        int tries;
        // Read in one try, and drained before the first, at the most: a peer that floods the
        // port ends the try early rather than holding the caller.
        int datagramsPerTry;
        // Off (the serial link mode) nothing is waited for and one stale datagram at the
        // most is drained.
        bool ethernet;
    };

    using MClassify = std::function<MVerdict(const QByteArray& aDatagram)>;

    // aSocketParent becomes the socket's parent; the link deletes the socket itself either way.
    explicit MAclasUdpLink(QObject* aSocketParent);
    ~MAclasUdpLink();
    MAclasUdpLink(const MAclasUdpLink&) = delete;
    MAclasUdpLink& operator=(const MAclasUdpLink&) = delete;

    bool isConnected() const;
    // False, with the socket back to unconnected, when the port is out of range or the
    // socket does not connect within aTimeoutMs.
    bool connectTo(const QHostAddress& aAddress, int aPort, int aTimeoutMs);
    // True when the socket is unconnected now or becomes so within aTimeoutMs.
    bool close(int aTimeoutMs);

    // Keeps quiet while the scale may still hear an earlier request, dropping what comes,
    // then sends aSize bytes of aRequest up to aTries.tries times, handing every datagram
    // received to aClassify until it accepts or refuses one.
    MOutcome exchange(const char* aRequest, int aSize, const MTries& aTries, const MClassify& aClassify);

private:
    // What came before this exchange, and what comes while the scale may still hear an
    // earlier request.
    void dropStaleDatagrams(const MTries& aTries);
    // What waits on the socket now, the network's reports among it, up to aTries' cap.
    void dropQueued(const MTries& aTries);
    // Reads and drops until the scale's quiet time is over; false when it gave up reading
    // (a flood of reports, a socket that cannot be read) and slept the rest of the time out.
    bool waitOutQuietTime(const MTries& aTries);
    using MNone = MUdpDescriptor::MNone;
    // How one try ended, beyond its outcome.
    struct MTryEnd
    {
        bool onDatagram = false;    // on a datagram, before its wait was over
        bool onReport = false;      // on the network's report that nothing listens, before then
        bool answerMayCome = false; // without its answer, which may still come after it
    };
    // One try's reading, from aSentAt (on MAclasScaleQuiet::now()'s clock) until its wait is
    // over.
    MOutcome awaitAnswer(qint64 aSentAt, const MTries& aTries, const MClassify& aClassify, MTryEnd& aEnd);
    // The next datagram by aDeadline (on the same clock; one already past: only what waits
    // now) into mReceiveBuffer: its size, or -1 and aWhy: NoneYet when the deadline passed,
    // Reported when the network's report came instead (taken with this read), Failed when
    // the socket cannot be read.
    qint64 receiveBy(qint64 aDeadline, MNone& aWhy);
    bool send(const char* aRequest, int aSize);
    // The descriptor while it is still the socket's own.
    bool straight();

    QUdpSocket* mSocket = nullptr;
    // Room for the largest datagram UDP carries.
    std::vector<char> mReceiveBuffer = std::vector<char>(65536);
    // The scale's, once the link is aimed at one; until then the scale may still hear an
    // earlier request, or an answer to an earlier try may still come.
    MAclasScaleQuiet::MQuietUntil mQuietUntil = MAclasScaleQuiet::unshared();
    MUdpDescriptor mDescriptor;
};
