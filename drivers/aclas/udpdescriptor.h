#pragma once
// Datagrams read and written straight on a connected UDP socket's descriptor, for the link
// to its scale (see aclasudplink.h).
//
// Qt waits for a datagram and then reads it: two calls into the system, where a descriptor
// in blocking mode with a receive time-out does both in one; with the stale datagrams drained
// and the request sent, an exchange makes three calls instead of four, and the scale's
// uploads make tens of thousands of exchanges. Not on Windows, whose builds keep Qt's calls:
// there attach always fails.

#include <QtGlobal>

class MUdpDescriptor
{
public:
    // Why a read brought no datagram.
    enum class MNone {
        NoneYet,  // nothing waits (or came within the wait)
        Reported, // the network reported an error for a datagram sent earlier (nothing listens
                  // at the peer's port, say): the report is taken with this read
        Failed    // the socket could not be read
    };

    // Switches aDescriptor (a connected UDP socket) to blocking mode; false, with nothing
    // changed, where that fails or is not done. Every read and write then goes through this.
    bool attach(qintptr aDescriptor);
    void detach() { mDescriptor = -1; }
    qintptr descriptor() const { return mDescriptor; }

    // The next datagram into aBuffer, if one is there: its size, or -1 and aWhy.
    qint64 receiveNow(char* aBuffer, qint64 aSize, MNone& aWhy);
    // The same, waiting aTimeoutMs (above 0) for one. A signal that ends the wait early is
    // NoneYet too.
    qint64 receiveWithin(char* aBuffer, qint64 aSize, int aTimeoutMs, MNone& aWhy);
    // Whether all aSize bytes went as one datagram. Never waits for room to send.
    bool send(const char* aBytes, int aSize);

private:
    qintptr mDescriptor = -1;
    // The receive time-out the descriptor has: set again only when a wait differs.
    int mTimeoutMs = -1;
};
