#pragma once
// A lossy network in front of an emulated UDP scale: each request and each answer is lost,
// held back or passed on as a seeded random schedule says, so that a test can try an
// upload against many mixes of faults and judge each run by one rule. Never copies a
// datagram. It also counts the requests held back on their way (by it or by a fault), so
// that a test can wait until the scale has heard them all. Not locked by itself: it lives
// among what an emulator keeps under its mutex.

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

    bool isOn() const { return lossPercent > 0 || delayPercent > 0; }
};

class MEmulatedNetworkSchedule
{
public:
    // What befalls one datagram.
    struct MFate
    {
        bool lost = false;
        int delayMs = 0;
    };

    void reset(const MEmulatedNetwork& aNetwork)
    {
        mNetwork = aNetwork;
        mRandom.seed(aNetwork.seed);
    }
    bool isOn() const { return mNetwork.isOn(); }

    // A request on its way to the scale.
    MFate request() { return fate(mNetwork.maxRoundTripMs); }
    // An answer to a request that was held back aRequestDelayMs.
    MFate answer(int aRequestDelayMs) { return fate(mNetwork.maxRoundTripMs - aRequestDelayMs); }

    // Requests on their way that the scale has not heard yet.
    void hold() { ++mHeld; }
    void release() { --mHeld; }
    int held() const { return mHeld; }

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
    int mHeld = 0;
};
