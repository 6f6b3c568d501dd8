#pragma once
// Loopback ports where nothing answers, for the failure paths of a scale that is not there.
// The port was free a moment ago and nothing in the test binds it again.

#include <QHostAddress>
#include <QTcpServer>
#include <QUdpSocket>

namespace K7Test {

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
