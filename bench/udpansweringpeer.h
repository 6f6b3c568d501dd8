#pragma once
// A UDP scale peer that only answers, for timing a UDP driver against the wire alone.
//
// The checking emulators of tools/scale-emulator decode and verify every datagram, which
// costs more CPU than the driver and would hide it. This peer does what any correct scale
// must do at the least: it reads a datagram, tells from its header what is asked, and sends
// a ready answer back to the sender. It keeps every request (the bytes, in order of
// arrival), so that a raw client can send exactly the same datagrams again: the protocol
// floor. It keeps them on every road alike, so that keeping them costs each road the same.
//
// Plain POSIX sockets on a std::thread; 127.0.0.0/8 only.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What a scale family answers.
class MDatagramAnswers
{
public:
    static constexpr int maxAnswerSize = 2048;

    virtual ~MDatagramAnswers() = default;
    // Writes the answer to the aSize bytes of aRequest into aAnswer (room for
    // maxAnswerSize bytes) and returns its size; 0 sends nothing.
    virtual int answer(const unsigned char* aRequest, int aSize, unsigned char* aAnswer) const = 0;
};

class MUdpAnsweringPeer
{
public:
    MUdpAnsweringPeer() = default;
    ~MUdpAnsweringPeer();
    MUdpAnsweringPeer(const MUdpAnsweringPeer&) = delete;
    MUdpAnsweringPeer& operator=(const MUdpAnsweringPeer&) = delete;

    // Binds aPort on 127.0.0.aFirstHost, or on the next loopback address when that one is
    // taken (by a test's emulated scale on the same fixed port, say); false when none of
    // the addresses up to 127.0.0.254 is free.
    bool bind(int aFirstHost, uint16_t aPort);
    // Starts answering with aAnswers, which must outlive the peer. Apart from bind() so
    // that the answers can report the address bound, as a scale reports its own.
    void start(const MDatagramAnswers& aAnswers);
    // The bound address, host byte order, and its dotted text.
    uint32_t address() const { return mAddress; }
    std::string addressText() const;
    uint16_t port() const { return mPort; }

    // The requests received since the last call, in order of arrival.
    std::vector<std::string> takeRequests();

private:
    void serve();

    const MDatagramAnswers* mAnswers = nullptr;
    int mSocket = -1;
    uint32_t mAddress = 0;
    uint16_t mPort = 0;
    std::atomic<bool> mStopping{false};
    std::mutex mMutex;
    std::vector<std::string> mRequests;
    std::thread mThread;
};

// Sends each request in a datagram of its own to aAddress:aPort (host byte order) and waits
// for one answer before the next. False when an answer does not come within a second.
bool replayDatagrams(uint32_t aAddress, uint16_t aPort, const std::vector<std::string>& aRequests);
