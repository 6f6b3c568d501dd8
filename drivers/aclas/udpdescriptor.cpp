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

qint64 MUdpDescriptor::receiveNow(char* aBuffer, qint64 aSize, bool& aNoneYet)
{
    ssize_t read;
    do
        read = ::recv(int(mDescriptor), aBuffer, size_t(aSize), MSG_DONTWAIT);
    while (read < 0 && errno == EINTR);
    aNoneYet = read < 0 && noneYet(errno);
    return read;
}

qint64 MUdpDescriptor::receiveWithin(char* aBuffer, qint64 aSize, int aTimeoutMs, bool& aNoneYet)
{
    aNoneYet = false;
    if (aTimeoutMs != mTimeoutMs) {
        const timeval timeout {aTimeoutMs / 1000, (aTimeoutMs % 1000) * 1000};
        if (setsockopt(int(mDescriptor), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0)
            return -1;
        mTimeoutMs = aTimeoutMs;
    }
    // A signal ends the wait early; the caller, which keeps the deadline, waits again.
    const ssize_t read = ::recv(int(mDescriptor), aBuffer, size_t(aSize), 0);
    aNoneYet = read < 0 && (noneYet(errno) || errno == EINTR);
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
qint64 MUdpDescriptor::receiveNow(char*, qint64, bool& aNoneYet) { aNoneYet = false; return -1; }
qint64 MUdpDescriptor::receiveWithin(char*, qint64, int, bool& aNoneYet) { aNoneYet = false; return -1; }
bool MUdpDescriptor::send(const char*, int) { return false; }

#endif
