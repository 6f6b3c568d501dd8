#pragma once
// A smart-scale peer that only answers, for timing the driver against the wire alone.
//
// The checking emulator of tools/scale-emulator parses and verifies every request, which
// costs far more CPU than the driver itself and would hide it. This peer greets each
// connection, answers every request "Ok" with the number the request carried (a small
// state for "GetState") and keeps the request bytes, per connection, so that a raw
// client can replay exactly the same traffic: the protocol floor.
//
// Plain POSIX sockets on a std::thread; 127.0.0.1 only.

#include <QByteArray>
#include <QList>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

class MAnsweringPeer
{
public:
    using Clock = std::chrono::steady_clock;

    // One connection as the peer saw it.
    struct MConnection
    {
        QList<QByteArray> requests;
        Clock::time_point accepted;
        Clock::time_point lastAnswer;
    };

    MAnsweringPeer();
    ~MAnsweringPeer();
    MAnsweringPeer(const MAnsweringPeer&) = delete;
    MAnsweringPeer& operator=(const MAnsweringPeer&) = delete;

    // Listens on 127.0.0.1 on a free port; false when that fails.
    bool start();
    quint16 port() const { return mPort; }

    // Requests are kept only while recording is on (the replay must not record itself).
    void setRecording(bool aOn);
    // The connections served since the last call, in the order they were accepted; waits
    // until the peer has seen the last client leave.
    QList<MConnection> takeConnections();

private:
    void serve();
    void serveConnection(int aSocket);

    int mListener = -1;
    quint16 mPort = 0;
    std::atomic<bool> mStopping{false};
    std::atomic<bool> mRecording{false};
    std::atomic<bool> mServing{false};
    std::mutex mMutex;
    QList<MConnection> mConnections;
    std::thread mThread;
};

// Replays recorded connections against aPort, each on a connection of its own: waits for
// the greeting, then writes each request in one piece and reads its whole answer before
// the next. False when the peer does not answer.
bool replayConnections(quint16 aPort, const QList<MAnsweringPeer::MConnection>& aConnections);
