#pragma once
// How the emulated LS215 reads one datagram: the 259-byte frame, the request or command its
// command byte and parameter name, and the payload each request must carry. Pure functions,
// written apart from the driver's frame code so that the two check each other; whether a
// session is open is the emulator's business, not the frame's.

#include "lsscaleemulator.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace MLSFrameCheck {

constexpr int frameSize = 259;
constexpr int headerSize = 3;
constexpr int payloadSize = frameSize - headerSize;
constexpr int pluMapBlocks = 6;
constexpr int pluMapBlockSize = 256;

enum class MFrameKind {
    Unknown,
    SessionStart,    // 0x0E / 1
    SessionEnd,      // 0x0E / 2
    Identity,        // 0x0E / 3 with 0xFF 0x0F 0x00
    Address,         // 0x0E / 3 with 0xFF 0x03
    ExtraTest,       // 0x0E / 10 with 0xBE 0xEA
    Status,          // 0x67 / 0
    Events,          // 0x87 / 0
    PluMap,          // 0x78 / block 0..5
    Command          // acknowledged with 0x02 and kept for later decoding
};

struct MFrameCheck
{
    MFrameKind kind = MFrameKind::Unknown;
    QString violation;  // the first rule the frame breaks; empty when sound
};

// The header fields and payload of a datagram (the header whenever its three bytes are
// there); no check.
MLSFrameRecord decodeFrame(const QByteArray& aDatagram);

// The size, a known command and parameter, and the payload the request needs: zero bytes
// wherever it defines nothing, a clock of valid packed-BCD digits that is a real date and
// time in a session start, eight packed-BCD digits in a session end. The payload of an
// acknowledged command is not looked at here: what it carries is the scale memory's to
// read (lsscalememory.h).
MFrameCheck checkFrame(const MLSFrameRecord& aFrame);

// The clock of a sound session start (frame bytes 7..12: yy MM dd hh mm ss, years 2000..2099).
QDateTime sessionClock(const MLSFrameRecord& aFrame);
// The code of a sound session end (frame bytes 3..6, eight digits).
qint64 sessionCode(const MLSFrameRecord& aFrame);

// "0E/1", "78/5": the command byte in hex and the parameter in decimal; "??" without a header.
QString commandLabel(int aCommand, int aParameter);
// A short name of what an acknowledged command carries, for the echo.
QString commandName(int aCommand, int aParameter);

} // namespace MLSFrameCheck
