#include "unreachableport.h"

#ifdef Q_OS_LINUX
#include <QDir>
#include <QStringList>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool sameEnd(const sockaddr_storage& aEnd, const QHostAddress& aAddress, quint16 aPort)
{
    if (aEnd.ss_family != AF_INET && aEnd.ss_family != AF_INET6)
        return false;
    quint16 port = 0;
    if (aEnd.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<const sockaddr_in&>(aEnd).sin_port);
    else
        port = ntohs(reinterpret_cast<const sockaddr_in6&>(aEnd).sin6_port);
    return port == aPort && QHostAddress(reinterpret_cast<const sockaddr*>(&aEnd)).isEqual(aAddress, QHostAddress::ConvertV4MappedToIPv4);
}

// Whether aDescriptor is a UDP socket bound to aLocal:aLocalPort and connected to
// aPeer:aPeerPort.
bool isLink(int aDescriptor, const QHostAddress& aLocal, quint16 aLocalPort, const QHostAddress& aPeer, quint16 aPeerPort)
{
    int type = 0;
    socklen_t typeSize = sizeof type;
    if (getsockopt(aDescriptor, SOL_SOCKET, SO_TYPE, &type, &typeSize) != 0 || type != SOCK_DGRAM)
        return false;
    sockaddr_storage local {};
    socklen_t localSize = sizeof local;
    sockaddr_storage peer {};
    socklen_t peerSize = sizeof peer;
    return getsockname(aDescriptor, reinterpret_cast<sockaddr*>(&local), &localSize) == 0
           && getpeername(aDescriptor, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0
           && sameEnd(local, aLocal, aLocalPort) && sameEnd(peer, aPeer, aPeerPort);
}

} // namespace

bool MUnreachablePort::close(qintptr aScaleDescriptor)
{
    sockaddr_storage own {};
    socklen_t size = sizeof own;
    const int descriptor = int(aScaleDescriptor);
    return getsockname(descriptor, reinterpret_cast<sockaddr*>(&own), &size) == 0
           && ::connect(descriptor, reinterpret_cast<const sockaddr*>(&own), size) == 0;
}

bool MUnreachablePort::reopen(qintptr aScaleDescriptor, const QHostAddress& aAddress, quint16 aPort)
{
    const int descriptor = int(aScaleDescriptor);
    sockaddr none {};
    none.sa_family = AF_UNSPEC;
    if (::connect(descriptor, &none, sizeof none) != 0)
        return false;
    // A socket bound to port 0 loses the port the system gave it when it is disconnected
    // (one bound to a port of its choice keeps it): it is bound to that port again.
    sockaddr_storage own {};
    socklen_t size = sizeof own;
    if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&own), &size) == 0 && sameEnd(own, aAddress, aPort))
        return true;
    sockaddr_in again {};
    again.sin_family = AF_INET;
    again.sin_port = htons(aPort);
    again.sin_addr.s_addr = htonl(aAddress.toIPv4Address());
    return ::bind(descriptor, reinterpret_cast<const sockaddr*>(&again), sizeof again) == 0;
}

bool MUnreachablePort::reportTo(const QHostAddress& aSender, quint16 aSenderPort, const QHostAddress& aScale,
                                quint16 aScalePort)
{
    const QStringList entries = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System);
    for (const QString& entry : entries) {
        bool number = false;
        const int descriptor = entry.toInt(&number);
        if (!number)
            continue;
        // A copy of its own: were the sender to close its socket meanwhile, the number could
        // name another one, while the copy names the socket checked until it is closed.
        const int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            continue;
        const bool found = isLink(copy, aSender, aSenderPort, aScale, aScalePort);
        if (found)
            ::send(copy, "", 0, MSG_DONTWAIT | MSG_NOSIGNAL);
        ::close(copy);
        if (found)
            return true;
    }
    return false;
}

#else

bool MUnreachablePort::close(qintptr) { return false; }
bool MUnreachablePort::reopen(qintptr, const QHostAddress&, quint16) { return false; }
bool MUnreachablePort::reportTo(const QHostAddress&, quint16, const QHostAddress&, quint16) { return false; }

#endif
