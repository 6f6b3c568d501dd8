#pragma once
// What the tests against the emulated smart scale share: the identity the requests carry,
// waits short enough for a quick suite, a started emulator, and the process's own
// resources to compare before and after.

#include "sensordrivertimings.h"
#include "smartscaleemulator.h"
#include "tests/support/testfiles.h"

#include <QString>

#include <memory>

namespace K7SmartTesting {

// The identity the library gives Qt when it loads; a test that links the code directly
// gives it the same.
inline QString applicationName()
{
    return QStringLiteral("K7 LS515/LS215 scale driver for 1C (Native).");
}

inline QString applicationVersion()
{
    return QStringLiteral("1.0.1.23");
}

// Short enough for a quick suite, long enough for a loaded machine and qemu.
inline MSensorDriverTimings fastTimings()
{
    MSensorDriverTimings timings = MSensorDriverTimings::production();
    timings.connectTimeoutMs = 1000;
    timings.firstReplyWaitMs = 20;
    timings.secondReplyWaitMs = 400;
    timings.bytesWrittenTimeoutMs = 5000;
    timings.answerDeadlineMs = 1500;
    return timings;
}

// An emulated smart scale on 127.0.0.1 that expects the library's identity; null when it
// could not listen.
inline std::unique_ptr<MSmartScaleEmulator> startEmulator()
{
    auto emulator = std::make_unique<MSmartScaleEmulator>();
    MSmartRequestDefaults defaults;
    defaults.application = applicationName();
    defaults.version = applicationVersion();
    emulator->setDefaults(defaults);
    if (!emulator->start())
        return nullptr;
    return emulator;
}

using K7Test::openDescriptors;

} // namespace K7SmartTesting
