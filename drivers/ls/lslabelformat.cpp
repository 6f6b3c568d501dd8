/*
 * Reads the fixed layout of an LS215 template through bounds-checked accessors. versionOf picks
 * the format from the first two bytes, blockOffsetOf says where the block begins, and the label
 * type, size and slots are read from that block. A read out of range yields zero or an empty array
 * rather than failing. convertVersion1 rebuilds version-1 bytes in version-2 form.
 */
#include "lslabelformat.h"

namespace MLSLabelFormat {

namespace {

const char version2Mark[] = "AL";
const char version3Mark[] = "BL";
constexpr int markSize = 2;
// Type bytes above this carry a flag the template has no use for.
constexpr int highestLabelType = 7;
constexpr int labelTypeFlag = 8;
constexpr int sizeShift = 3;

bool inBounds(const QByteArray& aData, int aOffset, int aLength)
{
    // The length is compared with the room left after the offset, so a large offset plus length
    // cannot overflow int.
    return aOffset >= 0 && aLength >= 0 && aOffset <= aData.size() && aLength <= aData.size() - aOffset;
}

} // namespace

bool sizeAccepted(int aSize)
{
    return aSize >= minTemplateSize && aSize <= maxTemplateSize;
}

MVersion versionOf(const QByteArray& aData)
{
    if (aData.startsWith(QByteArray::fromRawData(version2Mark, markSize)))
        return MVersion::Version2;
    if (aData.startsWith(QByteArray::fromRawData(version3Mark, markSize)))
        return MVersion::Version3;
    // Data without either mark, including data shorter than two bytes, counts as version 1.
    return MVersion::Version1;
}

int blockOffsetOf(MVersion aVersion)
{
    switch (aVersion) {
    case MVersion::Version2:
        return version2BlockOffset;
    case MVersion::Version3:
        return version3BlockOffset;
    case MVersion::Version1:
        break;
    }
    return 0;
}

quint16 u16At(const QByteArray& aData, int aOffset)
{
    if (!inBounds(aData, aOffset, 2))
        return 0;
    return quint16(quint8(aData.at(aOffset)) | (quint8(aData.at(aOffset + 1)) << 8));
}

quint8 u8At(const QByteArray& aData, int aOffset)
{
    return inBounds(aData, aOffset, 1) ? quint8(aData.at(aOffset)) : 0;
}

QByteArray blockAt(const QByteArray& aData, int aOffset)
{
    return inBounds(aData, aOffset, blockSize) ? aData.mid(aOffset, blockSize) : QByteArray();
}

QByteArray slotAt(const QByteArray& aBlock, int aIndex)
{
    if (aIndex < 0 || aIndex >= slotCount || aBlock.size() != blockSize)
        return QByteArray();
    return aBlock.mid(firstSlotOffset + slotSize * aIndex, slotSize);
}

int labelTypeOf(const QByteArray& aBlock)
{
    const int type = u8At(aBlock, typeOffset);
    // Type byte 12 reads as 4, and 8 reads as 0.
    return type > highestLabelType ? type - labelTypeFlag : type;
}

int widthOf(const QByteArray& aBlock)
{
    // The stored value is shifted right by three: a stored 800 reads as width 100.
    return u16At(aBlock, widthOffset) >> sizeShift;
}

int heightOf(const QByteArray& aBlock)
{
    return u16At(aBlock, heightOffset) >> sizeShift;
}

QByteArray convertVersion1(const QByteArray& aData)
{
    // The first version1BlockSize bytes become the block, zero-padded to blockSize and placed
    // after the version-2 mark; the bytes after them are kept unchanged as the tail.
    QByteArray block = aData.left(version1BlockSize);
    block.append(QByteArray(blockSize - block.size(), '\0'));
    QByteArray converted(version2Mark, markSize);
    converted.reserve(markSize + blockSize + qMax(0, aData.size() - version1BlockSize));
    converted.append(block);
    converted.append(aData.mid(version1BlockSize));
    return converted;
}

} // namespace MLSLabelFormat
