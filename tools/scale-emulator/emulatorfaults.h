#pragma once
// The faults an emulated scale has been asked to commit, each with the number of requests
// it has matched so far, so that a test can spoil exactly the n-th try of the driver. Not
// locked by itself: it lives among what an emulator keeps under its mutex.

#include <QList>

template <typename Fault>
class MEmulatorFaults
{
public:
    void add(const Fault& aFault)
    {
        mFaults.append(aFault);
        mMatches.append(0);
    }
    void clear()
    {
        mFaults.clear();
        mMatches.clear();
    }
    // Counting starts again from zero; the faults stay.
    void restartCounts()
    {
        for (int& matches : mMatches)
            matches = 0;
    }

    // Counts the request against every fault that aConcerns(fault) says it concerns, and
    // gives the first that fires in aFault. A fault fires on its occurrence-th match and on
    // the aSpan(fault) - 1 matches after it; with occurrence 0 on every match.
    template <typename Concerns, typename Span>
    bool take(const Concerns& aConcerns, const Span& aSpan, Fault& aFault)
    {
        bool found = false;
        for (int i = 0; i < mFaults.size(); ++i) {
            const Fault& fault = mFaults.at(i);
            if (!aConcerns(fault))
                continue;
            const int match = ++mMatches[i];
            const bool fires = fault.occurrence == 0 || (match >= fault.occurrence && match < fault.occurrence + aSpan(fault));
            if (!found && fires) {
                aFault = fault;
                found = true;
            }
        }
        return found;
    }
    // The same for faults that fire on their occurrence-th match only.
    template <typename Concerns>
    bool take(const Concerns& aConcerns, Fault& aFault)
    {
        return take(aConcerns, [](const Fault&) { return 1; }, aFault);
    }

private:
    QList<Fault> mFaults;
    QList<int> mMatches;
};
