#pragma once
// When an Aclas scale may still hear a request sent to it earlier, kept for the scale (its
// address and port) rather than for a socket, and shared by every link of the process.
//
// A request that went without its answer may still be on its way to the scale. The scale
// takes a request from whichever port it comes, so a new connection does not shut out the
// old one's requests the way it shuts out their answers: an erase heard late would erase
// what a new connection has written since, an LS215 session end heard late would end the
// next session. So nothing goes to the scale until that time has passed, whether the next
// request comes on the same connection, on a new one after a close, or from another driver
// object (a session of its own, the device test).

#include <QHostAddress>

#include <atomic>
#include <memory>

class MAclasScaleQuiet
{
public:
    // The time, on now()'s clock, until which the scale may still hear an earlier request;
    // in the past when none is due.
    using MQuietUntil = std::shared_ptr<std::atomic<qint64>>;

    // The one record of the scale at aAddress:aPort (an IPv4 address written as IPv6 is the
    // same scale), made when the process first reaches it.
    static MQuietUntil forScale(const QHostAddress& aAddress, int aPort);
    // A record of its own, for a link not yet aimed at a scale.
    static MQuietUntil unshared();
    // Puts aQuietUntil's time off to aUntil, unless it is later already.
    static void extend(std::atomic<qint64>& aQuietUntil, qint64 aUntil);

    // Monotonic milliseconds, the same for every link.
    static qint64 now();
};
