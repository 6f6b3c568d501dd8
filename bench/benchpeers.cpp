/*
 * Puts the smart scale's connection-recording MAnsweringPeer and the UDP answering peer behind the
 * MBenchPeer face; the UDP peer is paired with an LS215 or LS215 M3 answer table. startBenchPeer
 * builds and starts the family's peer. The benchmark then calls forget() to drop what came before
 * an upload, keep() after it to store the upload's requests in mScript, and replay() to send
 * mScript again with a raw client. keep() replaces the stored script each time, so replay() sends
 * only the last kept upload.
 */
#include "benchpeers.h"

#include "answeringpeer.h"
#include "lsanswers.h"
#include "lsm3answers.h"
#include "udpansweringpeer.h"

#include <string>
#include <vector>

namespace {

// The ports the Aclas drivers always send to.
constexpr uint16_t lsPort = 5001;
constexpr uint16_t lsM3Port = 5002;

class MSmartBenchPeer : public MBenchPeer
{
public:
    bool start()
    {
        // Kept on every road alike, the floor's own connections included (forget() drops them).
        mPeer.setRecording(true);
        return mPeer.start();
    }
    QString address() const override { return QStringLiteral("127.0.0.1"); }
    int port() const override { return mPeer.port(); }
    void forget() override { mPeer.takeConnections(); }
    int keep() override
    {
        // Waits until the peer has seen the component's last connection close.
        mScript = mPeer.takeConnections();
        // Counts requests over every kept connection: two connections with 3 and 4 requests answer
        // 7.
        int requests = 0;
        for (const MAnsweringPeer::MConnection& connection : qAsConst(mScript))
            requests += connection.requests.size();
        return requests;
    }
    bool replay() override { return replayConnections(mPeer.port(), mScript); }

private:
    MAnsweringPeer mPeer;
    QList<MAnsweringPeer::MConnection> mScript;
};

// Answers must be an MDatagramAnswers that can be built from the peer's bound address.
template <class Answers>
class MUdpBenchPeer : public MBenchPeer
{
public:
    bool start(int aFirstHost, uint16_t aPort)
    {
        if (!mPeer.bind(aFirstHost, aPort))
            return false;
        // Made only after bind, since the answers report the address actually bound, which may lie
        // past aFirstHost.
        mAnswers = std::make_unique<Answers>(mPeer.address());
        mPeer.start(*mAnswers);
        return true;
    }
    QString address() const override { return QString::fromStdString(mPeer.addressText()); }
    int port() const override { return mPeer.port(); }
    void forget() override { mPeer.takeRequests(); }
    int keep() override
    {
        // Each datagram counts as one request.
        mScript = mPeer.takeRequests();
        return int(mScript.size());
    }
    bool replay() override { return replayDatagrams(mPeer.address(), mPeer.port(), mScript); }

private:
    // Declared before the peer, so that the peer's thread has stopped before they go.
    std::unique_ptr<Answers> mAnswers;
    MUdpAnsweringPeer mPeer;
    std::vector<std::string> mScript;
};

} // namespace

// aError is written only when the answer is null.
std::unique_ptr<MBenchPeer> startBenchPeer(MBenchPeer::Family aFamily, int aFirstHost, QString* aError)
{
    switch (aFamily) {
    case MBenchPeer::SmartScale: {
        auto peer = std::make_unique<MSmartBenchPeer>();
        if (peer->start())
            return peer;
        *aError = QStringLiteral("the smart-scale peer cannot listen on 127.0.0.1");
        return nullptr;
    }
    case MBenchPeer::LS215: {
        auto peer = std::make_unique<MUdpBenchPeer<MLSAnswers>>();
        if (peer->start(aFirstHost, lsPort))
            return peer;
        *aError = QStringLiteral("no loopback address from 127.0.0.%1 on has port %2 free").arg(aFirstHost).arg(lsPort);
        return nullptr;
    }
    case MBenchPeer::LS215M3: {
        auto peer = std::make_unique<MUdpBenchPeer<MLSM3Answers>>();
        if (peer->start(aFirstHost, lsM3Port))
            return peer;
        *aError = QStringLiteral("no loopback address from 127.0.0.%1 on has port %2 free").arg(aFirstHost).arg(lsM3Port);
        return nullptr;
    }
    }
    *aError = QStringLiteral("unknown scale family");
    // Reached only for a value outside the enum.
    return nullptr;
}
