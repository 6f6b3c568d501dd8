#pragma once
// What the tests against the emulated LS215 share: waits short enough for a quick suite, a
// started emulator and a fixed clock for the session-start frame.

#include "lsdrivertimings.h"
#include "lsscaleemulator.h"

#include <QDate>
#include <QDateTime>
#include <QHostAddress>
#include <QTime>

#include <memory>

namespace K7LSTesting {

// Short enough for a quick suite (a silent scale costs three tries), long enough for a
// loaded machine and qemu.
inline MLSDriverTimings fastTimings()
{
    MLSDriverTimings timings = MLSDriverTimings::production();
    timings.stdWaitMs = 200;
    timings.shortWaitMs = 150;
    timings.longWaitMs = 300;
    timings.answerWaitMs = 200;
    timings.connectTimeoutMs = 1000;
    timings.disconnectTimeoutMs = 1000;
    return timings;
}

// An emulated LS215 on aAddress:aPort (port 0: a free one); null when it could not bind.
inline std::unique_ptr<MLSScaleEmulator> startEmulator(const QHostAddress& aAddress = QHostAddress::LocalHost,
                                                       quint16 aPort = 0)
{
    auto emulator = std::make_unique<MLSScaleEmulator>();
    if (!emulator->start(aAddress, aPort))
        return nullptr;
    return emulator;
}

// The clock of every session start in the tests (MDriverClockOverride takes a plain function):
// 2025-03-07 14:05:09, which the session-start frame carries as 25 03 07 14 05 09.
inline QDateTime fixedClock()
{
    return QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9));
}

} // namespace K7LSTesting
