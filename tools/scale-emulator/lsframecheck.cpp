/*
 * Checks one emulated LS215 datagram against the frame rules the driver must keep. decodeFrame
 * splits a datagram into command byte, 16-bit little-endian parameter and payload without judging
 * it. checkFrame takes that record, requires the exact frame size, picks the request kind from
 * command and parameter, and runs that kind's payload check, returning the first broken rule as
 * text. sessionClock and sessionCode read the fields of a session start or end that has passed
 * checkFrame, while commandLabel and commandName format a command for the echo; nothing is kept
 * between calls.
 */
#include "lsframecheck.h"

#include <QDate>
#include <QTime>

namespace MLSFrameCheck {

namespace {

// Command bytes (frame byte 0) that checkFrame treats as requests with a payload of their own;
// every other accepted command is listed in isAcknowledgedCommand.
constexpr int cmdSession = 0x0E;
constexpr int cmdStatus = 0x67;
constexpr int cmdEvents = 0x87;
constexpr int cmdPluMap = 0x78;

// Parameter values of cmdSession, compared with the 16-bit parameter decodeFrame reads from frame
// bytes 1 and 2.
constexpr int parStart = 1;
constexpr int parEnd = 2;
constexpr int parInfo = 3;
constexpr int parRangeErase = 4;
constexpr int parExtraTest = 10;

// Frame offsets of the session start's clock and the session end's code.
constexpr int clockOffset = 7;
constexpr int clockSize = 6;
constexpr int codeOffset = 3;
constexpr int codeSize = 4;

// Formats the low eight bits as two upper-case hex digits after a lower-case prefix, so 14 gives
// "0x0E" and -1 gives "0xFF"; toUpper runs before the prefix is joined.
QString hexByte(int aValue)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(aValue & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

// Unchecked read: the helpers below only run after checkFrame has required the full frame size.
quint8 frameByte(const MLSFrameRecord& aFrame, int aOffset)
{
    return quint8(aFrame.raw.at(aOffset));
}

// The frame bytes aFrom..258 outside the given fields must be zero: the driver clears the
// buffers before each request.
QString zeroBeyond(const MLSFrameRecord& aFrame, int aFrom, const char* aWhat)
{
    // Returns at the first non-zero byte, so only one stray byte is ever reported.
    for (int offset = aFrom; offset < frameSize; ++offset) {
        if (frameByte(aFrame, offset) != 0)
            return QStringLiteral("%1: byte %2 is %3 where 0x00").arg(QLatin1String(aWhat)).arg(offset).arg(hexByte(frameByte(aFrame, offset)));
    }
    return QString();
}

// aExpected at frame offset 3 on, then zero bytes.
QString payloadIs(const MLSFrameRecord& aFrame, const QByteArray& aExpected, const char* aWhat)
{
    // Compares aExpected from the end of the header on; "FF03" must sit at frame bytes 3 and 4,
    // and zeroBeyond then demands zero from byte 5 to the end.
    for (int i = 0; i < aExpected.size(); ++i) {
        const int offset = headerSize + i;
        if (frameByte(aFrame, offset) != quint8(aExpected.at(i)))
            return QStringLiteral("%1: byte %2 is %3 where %4")
                .arg(QLatin1String(aWhat))
                .arg(offset)
                .arg(hexByte(frameByte(aFrame, offset)), hexByte(aExpected.at(i)));
    }
    return zeroBeyond(aFrame, headerSize + aExpected.size(), aWhat);
}

// Each byte must hold two decimal nibbles: 0x59 passes, 0x5A fails on its low nibble.
QString bcdDigits(const MLSFrameRecord& aFrame, int aOffset, int aSize, const char* aWhat)
{
    for (int offset = aOffset; offset < aOffset + aSize; ++offset) {
        const quint8 byte = frameByte(aFrame, offset);
        if ((byte >> 4) > 9 || (byte & 0x0F) > 9)
            return QStringLiteral("%1: byte %2 is %3, not packed BCD").arg(QLatin1String(aWhat)).arg(offset).arg(hexByte(byte));
    }
    return QString();
}

// High nibble tens, low nibble units, so 0x59 gives 59; bcdDigits is what rejects nibbles above 9.
int bcd(quint8 aByte)
{
    return (aByte >> 4) * 10 + (aByte & 0x0F);
}

QString checkSessionStart(const MLSFrameRecord& aFrame)
{
    // Payload bytes 3 to 6, ahead of the clock, must be zero.
    for (int offset = headerSize; offset < clockOffset; ++offset) {
        if (frameByte(aFrame, offset) != 0)
            return QStringLiteral("session start: byte %1 is %2 where 0x00").arg(offset).arg(hexByte(frameByte(aFrame, offset)));
    }
    // The digits are checked before sessionClock reads them, so a bad nibble is reported as such
    // and not as an impossible date.
    const QString violation = bcdDigits(aFrame, clockOffset, clockSize, "session start clock");
    if (!violation.isEmpty())
        return violation;
    // Valid digits can still name no real moment, such as month 13 or hour 24; sessionClock
    // returns an invalid QDateTime for those.
    if (!sessionClock(aFrame).isValid())
        return QStringLiteral("session start: clock %1 is no date and time")
            .arg(QString::fromLatin1(aFrame.raw.mid(clockOffset, clockSize).toHex(' ')));
    return zeroBeyond(aFrame, clockOffset + clockSize, "session start");
}

QString checkSessionEnd(const MLSFrameRecord& aFrame)
{
    // The code sits right after the header, bytes 3 to 6, and everything after it must be zero.
    const QString violation = bcdDigits(aFrame, codeOffset, codeSize, "session end code");
    if (!violation.isEmpty())
        return violation;
    return zeroBeyond(aFrame, codeOffset + codeSize, "session end");
}

// Commands answered with a plain acknowledgement whose payload checkFrame leaves unread;
// cmdSession counts only with the range-erase parameter, its other parameters being requests
// handled in checkFrame.
bool isAcknowledgedCommand(int aCommand, int aParameter)
{
    switch (aCommand) {
    case cmdSession:
        return aParameter == parRangeErase;
    case 0x0B: case 0x7B:                         // PLU records
    case 0x79:                                    // extended-text block
    case 0x62: case 0x73:                         // messages
    case 0x09: case 0x90: case 0x00: case 0x91:   // label template
    case 0x03: case 0x04: case 0x05: case 0x06:   // font chunks
    case 0x95: case 0x97: case 0x98: case 0x99: case 0x9A:
    case 0x86:                                    // remote key
    case 0x0F:                                    // firmware
    case 0x77:                                    // message-area erase
        return true;
    default:
        return false;
    }
}

} // namespace

MLSFrameRecord decodeFrame(const QByteArray& aDatagram)
{
    MLSFrameRecord frame;
    // raw always keeps the whole datagram, even one too short for a header; checkFrame judges the
    // size from raw alone.
    frame.raw = aDatagram;
    if (aDatagram.size() >= headerSize) {
        frame.command = quint8(aDatagram.at(0));
        // Little-endian: bytes 01 00 give 1. With fewer than three bytes, command and parameter
        // keep the record's defaults.
        frame.parameter = quint8(aDatagram.at(1)) | quint8(aDatagram.at(2)) << 8;
        frame.payload = aDatagram.mid(headerSize);
    }
    return frame;
}

MFrameCheck checkFrame(const MLSFrameRecord& aFrame)
{
    MFrameCheck check;
    // Size first: every later check reads fixed offsets up to byte 258 without bounds tests.
    if (aFrame.raw.size() != frameSize) {
        check.violation = QStringLiteral("datagram of %1 bytes, not %2").arg(aFrame.raw.size()).arg(frameSize);
        return check;
    }
    const int command = aFrame.command;
    const int parameter = aFrame.parameter;
    // Each branch sets kind before its payload check, so a refused frame still tells which request
    // it claimed to be; only an unknown command leaves kind Unknown.
    if (command == cmdSession && parameter == parStart) {
        check.kind = MFrameKind::SessionStart;
        check.violation = checkSessionStart(aFrame);
    } else if (command == cmdSession && parameter == parEnd) {
        check.kind = MFrameKind::SessionEnd;
        check.violation = checkSessionEnd(aFrame);
    } else if (command == cmdSession && parameter == parInfo) {
        // The two requests differ only in their second payload byte.
        if (frameByte(aFrame, 3) == 0xFF && frameByte(aFrame, 4) == 0x03) {
            check.kind = MFrameKind::Address;
            check.violation = payloadIs(aFrame, QByteArray::fromHex("FF03"), "address request");
        } else {
            check.kind = MFrameKind::Identity;
            check.violation = payloadIs(aFrame, QByteArray::fromHex("FF0F00"), "identity request");
        }
    } else if (command == cmdSession && parameter == parExtraTest) {
        check.kind = MFrameKind::ExtraTest;
        check.violation = payloadIs(aFrame, QByteArray::fromHex("BEEA"), "extra test request");
    } else if (command == cmdStatus || command == cmdEvents) {
        check.kind = command == cmdStatus ? MFrameKind::Status : MFrameKind::Events;
        const char* what = command == cmdStatus ? "status request" : "events request";
        // These requests carry nothing: parameter 0 and every payload byte zero.
        check.violation = parameter != 0 ? QStringLiteral("%1: parameter %2 where 0").arg(QLatin1String(what)).arg(parameter)
                                         : zeroBeyond(aFrame, headerSize, what);
    } else if (command == cmdPluMap) {
        check.kind = MFrameKind::PluMap;
        // The block travels in the parameter and again as the first payload byte followed by two
        // zero bytes: for 78/5 the payload starts 05 00 00.
        if (parameter >= pluMapBlocks)
            check.violation = QStringLiteral("PLU map request: block %1 beyond 0 to %2").arg(parameter).arg(pluMapBlocks - 1);
        else
            check.violation = payloadIs(aFrame, QByteArray(1, char(parameter)) + QByteArray(2, '\0'), "PLU map request");
    } else if (isAcknowledgedCommand(command, parameter)) {
        // Accepted with no payload check, so the violation stays empty.
        check.kind = MFrameKind::Command;
    } else {
        check.violation = QStringLiteral("unknown command %1 parameter %2").arg(hexByte(command)).arg(parameter);
    }
    return check;
}

QDateTime sessionClock(const MLSFrameRecord& aFrame)
{
    // Guards the direct byte reads for records that never went through checkFrame.
    if (aFrame.raw.size() < clockOffset + clockSize)
        return QDateTime();
    int parts[clockSize];
    for (int i = 0; i < clockSize; ++i)
        parts[i] = bcd(frameByte(aFrame, clockOffset + i));
    // The two-digit year maps to 2000..2099; if QDate or QTime rejects a value, a null QDateTime
    // is returned.
    const QDate date(2000 + parts[0], parts[1], parts[2]);
    const QTime time(parts[3], parts[4], parts[5]);
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time);
}

qint64 sessionCode(const MLSFrameRecord& aFrame)
{
    // -1 marks a record too short for the code; any real code is non-negative.
    if (aFrame.raw.size() < codeOffset + codeSize)
        return -1;
    qint64 code = 0;
    // Each byte adds two decimal digits: bytes 12 34 56 78 give 12345678.
    for (int i = 0; i < codeSize; ++i)
        code = code * 100 + bcd(frameByte(aFrame, codeOffset + i));
    return code;
}

QString commandLabel(int aCommand, int aParameter)
{
    // toUpper touches only the hex digits, since the parameter is decimal: command 0x0e with
    // parameter 1 gives "0E/1".
    if (aCommand < 0)
        return QStringLiteral("??");
    return QStringLiteral("%1/%2").arg(aCommand, 2, 16, QLatin1Char('0')).arg(aParameter).toUpper();
}

QString commandName(int aCommand, int aParameter)
{
    switch (aCommand) {
    // Among cmdSession parameters only range erase gets a name; the rest get an empty one.
    case cmdSession: return aParameter == parRangeErase ? QStringLiteral("range erase") : QString();
    case 0x0B: return QStringLiteral("PLU records (64 bytes)");
    case 0x7B: return QStringLiteral("PLU records (128 bytes)");
    case 0x79: return QStringLiteral("extended-text block");
    case 0x62: return QStringLiteral("message (old structure)");
    case 0x73: return QStringLiteral("message (new structure)");
    case 0x09: case 0x90: case 0x00: case 0x91: return QStringLiteral("label template chunk");
    case 0x86: return QStringLiteral("remote key");
    case 0x0F: return QStringLiteral("firmware upload");
    case 0x77: return QStringLiteral("message-area erase");
    // Every command not named above, the font chunk commands 0x03 to 0x06 and 0x95 to 0x9A among
    // them, gets this name.
    default: return QStringLiteral("font chunk");
    }
}

} // namespace MLSFrameCheck
