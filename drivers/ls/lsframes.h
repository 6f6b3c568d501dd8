#pragma once
// The LS215 frame and the scale's answers to it. Pure functions: the driver owns the socket.
//
// Every datagram the driver sends is one frame of 259 bytes:
//   0       command
//   1..2    parameter, unsigned 16-bit, little-endian
//   3..258  payload; zero bytes where the command defines nothing
// The scale answers a command with one byte 0x02, a request with a whole frame, and refuses
// either with 0x04 followed by a refusal code (two bytes) and a sub-code.

#include <QByteArray>
#include <QDateTime>
#include <QtGlobal>

namespace MLSFrames {

constexpr int frameSize = 259;
constexpr int headerSize = 3;
constexpr int payloadOffset = headerSize;
constexpr int payloadSize = frameSize - headerSize;

// Session frames and the identity / address requests share one command; the parameter
// tells them apart.
constexpr quint8 cmdSession = 0x0E;
constexpr quint16 paramSessionStart = 1;
constexpr quint16 paramSessionEnd = 2;
constexpr quint16 paramInformation = 3;
constexpr quint16 paramRangeErase = 4;
constexpr quint16 paramExtraTest = 10;
constexpr quint8 cmdStatusAndWeight = 0x67;
constexpr quint8 cmdEvents = 0x87;
// Parameter: the block, 0 to pluMapBlocks - 1.
constexpr quint8 cmdPluMap = 0x78;
constexpr int pluMapBlocks = 6;

constexpr quint8 acknowledgementByte = 0x02;
constexpr quint8 refusalByte = 0x04;
// The refusal code of a print error; its sub-code tells which one.
constexpr int printErrorRefusal = 6;

enum class MAnswerKind {
    Acknowledgement, // exactly one byte 0x02
    Refusal,         // three bytes or more, the first 0x04
    DataAnswer,      // exactly one frame
    Other            // anything else: neither accepted nor refused
};

// A whole frame that begins with 0x04 is a refusal to a command but the data answer to a
// request: aAwaitingData says which the driver waits for.
MAnswerKind classifyAnswer(const QByteArray& aAnswer, bool aAwaitingData = false);

// The driver's error code for a refusal: print errors (refusal 6) land on the print-error
// texts by their sub-code, every other refusal k on k + 29. A refusal of three bytes has
// sub-code 0. Whatever would come out as 0 or below ("No error" or no code at all) is
// reported as the common internal scale error instead.
int refusalErrorCode(const QByteArray& aRefusal);

// Command and parameter into bytes 0 to 2; a shorter buffer is grown to the header first.
void writeHeader(QByteArray& aFrame, quint8 aCommand, quint16 aParameter);
// aPayload from byte 3 on, growing the buffer when it is too short; what lies beyond the
// payload stays as it was.
void writePayload(QByteArray& aFrame, const QByteArray& aPayload);
// Cut or padded with zero bytes to exactly one frame.
void fitToFrame(QByteArray& aFrame);
// A whole frame: header, payload, zero bytes up to 259.
QByteArray buildFrame(quint8 aCommand, quint16 aParameter, const QByteArray& aPayload = QByteArray());

// Payloads (bytes from frame offset 3 on).
// Session start: four zero bytes, then year (last two digits), month, day, hour, minute,
// second, each packed BCD: 2025-03-07 14:05:09 gives frame bytes 7..12 = 25 03 07 14 05 09.
QByteArray sessionStartPayload(const QDateTime& aClock);
// Session end: the session code as eight packed-BCD digits, most significant first.
QByteArray sessionEndPayload(quint32 aSessionCode);
QByteArray identityRequestPayload();
QByteArray addressRequestPayload();
// The block number as a 24-bit little-endian number.
QByteArray pluMapRequestPayload(int aBlock);
QByteArray extraTestPayload();

} // namespace MLSFrames
