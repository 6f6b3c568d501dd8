#pragma once
// How the emulated LS215 reads what its commands carry: the PLU record, the long name and
// long message entries of the extended-text area, the messages of both structures, the
// label header, the remote key, the range erase and the firmware's checksum. Pure
// functions, written apart from the driver's encoders (lsrecords) so that the two check
// each other. The byte offsets their texts name count from the start of the record, entry
// or message they read, and for a frame's payload from the start of the frame.

#include "lsscaleemulator.h"

#include <QByteArray>
#include <QList>
#include <QMap>

namespace MLSRecordDecode {

constexpr int shortRecordSize = 64;
constexpr int longRecordSize = 128;
constexpr int extBlockSize = 256;
constexpr int messageLineCount = 16;
constexpr int newMessageSize = 1024;
constexpr int newMessageChunkSize = 256;

// Firmware blocks before this one are never sent; from blockRenumberedFrom on a file with
// the trailer mark sends block j as j + blockRenumbering, and its sum goes into block
// trailerChecksumBlock.
constexpr int firstFirmwareBlock = 32;
constexpr int trailerChecksumBlock = 247;
constexpr int blockRenumberedFrom = 248;
constexpr int blockRenumbering = 50;

// Every field of a 64- or 128-byte record; violation names each BCD digit above 9, a name
// padded with anything but spaces or holding a line feed, a long-name reference whose
// fixed bytes are not zero or whose length does not need the extended-text area, and a
// second name part with bytes after its end. The long name itself is left to joinLongName.
MLSPluRecord decodePluRecord(const QByteArray& aRecord);

// For a record with a long name: the name from its block in aBlocks, or extProblem saying
// why not (the block missing, its head or line end not what the record announces).
void joinLongName(MLSPluRecord& aPlu, const QMap<int, QByteArray>& aBlocks);

// A 0x62 payload: the short form (offset bytes and CR LF lines, zero bytes after them, or
// the text cut at the payload's end) or, with payload byte 0 zero, the long form pointing
// into the extended-text area, whose lines are left to joinLongMessage.
MLSMessageRecord decodeOldMessage(int aNumber, const QByteArray& aPayload);

// For a long-form message: the lines from its entry (one or more blocks from extBlock on),
// or extProblem naming the first thing of the entry that does not fit the frame or itself.
void joinLongMessage(MLSMessageRecord& aMessage, const QMap<int, QByteArray>& aBlocks);

// The 1024 bytes of a new-structure message: the head, 16 lines with CR LF or LF ends (the
// first line end decides which), space padding to the end.
MLSMessageRecord decodeNewMessage(int aNumber, const QByteArray& aMessage);

// The lengths of lines 0 to 7 and of lines 8 to 15 up to and including the first of those
// that is not empty: what the scale's message limit counts.
int messageLengthTotal(const QList<QByteArray>& aLines);

// A 0x09 or 0x90 payload: the type byte that the command and its parameter must agree
// with, the size in dots (whole bytes) and the 31 element slots (presence 0 or 1, an
// absent slot all zero).
MLSLabelRecord decodeLabelHeader(int aCommand, int aParameter, const QByteArray& aPayload);

// A 0x86 payload: the mode switch (0xFF, then 0xFE or 0xFF) or key, value and zero bytes.
MLSRemoteKey decodeRemoteKey(const QByteArray& aPayload, QString& aViolation);

// A 0x0E/4 payload: first and last number, little-endian, then zero bytes.
MLSRangeErase decodeRangeErase(const QByteArray& aPayload, QString& aViolation);

// The bytes taken as signed 8-bit values, added.
int signedByteSum(const QByteArray& aBytes);

// After the end frame: finds the checksum block and sets byteSum, carriedSum, checksumBlock
// and checksumOk. The two bytes the sum overwrites are not sent, so the carried sum may
// differ from the bytes before it by what two signed bytes add up to, no more; the end
// frame must carry exactly the carried sum plus the blocks after it. Returns the mismatch,
// empty when the sums agree.
QString checkFirmwareSum(MLSFirmwareRecord& aFirmware);

} // namespace MLSRecordDecode
