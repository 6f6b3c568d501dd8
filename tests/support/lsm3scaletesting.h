#pragma once
// What the tests against the emulated LS215 M3 share: waits short enough for a quick suite
// and a started emulator.

#include "lsm3drivertimings.h"
#include "lsm3scaleemulator.h"

#include <QHostAddress>

#include <memory>

namespace K7LSM3Testing {

// Short enough for a quick suite (a silent scale costs three tries), long enough for a
// loaded machine and qemu.
inline MLSM3DriverTimings fastTimings()
{
    MLSM3DriverTimings timings = MLSM3DriverTimings::production();
    timings.answerWaitMs = 300;
    timings.connectTimeoutMs = 1000;
    timings.disconnectTimeoutMs = 1000;
    return timings;
}

// An emulated LS215 M3 on a free port of aAddress; null when it could not bind.
inline std::unique_ptr<MLSM3ScaleEmulator> startEmulator(const QHostAddress& aAddress = QHostAddress::LocalHost)
{
    auto emulator = std::make_unique<MLSM3ScaleEmulator>();
    if (!emulator->start(aAddress))
        return nullptr;
    return emulator;
}

} // namespace K7LSM3Testing
