#pragma once
// What the LS215 stores for goods and messages: the PLU record (64 or 128 bytes, written
// into a frame's payload), the extended-text blocks that carry long names and long
// messages, and the messages in their old and new structures. Pure functions: values in,
// bytes out; the driver owns the frames' sending.
//
// A value that its field cannot hold (negative where the field has no sign, more digits or
// bits than the field has, not a finite number) is sent as a zero field rather than as a
// shifted, wrapped or cut one, and a record never writes outside its own bytes. The PLU
// encoder names such fields so that the driver can note them on its debug trace.

#include "aclasplu.h"
#include "textencoder.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

struct MLSScaleInfo;

namespace MLSRecords {

constexpr int shortRecordSize = 64;
constexpr int longRecordSize = 128;
// The name field at the record's start; 128-byte records hold a second part at offset 64.
constexpr int nameFieldSize = 36;
constexpr int secondNameOffset = 64;
constexpr int secondNameSize = 64;

// The extended-text area is written in blocks of this size; a long name takes one block.
constexpr int extBlockSize = 256;
// What fits into one block after its 8-byte head and the closing CR LF.
constexpr int maxExtNameLength = 246;

constexpr int messageLineCount = 16;
constexpr int newMessageSize = 1024;
constexpr int newMessageChunkSize = 256;
constexpr int newMessageChunks = newMessageSize / newMessageChunkSize;
constexpr int newMessageTextSize = 1017;
constexpr int oldMessagePayloadSize = 256;
// A line offset above this has no place in the short form's seven offset bytes; a message
// whose length total is above it goes into the extended-text area when long text is on.
constexpr int shortMessageLimit = 233;
// The scale refuses a message whose length total plus 23 exceeds 1024 bytes.
constexpr int maxMessageLengthTotal = 1024 - 23;
// The long form's line table starts after the entry's head; the text after it.
constexpr int longMessageTextOffset = 70;

// What the scale's identity and the driver's INI file decide about the records.
struct MLSRecordOptions
{
    int recordSize = shortRecordSize; // 128 for longRecordSize; anything else is taken as 64
    bool longText = false;            // long names and messages through the extended-text area
    int extNameLength = 0;            // room for a name beyond its first 36 bytes (128-byte records)
    int extTextBase = 0;              // first block of the extended-text area to write
    bool hasPluDate = false;
    bool hasHourDate = false;
    bool hasTareIce = false;
    bool lfLineEnds = false;          // new-structure message lines end with LF, not CR LF
    MTextEncoder encoder;             // names; Windows-1251 when it has no codec
};

// The options of a scale as readScaleInfo left it, with the INI file's long-text switch.
MLSRecordOptions recordOptions(const MLSScaleInfo& aInfo, bool aLongText, const MTextEncoder& aEncoder);

// 64 or 128.
int recordSize(const MLSRecordOptions& aOptions);
// 4 records of 64 bytes or 2 of 128 fill one frame's payload.
int recordsPerFrame(const MLSRecordOptions& aOptions);
// Frame offset of record aIndex (0 to recordsPerFrame - 1) of a frame.
int recordStart(int aIndex, const MLSRecordOptions& aOptions);

// Writes aPlu's record over the record-size bytes of aTarget from aStart on (a frame of
// 259 bytes with aStart = recordStart(k), or a record-size array with aStart = 0); a
// shorter aTarget is grown with zero bytes first, nothing outside those bytes changes, and
// a negative aStart writes nothing. A long name on 64-byte records with long text on
// appends its extended name block to aExtText, the upload's extended-text buffer, under
// block number extTextBase + the blocks already in it. Returns the fields sent as zeros
// because their value did not fit, in record order, from: "extBlock" (a long name's block
// number beyond 16 bits: the name is then sent cut to 36 bytes and no block is appended),
// "number", "labelNumber", "discount", "dep", "barCodeType", "price", "weightUnit",
// "unitHighBits", "shelfLife", "messageNumber", "auxValue", "auxKind", "auxCode", "date",
// "tare", "icePercent", "code".
QStringList writePLURecord(QByteArray& aTarget, int aStart, const MAclasPLU& aPlu,
                           const MLSRecordOptions& aOptions, QByteArray& aExtText);
// The record alone, record-size bytes.
QByteArray pluRecord(const MAclasPLU& aPlu, const MLSRecordOptions& aOptions, QByteArray& aExtText,
                     QStringList* aZeroedFields = nullptr);

// One 256-byte block for a name already encoded (aclasNameBytes), cut to 246 bytes.
QByteArray extendedNameBlock(const QByteArray& aName);

// A message: the 16 lines, already in the scale's code page. Missing lines count as empty
// ones, lines beyond the 16th are not sent.
using MLSMessage = QList<QByteArray>;

// The lengths of lines 0 to 7 and of lines 8 to 15 up to and including the first of those
// that is not empty. 0 means there is nothing to send for the message.
int messageLengthTotal(const MLSMessage& aLines);

// The new structure: 1024 bytes, sent in four chunks of 256.
QByteArray newStructureMessage(const MLSMessage& aLines, bool aLfLineEnds);
// Parameter of chunk aChunk (0 to 3) of message aMessageNumber: the number in the low 14
// bits, the chunk above. -1 when either has no place there.
int newMessageChunkParameter(int aMessageNumber, int aChunk);

// The old structure, short form: the 256-byte frame payload, the text cut to fit.
QByteArray oldShortMessagePayload(const MLSMessage& aLines);

// Whether the form leaves out bytes of a line, not only line ends: the message as the scale
// prints it is cut.
bool newStructureMessageCut(const MLSMessage& aLines, bool aLfLineEnds);
bool oldShortMessageCut(const MLSMessage& aLines);

// The old structure, long form. Appends the message's entry (whole 256-byte blocks) to
// aExtText under block number extTextBase + the blocks already in it, and returns the
// 256-byte frame payload that points to it: payload bytes 0-1 zero, 2-3 the length total
// + 32 and 4-5 the block number, both big-endian, zero bytes after them. A field of the entry or payload that cannot
// hold its value is sent as zeros and named in aZeroedFields: "length" (total + 32),
// "blockNumber", "lineTable" (a line's offset or length beyond 16 bits).
QByteArray writeOldLongMessage(QByteArray& aExtText, const MLSMessage& aLines, int aExtTextBase,
                               QStringList* aZeroedFields = nullptr);

} // namespace MLSRecords
