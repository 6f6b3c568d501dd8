#pragma once
// The network's report that nothing listens at an emulated scale's port ("port unreachable"),
// for a request that meets the port closed, handed over by the system itself: while the port
// is closed, the sender's own socket (a socket of this process: the driver under test) sends
// an empty datagram to it, and the system answers with the report, as it answers the request
// that the network held back. So the driver meets the report exactly as a real one reaches
// it, on whichever calls it reads with, and no rights beyond a test run's are needed. A
// sender in another process gets no report. Linux only; elsewhere nothing is reported.

#include <QHostAddress>
#include <QtGlobal>

namespace MUnreachablePort {

// Closes the port of aScaleDescriptor (a UDP socket bound to a loopback address) to every
// other sender: connected to itself, the socket takes datagrams from itself only, and the
// system turns the others away with the report. Datagrams already in keep their place.
bool close(qintptr aScaleDescriptor);
// Opens it again at aAddress:aPort, where it was bound.
bool reopen(qintptr aScaleDescriptor, const QHostAddress& aAddress, quint16 aPort);

// Has the system report to the UDP socket of this process that is bound to
// aSender:aSenderPort and connected to aScale:aScalePort (closed); false when there is none.
bool reportTo(const QHostAddress& aSender, quint16 aSenderPort, const QHostAddress& aScale, quint16 aScalePort);

} // namespace MUnreachablePort
