/*
 * Encodes PLU records and messages into the LS215's byte layouts. writePLURecord fills a zeroed
 * 128-byte buffer field by field through the write helpers, lists each field whose value had no
 * encoding and so stayed zero, and copies only the record-size bytes into the target. Long names
 * on 64-byte records and old-form long messages share one growing extended-text buffer.
 * nextBlockNumber pads that buffer to whole 256-byte blocks and numbers the next entry from
 * extTextBase, and each caller appends its entry right after taking the number, so the number
 * matches where the entry lands. The message encoders build the new 1024-byte structure or the old
 * 256-byte payloads, and the matching Cut functions tell whether an encoder drops bytes of a line.
 */
#include "lsrecords.h"

#include "aclasname.h"
#include "bcd.h"
#include "lsframes.h"
#include "lsscaleinfo.h"

#include <QDate>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace MLSRecords {

namespace {

// PLU record layout.
constexpr int numberOffset = 36;
constexpr int numberBytes = 3;
constexpr int labelOffset = 39;
constexpr int discountOffset = 40;
constexpr int depOffset = 41;
constexpr int depBytes = 1;
constexpr int barCodeTypeOffset = 42;
constexpr int priceOffset = 43;
constexpr int priceBytes = 4;
constexpr int unitOffset = 47;
constexpr int shelfLifeOffset = 48;
constexpr int messageNumberOffset = 50;
constexpr int dateAreaOffset = 52;
constexpr int auxValueBytes = 3;
constexpr int tareAreaOffset = 56;
constexpr int tareBytes = 3;
constexpr int codeOffset = 59;
constexpr int codeBytes = 5;

// Long name on 64-byte records: the name field holds where the name is instead.
constexpr int longNameLengthOffset = 2;
constexpr int longNameBlockOffset = 4;

// The label byte sets one of eight bits.
constexpr int maxLabelNumber = 7;
// A negative discount keeps its magnitude in the low seven bits.
constexpr int maxDiscountMagnitude = 0x7F;
constexpr int maxDiscount = 100;
// Bit 7 of the second byte marks shelf lives of zero and below.
constexpr int maxShelfLife = 0x7FFF;
constexpr int maxNibble = 0x0F;
constexpr int maxAuxKind = 3;
constexpr int maxAuxCode = 0x3F;
constexpr int maxUint16 = 0xFFFF;
constexpr int maxUint8 = 0xFF;
// Hour dates: bit 7 of the first of three bytes marks the form, 23 bits remain.
constexpr qint64 maxHourDate = 0x7FFFFF;
constexpr int hourDateMark = 0x80;
constexpr int dateFormMark = 0x80;
// Tare with ice: grams in the low 14 bits, tenths of a percent in the 10 bits above.
constexpr int iceShift = 14;
constexpr qint64 maxIceTare = (1 << iceShift) - 1;
constexpr qint64 maxIceTenths = (1 << (24 - iceShift)) - 1;

// Extended name block.
constexpr int nameBlockHeadSize = 8;
constexpr char nameBlockKind = 8;

// New message structure head.
constexpr int newMessageKind = 7;
constexpr int newMessageTextOffset = 7;

// Old structure.
constexpr int shortFormOffsetBytes = 7;
constexpr int longFormExtraLength = 32;
constexpr int longFormTableOffset = 4;

const QByteArray crLf("\r\n");

// 10 to the power aDigits: for aDigits = 6 (three BCD bytes) the limit is 1000000, so the largest
// value such a field holds is 999999.
qint64 decimalLimit(int aDigits)
{
    qint64 limit = 1;
    for (int i = 0; i < aDigits; ++i)
        limit *= 10;
    return limit;
}

// False, and nothing written, when the value has no form in aBytes bytes of packed BCD:
// writeBcd would drop its high digits or write nothing at all.
bool putBcd(char* aTarget, qint64 aValue, int aBytes)
{
    // The -1 that scaledValue returns on failure arrives here as a negative value, so this one
    // check covers both a bad source value and a value too wide for the field.
    if (aValue < 0 || aValue >= decimalLimit(aBytes * 2))
        return false;
    return writeBcd(aTarget, quint64(aValue), aBytes);
}

// aValue * aScale rounded to the nearest integer, halves upward, when it is 0 to aMax;
// -1 otherwise (negative, too large, NaN or infinite).
qint64 scaledValue(double aValue, double aScale, qint64 aMax)
{
    if (!std::isfinite(aValue))
        return -1;
    // Adding 0.5 before floor rounds halves upward: 1.25 at scale 10 gives floor(13.0) = 13.
    const double rounded = std::floor(aValue * aScale + 0.5);
    // Written as a negated conjunction so that a product which is not a number fails both
    // comparisons and is refused as well.
    if (!(rounded >= 0.0 && rounded <= double(aMax)))
        return -1;
    return qint64(rounded);
}

void putBigEndian16(char* aTarget, int aValue)
{
    aTarget[0] = char((aValue >> 8) & 0xFF);
    aTarget[1] = char(aValue & 0xFF);
}

void putLittleEndian16(char* aTarget, int aValue)
{
    aTarget[0] = char(aValue & 0xFF);
    aTarget[1] = char((aValue >> 8) & 0xFF);
}

void putBigEndian24(char* aTarget, qint64 aValue)
{
    aTarget[0] = char((aValue >> 16) & 0xFF);
    aTarget[1] = char((aValue >> 8) & 0xFF);
    aTarget[2] = char(aValue & 0xFF);
}

bool inRange(qint64 aValue, qint64 aMax)
{
    return aValue >= 0 && aValue <= aMax;
}

// Blocks already in the buffer; a partly written last block is completed with zeros so
// that the next entry starts on its own block, under the number counted here.
int alignToBlocks(QByteArray& aExtText)
{
    // Rounds up: a 300-byte buffer counts as 2 blocks and gains 212 zero bytes to reach 512, while
    // an empty buffer counts 0 blocks and gains nothing.
    const int blocks = int((qint64(aExtText.size()) + extBlockSize - 1) / extBlockSize);
    aExtText.append(QByteArray(blocks * extBlockSize - aExtText.size(), '\0'));
    return blocks;
}

// extTextBase + the blocks in the buffer, or -1 when the 16-bit fields cannot carry it.
int nextBlockNumber(QByteArray& aExtText, int aExtTextBase)
{
    const qint64 number = qint64(aExtTextBase) + alignToBlocks(aExtText);
    // The number goes into a 16-bit field, so a base of 65530 with 6 blocks already written
    // (65536) is refused.
    return inRange(number, maxUint16) ? int(number) : -1;
}

QByteArray messageLine(const MLSMessage& aLines, int aIndex)
{
    // Lines past the end of the list read as empty, so every encoder sees all 16 positions.
    return aIndex < aLines.size() ? aLines.at(aIndex) : QByteArray();
}

// Lines from aStart on, each followed by aLineEndSize bytes, in aRoom bytes: whether a byte of
// a line falls beyond them.
bool linesCut(const MLSMessage& aLines, int aStart, int aLineEndSize, int aRoom)
{
    // aStart is where the first line's text begins in its form; an empty line never counts as cut,
    // even when its offset lies past aRoom.
    qint64 offset = aStart;
    for (int i = 0; i < messageLineCount; ++i) {
        const int length = messageLine(aLines, i).size();
        // With aStart 7, a 256-byte room and CR LF, a 240-byte first line ends at 247 and fits,
        // but a 10-byte second line starting at 249 would end at 259, so the message is cut.
        if (length > 0 && offset + length > aRoom)
            return true;
        offset += length + aLineEndSize;
    }
    return false;
}

// Tries four layouts in turn: a name of at most 36 bytes padded with spaces; on 128-byte records
// with long text, 36 bytes at the start plus up to extNameLength more (at most 64) at offset 64;
// on 64-byte records with long text, a pointer to an extended name block; otherwise only the first
// 36 bytes.
void writeName(char* aRecord, const MAclasPLU& aPlu, const MLSRecordOptions& aOptions, QByteArray& aExtText,
               QStringList& aZeroed)
{
    QByteArray name = aclasNameBytes(aPlu.name, aOptions.encoder);
    if (name.size() <= nameFieldSize) {
        memset(aRecord, ' ', nameFieldSize);
        memcpy(aRecord, name.constData(), size_t(name.size()));
        return;
    }
    if (aOptions.longText && recordSize(aOptions) == longRecordSize) {
        // The scale may announce more room than the record has: the record decides.
        const int secondPart = qBound(0, aOptions.extNameLength, secondNameSize);
        // extNameLength 10 with a 60-byte name copies bytes 36 to 45; the rest of the second part
        // stays zero from the record buffer.
        const QByteArray rest = name.mid(nameFieldSize, secondPart);
        memcpy(aRecord, name.constData(), nameFieldSize);
        memcpy(aRecord + secondNameOffset, rest.constData(), size_t(rest.size()));
        return;
    }
    if (aOptions.longText) {
        const int blockNumber = nextBlockNumber(aExtText, aOptions.extTextBase);
        if (blockNumber >= 0) {
            // Truncating before the length is written keeps the length field equal to what
            // extendedNameBlock stores, at most 246.
            name.truncate(maxExtNameLength);
            // The name field then carries no text: zeros, with the name's length at bytes 2-3 and
            // its block number at bytes 4-5, both big-endian.
            memset(aRecord, 0, nameFieldSize);
            putBigEndian16(aRecord + longNameLengthOffset, name.size());
            putBigEndian16(aRecord + longNameBlockOffset, blockNumber);
            aExtText.append(extendedNameBlock(name));
            return;
        }
        // No block number fits in 16 bits: nothing is appended, and the copy below sends the first
        // 36 bytes as a plain name.
        aZeroed << QStringLiteral("extBlock");
    }
    memcpy(aRecord, name.constData(), nameFieldSize);
}

void writeDateArea(char* aArea, const MAclasPLU& aPlu, const MLSRecordOptions& aOptions, QStringList& aZeroed)
{
    // The area carries an aux value instead of a date when the aux value is positive, the PLU has
    // no valid date, or the scale keeps no PLU dates.
    if (aPlu.auxValue > 0 || !aPlu.date.isValid() || !aOptions.hasPluDate) {
        // The aux value in thousandths in three BCD bytes, so 0 to 999.999 fits: 1.5 is sent as
        // 1500.
        if (!putBcd(aArea, scaledValue(aPlu.auxValue, 1000.0, decimalLimit(auxValueBytes * 2) - 1), auxValueBytes))
            aZeroed << QStringLiteral("auxValue");
        int kind = 0;
        int code = 0;
        if (inRange(aPlu.auxKind, maxAuxKind))
            kind = aPlu.auxKind;
        else
            aZeroed << QStringLiteral("auxKind");
        if (inRange(aPlu.auxCode, maxAuxCode))
            code = aPlu.auxCode;
        else
            aZeroed << QStringLiteral("auxCode");
        // The kind goes in the top two bits and the code in the low six: kind 2 with code 5 gives
        // 0x85.
        aArea[3] = char((kind << 6) | code);
        return;
    }
    const QDate date = aPlu.date.date();
    if (aOptions.hasHourDate) {
        // Hours since the start of 2000, with minutes dropped: 2000-01-02 at 10:00 is 24 + 10 =
        // 34, sent as 80 00 22 with the form bit set.
        const qint64 days = QDate(2000, 1, 1).daysTo(date);
        const qint64 hours = days * 24 + aPlu.date.time().hour();
        if (days < 0 || hours > maxHourDate) {
            // When the date cannot be sent, the whole four-byte area stays zero from the record
            // buffer.
            aZeroed << QStringLiteral("date");
            return;
        }
        putBigEndian24(aArea, hours);
        aArea[0] = char(aArea[0] | hourDateMark);
        return;
    }
    const int year = date.year() - 2000;
    if (!inRange(year, 99)) {
        aZeroed << QStringLiteral("date");
        return;
    }
    // A two-digit BCD year with the form bit, so 2024 gives 0x24 | 0x80 = 0xA4; month and day
    // follow as BCD and the fourth byte stays zero.
    aArea[0] = char(intToBcdByte(quint8(year)) | dateFormMark);
    aArea[1] = char(intToBcdByte(quint8(date.month())));
    aArea[2] = char(intToBcdByte(quint8(date.day())));
}

void writeTareArea(char* aArea, const MAclasPLU& aPlu, const MLSRecordOptions& aOptions, QStringList& aZeroed)
{
    if (!aOptions.hasTareIce) {
        // Without ice, the tare is sent in thousandths in three BCD bytes, 0 to 999999.
        if (!putBcd(aArea, scaledValue(aPlu.tare, 1000.0, decimalLimit(tareBytes * 2) - 1), tareBytes))
            aZeroed << QStringLiteral("tare");
        return;
    }
    // With ice, a part that does not fit is zeroed on its own while the other is still sent. Tare
    // 0.25 with ice 12.5 gives 250 | (125 << 14) = 0x1F40FA, sent as 1F 40 FA.
    qint64 tare = scaledValue(aPlu.tare, 1000.0, maxIceTare);
    if (tare < 0) {
        tare = 0;
        aZeroed << QStringLiteral("tare");
    }
    qint64 ice = scaledValue(aPlu.icePercent, 10.0, maxIceTenths);
    if (ice < 0) {
        ice = 0;
        aZeroed << QStringLiteral("icePercent");
    }
    putBigEndian24(aArea, tare | (ice << iceShift));
}

// Discounts -1 to -127 become 0x80 plus the magnitude (-20 gives 0x94), discounts 1 to 100 are
// stored as 100 minus the discount (15 gives 85), and zero stays 0. Any other value returns 0 with
// aFits false so that the caller can name the field.
quint8 discountByte(int aDiscount, bool& aFits)
{
    aFits = true;
    if (aDiscount < 0 && aDiscount >= -maxDiscountMagnitude)
        return quint8(0x80 | -aDiscount);
    if (aDiscount > 0 && aDiscount <= maxDiscount)
        return quint8(maxDiscount - aDiscount);
    aFits = aDiscount == 0;
    return 0;
}

} // namespace

MLSRecordOptions recordOptions(const MLSScaleInfo& aInfo, bool aLongText, const MTextEncoder& aEncoder)
{
    MLSRecordOptions options;
    // The record size comes from the identity answer: a reported size above 64 gives the 128-byte
    // records.
    options.recordSize = aInfo.flags.longPluRecords ? longRecordSize : shortRecordSize;
    options.longText = aLongText;
    options.extNameLength = aInfo.extNameLength;
    options.extTextBase = aInfo.extTextBase;
    options.hasPluDate = aInfo.flags.hasPluDate;
    options.hasHourDate = aInfo.flags.hasHourDate;
    options.hasTareIce = aInfo.flags.hasTareIce;
    options.lfLineEnds = aInfo.flags.lfLineEnds;
    options.encoder = aEncoder;
    return options;
}

int recordSize(const MLSRecordOptions& aOptions)
{
    // Any stored size other than 128 reads as 64, so the size returned is always one that the
    // 128-byte build buffer holds.
    return aOptions.recordSize == longRecordSize ? longRecordSize : shortRecordSize;
}

int recordsPerFrame(const MLSRecordOptions& aOptions)
{
    return MLSFrames::payloadSize / recordSize(aOptions);
}

int recordStart(int aIndex, const MLSRecordOptions& aOptions)
{
    return MLSFrames::payloadOffset + aIndex * recordSize(aOptions);
}

QStringList writePLURecord(QByteArray& aTarget, int aStart, const MAclasPLU& aPlu,
                           const MLSRecordOptions& aOptions, QByteArray& aExtText)
{
    QStringList zeroed;
    // Returning before writeName means a negative aStart also appends nothing to aExtText.
    if (aStart < 0)
        return zeroed;
    const int size = recordSize(aOptions);
    // The record is built in a zeroed buffer of the largest size, so a skipped field stays zero
    // and only the first size bytes are copied out.
    std::array<char, longRecordSize> buffer{};
    char* record = buffer.data();

    writeName(record, aPlu, aOptions, aExtText, zeroed);

    if (!putBcd(record + numberOffset, aPlu.number, numberBytes))
        zeroed << QStringLiteral("number");
    // Label number 3 sets bit 3, giving 0x08.
    if (inRange(aPlu.labelNumber, maxLabelNumber))
        record[labelOffset] = char(1u << aPlu.labelNumber);
    else
        zeroed << QStringLiteral("labelNumber");
    bool discountFits = true;
    record[discountOffset] = char(discountByte(aPlu.discount, discountFits));
    if (!discountFits)
        zeroed << QStringLiteral("discount");
    if (!putBcd(record + depOffset, aPlu.dep, depBytes))
        zeroed << QStringLiteral("dep");
    if (inRange(aPlu.barCodeType, maxUint8))
        record[barCodeTypeOffset] = char(aPlu.barCodeType);
    else
        zeroed << QStringLiteral("barCodeType");
    // The price in hundredths in four BCD bytes: 12.5 is sent as 1250, and 999999.99 is the most
    // that fits.
    if (!putBcd(record + priceOffset, scaledValue(aPlu.price, 100.0, decimalLimit(priceBytes * 2) - 1), priceBytes))
        zeroed << QStringLiteral("price");

    // Each nibble is checked on its own, so an out-of-range weightUnit still lets unitHighBits
    // through; weightUnit 2 with high bits 1 gives 0x12.
    int unit = 0;
    if (inRange(aPlu.weightUnit, maxNibble))
        unit = aPlu.weightUnit;
    else
        zeroed << QStringLiteral("weightUnit");
    if (inRange(aPlu.unitHighBits, maxNibble))
        unit |= aPlu.unitHighBits << 4;
    else
        zeroed << QStringLiteral("unitHighBits");
    record[unitOffset] = char(unit);

    // Little-endian, unlike the BCD fields: 10 becomes 0A 00, 0 becomes 00 80 and -5 becomes 05
    // 80.
    if (aPlu.shelfLife > 0 && aPlu.shelfLife <= maxShelfLife)
        putLittleEndian16(record + shelfLifeOffset, aPlu.shelfLife);
    else if (aPlu.shelfLife <= 0 && aPlu.shelfLife >= -maxShelfLife)
        putLittleEndian16(record + shelfLifeOffset, -aPlu.shelfLife | 0x8000);
    else
        zeroed << QStringLiteral("shelfLife");

    if (inRange(aPlu.messageNumber, maxUint16))
        putLittleEndian16(record + messageNumberOffset, aPlu.messageNumber);
    else
        zeroed << QStringLiteral("messageNumber");

    writeDateArea(record + dateAreaOffset, aPlu, aOptions, zeroed);
    writeTareArea(record + tareAreaOffset, aPlu, aOptions, zeroed);

    // Ten BCD digits, so codes 0 to 9999999999 fit.
    if (!putBcd(record + codeOffset, aPlu.code, codeBytes))
        zeroed << QStringLiteral("code");

    // The target grows only as far as this record needs; bytes already past the record are left as
    // they are.
    if (aTarget.size() < aStart + size)
        aTarget.append(QByteArray(aStart + size - aTarget.size(), '\0'));
    memcpy(aTarget.data() + aStart, record, size_t(size));
    return zeroed;
}

QByteArray pluRecord(const MAclasPLU& aPlu, const MLSRecordOptions& aOptions, QByteArray& aExtText,
                     QStringList* aZeroedFields)
{
    QByteArray record;
    // Starting from an empty array, writePLURecord grows it to exactly the record size.
    const QStringList zeroed = writePLURecord(record, 0, aPlu, aOptions, aExtText);
    if (aZeroedFields)
        *aZeroedFields = zeroed;
    return record;
}

QByteArray extendedNameBlock(const QByteArray& aName)
{
    const QByteArray name = aName.left(maxExtNameLength);
    QByteArray block(extBlockSize, '\0');
    char* bytes = block.data();
    // Bytes 0-1 hold the name length plus CR LF, byte 5 the block kind and bytes 6-7 the name
    // length, with the name from byte 8 followed by CR LF. A 100-byte name gives 102 and 100, and
    // a 246-byte name ends exactly at byte 256.
    putBigEndian16(bytes, name.size() + crLf.size());
    bytes[5] = nameBlockKind;
    putBigEndian16(bytes + 6, name.size());
    memcpy(bytes + nameBlockHeadSize, name.constData(), size_t(name.size()));
    memcpy(bytes + nameBlockHeadSize + name.size(), crLf.constData(), size_t(crLf.size()));
    return block;
}

int messageLengthTotal(const MLSMessage& aLines)
{
    qint64 total = 0;
    for (int i = 0; i < messageLineCount / 2; ++i)
        total += messageLine(aLines, i).size();
    for (int i = messageLineCount / 2; i < messageLineCount; ++i) {
        const int length = messageLine(aLines, i).size();
        total += length;
        if (length > 0)
            break;
    }
    // Clamped so that a very large sum cannot wrap the int result.
    return int(qMin<qint64>(total, std::numeric_limits<int>::max()));
}

QByteArray newStructureMessage(const MLSMessage& aLines, bool aLfLineEnds)
{
    const QByteArray lineEnd = aLfLineEnds ? QByteArray("\n") : crLf;
    QByteArray text;
    // A line is added only while the text is shorter than 1017 bytes. The overshoot is then cut
    // and spaces fill the text to exactly 1017, so together with the 7-byte head the message is
    // 1024 bytes.
    for (int i = 0; i < messageLineCount && text.size() < newMessageTextSize; ++i)
        text += messageLine(aLines, i) + lineEnd;
    text.truncate(newMessageTextSize);
    text.append(QByteArray(newMessageTextSize - text.size(), ' '));

    // The head holds the total size 1024, little-endian, at bytes 0-1 and kind 7 at byte 2, with
    // zeros up to the text at byte 7.
    QByteArray message(newMessageTextOffset, '\0');
    putLittleEndian16(message.data(), newMessageSize);
    message[2] = char(newMessageKind);
    return message + text;
}

int newMessageChunkParameter(int aMessageNumber, int aChunk)
{
    constexpr int chunkShift = 14;
    // The message number gets 14 bits (0 to 16383) and the chunk 2: message 5, chunk 2 gives 5 |
    // 32768 = 32773.
    if (!inRange(aMessageNumber, (1 << chunkShift) - 1) || !inRange(aChunk, newMessageChunks - 1))
        return -1;
    return aMessageNumber | (aChunk << chunkShift);
}

QByteArray oldShortMessagePayload(const MLSMessage& aLines)
{
    // Written in place, each line cut to the room left: the text ends where the payload does.
    QByteArray payload(oldMessagePayloadSize, '\0');
    char* bytes = payload.data();
    memset(bytes, '0', shortFormOffsetBytes);
    int size = shortFormOffsetBytes;
    const auto append = [&](const char* aBytes, int aSize) {
        const int taken = qMin(aSize, oldMessagePayloadSize - size);
        memcpy(bytes + size, aBytes, size_t(taken));
        size += taken;
    };
    for (int i = 0; i < messageLineCount && size < oldMessagePayloadSize; ++i) {
        // Written before line i is appended, so size is where line i starts: a first line "ABC"
        // with its CR LF ends at 12, so byte 0 becomes 12.
        if (i >= 1 && i <= shortFormOffsetBytes && size <= shortMessageLimit)
            bytes[i - 1] = char(size);
        if (i < aLines.size())
            append(aLines.at(i).constData(), aLines.at(i).size());
        // Missing lines still get their CR LF, so each empty line moves later offsets by two
        // bytes.
        append(crLf.constData(), crLf.size());
    }
    return payload;
}

bool newStructureMessageCut(const MLSMessage& aLines, bool aLfLineEnds)
{
    // Offsets start at 0 in the 1017-byte text, with one byte per line end under LF and two under
    // CR LF, as newStructureMessage lays them out.
    return linesCut(aLines, 0, aLfLineEnds ? 1 : crLf.size(), newMessageTextSize);
}

bool oldShortMessageCut(const MLSMessage& aLines)
{
    // The short form's text begins after its seven offset bytes and runs to the end of the
    // payload.
    return linesCut(aLines, shortFormOffsetBytes, crLf.size(), oldMessagePayloadSize);
}

QByteArray writeOldLongMessage(QByteArray& aExtText, const MLSMessage& aLines, int aExtTextBase,
                               QStringList* aZeroedFields)
{
    QStringList zeroed;
    // The length field is the message's length total plus 32, not the size of the entry.
    const qint64 length = qint64(messageLengthTotal(aLines)) + longFormExtraLength;
    const bool lengthFits = inRange(length, maxUint16);
    if (!lengthFits)
        zeroed << QStringLiteral("length");
    // nextBlockNumber pads aExtText to a block boundary first, so the entry starts at the block
    // this number points to.
    const int blockNumber = nextBlockNumber(aExtText, aExtTextBase);
    if (blockNumber < 0)
        zeroed << QStringLiteral("blockNumber");

    // The entry head is 70 bytes: length at 0-1 and block number at 2-3, then a table of 16
    // four-byte slots from byte 4 (each line's offset, then its length, big-endian), with bytes
    // 68-69 left zero.
    QByteArray entry(longMessageTextOffset, '\0');
    if (lengthFits)
        putBigEndian16(entry.data(), int(length));
    if (blockNumber >= 0)
        putBigEndian16(entry.data() + 2, blockNumber);
    bool tableFits = true;
    qint64 offset = longMessageTextOffset;
    for (int j = 0; j < messageLineCount; ++j) {
        const QByteArray line = messageLine(aLines, j);
        char* slot = entry.data() + longFormTableOffset + 4 * j;
        if (inRange(offset, maxUint16) && inRange(line.size(), maxUint16)) {
            putBigEndian16(slot, int(offset));
            putBigEndian16(slot + 2, line.size());
        } else {
            tableFits = false;
        }
        offset += line.size() + crLf.size();
        entry += line + crLf;
    }
    if (!tableFits)
        zeroed << QStringLiteral("lineTable");
    aExtText += entry;
    // Padding the entry's last block keeps the next entry on a block of its own.
    alignToBlocks(aExtText);

    QByteArray payload(oldMessagePayloadSize, '\0');
    if (lengthFits)
        putBigEndian16(payload.data() + 2, int(length));
    if (blockNumber >= 0)
        putBigEndian16(payload.data() + 4, blockNumber);
    if (aZeroedFields)
        *aZeroedFields = zeroed;
    return payload;
}

} // namespace MLSRecords
