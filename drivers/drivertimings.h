#pragma once
// The shape every driver's time-outs and tries take: one table type T with a static
// production(), read through currentDriverTimings<T>() at each operation.
//
// The product always runs with T::production(). Tests shorten the waits through
// MDriverTimingsOverride<T>, which exists only for them: no setting of the product
// reaches a table.

#include <atomic>

namespace MDriverTimingsDetail {
template <class T>
inline std::atomic<const T*> overridden {nullptr};
}

// The table in force: T::production() unless a test has replaced it.
template <class T>
T currentDriverTimings()
{
    const T* timings = MDriverTimingsDetail::overridden<T>.load();
    return timings ? *timings : T::production();
}

// Test-only: replaces T's table for the lifetime of the object, then restores the table
// that was in force before.
template <class T>
class MDriverTimingsOverride
{
public:
    explicit MDriverTimingsOverride(const T& aTimings)
        : mTimings(aTimings)
        , mPrevious(MDriverTimingsDetail::overridden<T>.exchange(&mTimings))
    {
    }
    ~MDriverTimingsOverride() { MDriverTimingsDetail::overridden<T>.store(mPrevious); }
    MDriverTimingsOverride(const MDriverTimingsOverride&) = delete;
    MDriverTimingsOverride& operator=(const MDriverTimingsOverride&) = delete;

private:
    T mTimings;
    const T* mPrevious;
};
