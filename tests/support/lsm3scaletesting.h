#pragma once
// What the tests against the emulated LS215 M3 share: waits short enough for a quick suite,
// a started emulator, and reading back what the scale kept.

#include "lsm3drivertimings.h"
#include "lsm3scaleemulator.h"
#include "tests/support/loopback.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QTextCodec>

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

// An emulated LS215 M3 on aAddress:aPort (port 0: a free one); null when it could not bind,
// and then aProblem (when given) says why.
inline std::unique_ptr<MLSM3ScaleEmulator> startEmulator(const QHostAddress& aAddress = QHostAddress::LocalHost,
                                                         quint16 aPort = 0, QString* aProblem = nullptr)
{
    auto emulator = std::make_unique<MLSM3ScaleEmulator>();
    if (!emulator->start(aAddress, aPort)) {
        if (aProblem)
            *aProblem = K7Test::udpBindFailure(aAddress, aPort);
        return nullptr;
    }
    return emulator;
}

// The requests of one command and sub-command, in the order they came.
inline QList<MLSM3RequestRecord> requestsOf(const MLSM3ScaleEmulator& aEmulator, int aCommand, int aSubCommand)
{
    QList<MLSM3RequestRecord> list;
    for (const MLSM3RequestRecord& request : aEmulator.requests())
        if (request.command == aCommand && request.subCommand == aSubCommand)
            list << request;
    return list;
}

// A note line as the scale shows it: the M3 keeps its notes in its own code page.
inline QString windows1251(const QByteArray& aBytes)
{
    return QTextCodec::codecForName("Windows-1251")->toUnicode(aBytes);
}

} // namespace K7LSM3Testing
