#pragma once
// A lossy network in front of an emulated UDP scale: each request and each answer is lost,
// held back or passed on as a seeded random schedule says, a request held back may meet the
// scale's port closed, and the scale refuses what it hears as the schedule says, so that a
// test can try an upload against many mixes of faults and judge each run by one rule. Never
// copies a datagram. It also counts the requests held back on their way (by it or by a
// fault), so that a test can wait until the scale has heard them all, and notes each request
// the scale hears after another that was sent later. Not locked by itself: it lives among
// what an emulator keeps under its mutex.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <random>

struct MEmulatedNetwork
{
    quint32 seed = 1;
    int lossPercent = 0;     // of the datagrams each way, lost
    int delayPercent = 0;    // of those not lost, held back
    // A request's delay and the delay of its answer stay below this together (and so each
    // below it alone).
    int maxRoundTripMs = 0;
    // Of the requests the scale hears, refused: not taken, and answered with a refusal.
    int refusalPercent = 0;
    // Of the requests held back, those that meet the scale's port closed for a moment: the
    // scale never hears them, and their sender gets the network's report that nothing
    // listens there. Drawn apart from the rest, so that a seed's losses and delays stay as
    // they are without it.
    int closedPortPercent = 0;
    // Notes the order in which the scale hears requests without any loss, delay or
    // refusal, for tests whose faults come from elsewhere.
    bool watchOrder = false;

    bool isOn() const
    {
        return lossPercent > 0 || delayPercent > 0 || refusalPercent > 0 || closedPortPercent > 0 || watchOrder;
    }
};

class MEmulatedNetworkSchedule
{
public:
    // What befalls one datagram.
    struct MFate
    {
        bool lost = false;
        int delayMs = 0;
        bool portClosed = false; // held back, it meets the scale's port closed
    };

    void reset(const MEmulatedNetwork& aNetwork)
    {
        mNetwork = aNetwork;
        mRandom.seed(aNetwork.seed);
        mClosedPortRandom.seed(aNetwork.seed);
        mHeard.clear();
        mOutOfOrder.clear();
    }
    bool isOn() const { return mNetwork.isOn(); }

    // A request on its way to the scale.
    MFate request()
    {
        MFate made = fate(mNetwork.maxRoundTripMs);
        if (made.delayMs > 0 && mNetwork.closedPortPercent > 0)
            made.portClosed = std::uniform_int_distribution<int>(0, 99)(mClosedPortRandom) < mNetwork.closedPortPercent;
        return made;
    }
    // An answer to a request that was held back aRequestDelayMs.
    MFate answer(int aRequestDelayMs) { return fate(mNetwork.maxRoundTripMs - aRequestDelayMs); }
    // Whether the scale refuses a request it hears.
    bool refused() { return mNetwork.refusalPercent > 0 && percent() < mNetwork.refusalPercent; }

    // Requests on their way that the scale has not heard yet.
    void hold() { ++mHeld; }
    void release() { --mHeld; }
    int held() const { return mHeld; }

    // While the network is on (or watches the order): the scale hears aDatagram, the aSent-th
    // sent to it (counted as they reach the network). Out of order when the scale has heard
    // another datagram, not a copy of this one, that was sent after it: a try sent again is
    // the same request.
    void heard(quint64 aSent, const QByteArray& aDatagram)
    {
        if (!isOn())
            return;
        for (auto later = mHeard.upperBound(aSent); later != mHeard.end(); ++later) {
            if (later.value() != aDatagram) {
                mOutOfOrder << QStringLiteral("request %1 heard after request %2, sent after it").arg(aSent).arg(later.key());
                break;
            }
        }
        mHeard.insert(aSent, aDatagram);
    }
    QStringList outOfOrder() const { return mOutOfOrder; }

private:
    MFate fate(int aMaxDelayMs)
    {
        MFate made;
        made.lost = percent() < mNetwork.lossPercent;
        const bool held = percent() < mNetwork.delayPercent;
        if (!made.lost && held && aMaxDelayMs > 1)
            made.delayMs = std::uniform_int_distribution<int>(1, aMaxDelayMs - 1)(mRandom);
        return made;
    }
    int percent() { return std::uniform_int_distribution<int>(0, 99)(mRandom); }

    MEmulatedNetwork mNetwork;
    std::mt19937 mRandom;
    std::mt19937 mClosedPortRandom;
    int mHeld = 0;
    QMap<quint64, QByteArray> mHeard;
    QStringList mOutOfOrder;
};
