#pragma once
// What the tests against the emulated LS215 share: waits short enough for a quick suite, a
// started emulator and a fixed clock for the session-start frame.

#include "lsdrivertimings.h"
#include "lsscaleemulator.h"
#include "tests/support/loopback.h"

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

// An emulated LS215 on aAddress:aPort (port 0: a free one); null when it could not bind,
// and then aProblem (when given) says why.
inline std::unique_ptr<MLSScaleEmulator> startEmulator(const QHostAddress& aAddress = QHostAddress::LocalHost,
                                                       quint16 aPort = 0, QString* aProblem = nullptr)
{
    auto emulator = std::make_unique<MLSScaleEmulator>();
    if (!emulator->start(aAddress, aPort)) {
        if (aProblem)
            *aProblem = K7Test::udpBindFailure(aAddress, aPort);
        return nullptr;
    }
    return emulator;
}

// The clock of every session start in the tests (MDriverClockOverride takes a plain function):
// 2025-03-07 14:05:09, which the session-start frame carries as 25 03 07 14 05 09.
inline QDateTime fixedClock()
{
    return QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9));
}

// An LS215 label template file of the "AL" form: type byte aType, aWidthBytes × 8 dots wide,
// aRows dots high, element slot 0 present, and a bitmap of aRows rows of aWidthBytes bytes
// (byte i of the bitmap is i modulo 251).
inline QByteArray labelTemplate(int aWidthBytes, int aRows, int aType = 1)
{
    QByteArray block(480, '\0');
    block[0] = char(aType);
    const int widthDots = aWidthBytes * 8;
    block[1] = char(widthDots & 0xFF);
    block[2] = char(widthDots >> 8);
    block[3] = char(aRows & 0xFF);
    block[4] = char(aRows >> 8);
    block[5] = 1;   // slot 0: present, at 16, 24
    block[6] = 16;
    block[8] = 24;
    QByteArray bitmap(aWidthBytes * aRows, '\0');
    for (int i = 0; i < bitmap.size(); ++i)
        bitmap[i] = char(i % 251);
    return QByteArray("AL") + block + bitmap;
}

} // namespace K7LSTesting
