#pragma once
// Loopback addresses and ports for the tests: ports where nothing answers, for the failure
// paths of a scale that is not there, and addresses of this test process's own for the
// scales that are always reached on a fixed port.

#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QUdpSocket>

#include <unistd.h>

namespace K7Test {

// What an address of ownLoopbackAddress is for. Two bits of the address tell them apart.
enum class MLoopbackRole : quint32 {
    Scale = 0,   // an emulated scale listens there
    Unused = 1,  // nothing listens there
};

// The LS215 and the LS215 M3 are always reached on ports 5001 and 5002, so two emulated
// scales meet unless each has an address of its own, and test programs run side by side
// (ctest -j, or two test runs on one machine). The process id tells this process apart from
// every other one alive: below 2^22 (Linux's highest pid_max), it fills bytes 2 to 4 of
// 127.X.Y.Z together with the role, so no two processes alive at once share an address. A
// pid is at least 1, so these are never 127.0.0.1 to 127.0.0.3, where the demo and the
// command-line emulator serve those ports.
inline QHostAddress ownLoopbackAddress(MLoopbackRole aRole)
{
    const quint32 pid = quint32(::getpid()) & 0x3FFFFF;
    return QHostAddress(0x7F000000u | (pid << 2) | quint32(aRole));
}

// Why a UDP socket cannot be bound to aAddress:aPort, for the message of a test whose
// emulated scale did not start: the socket's own error, asked again with a socket of the
// same kind.
inline QString udpBindFailure(const QHostAddress& aAddress, quint16 aPort)
{
    QUdpSocket socket;
    const QString where = QStringLiteral("%1:%2").arg(aAddress.toString()).arg(aPort);
    if (socket.bind(aAddress, aPort))
        return QStringLiteral("cannot bind UDP %1 at first, though a second try bound it").arg(where);
    return QStringLiteral("cannot bind UDP %1: %2").arg(where, socket.errorString());
}

// A connection to it is refused at once.
inline quint16 tcpPortNobodyListensOn()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// A datagram sent to it comes back as an ICMP "port unreachable".
inline quint16 udpPortNobodyListensOn()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

} // namespace K7Test
