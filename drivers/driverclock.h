#pragma once
// The clock the drivers write into their frames (the LS215's session start, label dates).
// The product always reads the system clock; tests fix it through MDriverClockOverride, in
// the same shape as the time-out tables.

#include "drivertimings.h"

#include <QDateTime>

class MDriverClock
{
public:
    QDateTime (*now)();

    static MDriverClock production() { return MDriverClock {&QDateTime::currentDateTime}; }
    static QDateTime current() { return currentDriverTimings<MDriverClock>().now(); }
};

// Test-only.
using MDriverClockOverride = MDriverTimingsOverride<MDriverClock>;
