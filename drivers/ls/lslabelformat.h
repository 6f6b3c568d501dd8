#pragma once
// The LS215 label template file. Pure functions: bytes in, values out; the template class
// owns the file.
//
// A template is 536 to 50000 bytes: an optional two-byte mark, one 480-byte block (type,
// size and 31 element slots of 15 bytes), then the label's bitmap up to the end.
//   version 1  no mark; a short 217-byte block at offset 0, the bitmap from offset 217
//   version 2  "AL", the block at offset 2
//   version 3  "BL", a 16-bit value the scale keeps, the block at offset 4
// Numbers are little-endian. Every read here is bounds-checked: what lies outside the
// data reads as zero, and a block or slot that does not fit whole is refused.

#include <QByteArray>
#include <QtGlobal>

namespace MLSLabelFormat {

constexpr int minTemplateSize = 536;
constexpr int maxTemplateSize = 50000;

constexpr int blockSize = 480;
constexpr int version1BlockSize = 217;
constexpr int version2BlockOffset = 2;
constexpr int version3BlockOffset = 4;
// Where version 3 keeps its uninterpreted value.
constexpr int version3ValueOffset = 2;

// Within the block.
constexpr int typeOffset = 0;
constexpr int widthOffset = 1;
constexpr int heightOffset = 3;
constexpr int firstSlotOffset = 5;
constexpr int slotSize = 15;
constexpr int slotCount = 31;

// Within a slot.
constexpr int slotPresentOffset = 0;
constexpr int slotFirstCoordinateOffset = 1;
constexpr int slotSecondCoordinateOffset = 3;
constexpr int slotValue5Offset = 5;
constexpr int slotValue7Offset = 7;
constexpr int slotValue9Offset = 9;
constexpr int slotRotationOffset = 11;
constexpr int slotValue13Offset = 13;

// A converted version-1 file grows by the mark and the rest of the block.
constexpr int version1Growth = version2BlockOffset + blockSize - version1BlockSize;

enum class MVersion { Version1, Version2, Version3 };

bool sizeAccepted(int aSize);

// "AL" and "BL" mark versions 2 and 3; anything else, too short data included, is
// version 1.
MVersion versionOf(const QByteArray& aData);
// 2 or 4; 0 for version 1, which has to be converted before its block can be read.
int blockOffsetOf(MVersion aVersion);

// The unsigned 16-bit value at aOffset; 0 when the two bytes are not both there.
quint16 u16At(const QByteArray& aData, int aOffset);
// The byte at aOffset; 0 when it is not there.
quint8 u8At(const QByteArray& aData, int aOffset);

// The 480 bytes at aOffset; empty when the data does not hold them all.
QByteArray blockAt(const QByteArray& aData, int aOffset);
// Slot aIndex (0 to 30) of a whole block; empty for another index or a short block.
QByteArray slotAt(const QByteArray& aBlock, int aIndex);

// The type byte as the scale numbers labels: 8 and above stand for the same labels as the
// values 8 lower.
int labelTypeOf(const QByteArray& aBlock);
// The block stores width and height in eighths.
int widthOf(const QByteArray& aBlock);
int heightOf(const QByteArray& aBlock);

// A version-1 template as version 2: "AL", the old 217 bytes zero-padded to a whole block,
// then the old bitmap. The slots stay where they were.
QByteArray convertVersion1(const QByteArray& aData);

} // namespace MLSLabelFormat
