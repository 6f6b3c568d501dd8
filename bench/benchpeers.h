#pragma once
// The answering peer of each scale family behind one face, so that the upload benchmark
// takes every family the same way: the component uploads to the peer, the peer keeps what
// came, and a raw client sends exactly that again to the same peer (the protocol floor).
//
// The peers run on threads of this process: the CPU time of the process then holds the
// peer's share on both roads alike.

#include <QString>

#include <memory>

class MBenchPeer
{
public:
    enum Family { SmartScale, LS215, LS215M3 };

    virtual ~MBenchPeer() = default;

    // Where the component is to find the scale: ScaleIP and ScalePort.
    virtual QString address() const = 0;
    virtual int port() const = 0;

    // Forgets the requests that came so far.
    virtual void forget() = 0;
    // Keeps the requests that came since the last forget() or keep() as what replay()
    // sends; returns their number.
    virtual int keep() = 0;
    // Sends the kept requests again with a raw client, each after the answer to the one
    // before; false when the peer does not answer.
    virtual bool replay() = 0;
};

// A started peer for aFamily; null, with the reason in aError, when it cannot listen. The
// UDP families listen on their fixed port at a loopback address of their own, the first
// free one from 127.0.0.aFirstHost on.
std::unique_ptr<MBenchPeer> startBenchPeer(MBenchPeer::Family aFamily, int aFirstHost, QString* aError);
