#include "udpdescriptor.h"

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace {

bool noneYet(int aError)
{
    return aError == EAGAIN || aError == EWOULDBLOCK;
}

// The errors the system keeps on a connected UDP socket when the network reports that a
// datagram it sent went nowhere, and hands over once, to the next read or send.
bool reported(int aError)
{
    switch (aError) {
    case ECONNREFUSED: // port unreachable: nothing listens there
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
#ifdef ENONET
    case ENONET:
#endif
    case ENOPROTOOPT:
        return true;
    default:
        return false;
    }
}

MUdpDescriptor::MNone why(int aError)
{
    if (noneYet(aError))
        return MUdpDescriptor::MNone::NoneYet;
    return reported(aError) ? MUdpDescriptor::MNone::Reported : MUdpDescriptor::MNone::Failed;
}

} // namespace

bool MUdpDescriptor::attach(qintptr aDescriptor)
{
    mDescriptor = -1;
    mTimeoutMs = -1;
    const int descriptor = int(aDescriptor);
    const int flags = descriptor >= 0 ? fcntl(descriptor, F_GETFL) : -1;
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return false;
    mDescriptor = aDescriptor;
    return true;
}

qint64 MUdpDescriptor::receiveNow(char* aBuffer, qint64 aSize, MNone& aWhy)
{
    ssize_t read;
    do
        read = ::recv(int(mDescriptor), aBuffer, size_t(aSize), MSG_DONTWAIT);
    while (read < 0 && errno == EINTR);
    if (read < 0)
        aWhy = why(errno);
    return read;
}

qint64 MUdpDescriptor::receiveWithin(char* aBuffer, qint64 aSize, int aTimeoutMs, MNone& aWhy)
{
    if (aTimeoutMs != mTimeoutMs) {
        const timeval timeout {aTimeoutMs / 1000, (aTimeoutMs % 1000) * 1000};
        if (setsockopt(int(mDescriptor), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
            aWhy = MNone::Failed;
            return -1;
        }
        mTimeoutMs = aTimeoutMs;
    }
    // A signal ends the wait early; the caller, which keeps the deadline, waits again.
    const ssize_t read = ::recv(int(mDescriptor), aBuffer, size_t(aSize), 0);
    if (read < 0)
        aWhy = errno == EINTR ? MNone::NoneYet : why(errno);
    return read;
}

bool MUdpDescriptor::send(const char* aBytes, int aSize)
{
    ssize_t sent;
    do
        sent = ::send(int(mDescriptor), aBytes, size_t(aSize), MSG_DONTWAIT | MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == aSize;
}

#else

bool MUdpDescriptor::attach(qintptr) { return false; }
qint64 MUdpDescriptor::receiveNow(char*, qint64, MNone& aWhy) { aWhy = MNone::Failed; return -1; }
qint64 MUdpDescriptor::receiveWithin(char*, qint64, int, MNone& aWhy) { aWhy = MNone::Failed; return -1; }
bool MUdpDescriptor::send(const char*, int) { return false; }

#endif
