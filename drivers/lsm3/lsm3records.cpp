#include "lsm3records.h"

#include "bcd.h"

#include <QTextCodec>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace MLSM3Records {

namespace {

// PLU record layout.
constexpr int numberOffset = 0;
constexpr int numberBytes = 3;
constexpr int depOffset = 3;
constexpr int depBytes = 1;
constexpr int codeOffset = 5;
constexpr int codeBytes = 8;
constexpr int nameOffset = 13;
constexpr int labelOffset = 133;
constexpr int barCodeTypeOffset = 135;
constexpr int unitOffset = 137;
constexpr int priceOffset = 138;
constexpr int priceBytes = 6;
constexpr int shelfLifeOffset = 144;
constexpr int fixed02Offset = 147;
constexpr int auxValueOffset = 148;
constexpr int auxValueBytes = 4;
constexpr int fixed21Offset = 157;
constexpr int fixed6FOffset = 158;
constexpr int dateOffset = 161;
constexpr int fixedF0Offset = 170;
constexpr int discountOffset = 177;

// Note record layout.
constexpr int noteNumberOffset = 0;
constexpr int noteNumberBytes = 3;
constexpr int noteCountOffset = 3;
constexpr int noteLengthOffset = 4;
constexpr int noteTextOffset = 6;

const QByteArray noteLineEnd("\x0A\x0D", 2);

qint64 decimalLimit(int aBytes)
{
    qint64 limit = 1;
    for (int i = 0; i < aBytes * 2; ++i)
        limit *= 10;
    return limit;
}

// False, and nothing written, when the value has no form in aBytes bytes of packed BCD.
bool putBcd(char* aTarget, qint64 aValue, int aBytes)
{
    if (aValue < 0 || aValue >= decimalLimit(aBytes))
        return false;
    const QByteArray bcd = intToBcd(quint64(aValue), aBytes);
    memcpy(aTarget, bcd.constData(), size_t(bcd.size()));
    return true;
}

// aValue * aScale rounded to the nearest integer, halves upward, as a 32-bit value that also
// fits aBytes bytes of BCD; -1 when there is none (negative, too large, NaN or infinite).
qint64 scaledValue(double aValue, double aScale, int aBytes)
{
    if (!std::isfinite(aValue))
        return -1;
    const double rounded = std::floor(aValue * aScale + 0.5);
    const double limit = double(qMin<qint64>(std::numeric_limits<qint32>::max(), decimalLimit(aBytes) - 1));
    if (!(rounded >= 0.0 && rounded <= limit))
        return -1;
    return qint64(rounded);
}

// Negative values are sent as 0; otherwise the low 16 bits, as the field holds them.
void putNonNegative16(char* aTarget, int aValue)
{
    const unsigned value = aValue < 0 ? 0u : unsigned(aValue) & 0xFFFF;
    aTarget[0] = char(value >> 8);
    aTarget[1] = char(value & 0xFF);
}

bool putDate(char* aTarget, const QDateTime& aDate)
{
    const QDate date = aDate.date();
    const QTime time = aDate.time();
    if (date.year() < 0 || date.year() > 9999)
        return false;
    aTarget[0] = char(intToBcdByte(quint8(date.year() / 100)));
    aTarget[1] = char(intToBcdByte(quint8(date.year() % 100)));
    aTarget[2] = char(intToBcdByte(quint8(date.month())));
    aTarget[3] = char(intToBcdByte(quint8(date.day())));
    aTarget[4] = char(intToBcdByte(quint8(time.hour())));
    aTarget[5] = char(intToBcdByte(quint8(time.minute())));
    return true;
}

// Into the driver's reused buffer without a new allocation once it has the record's size.
void storeRecord(QByteArray& aRecord, const char* aBytes, int aSize)
{
    aRecord.resize(aSize);
    memcpy(aRecord.data(), aBytes, size_t(aSize));
}

QByteArray nameBytes(const QString& aName, QTextCodec* aCodec)
{
    if (!aCodec)
        aCodec = QTextCodec::codecForName("Windows-1251");
    QByteArray bytes = aCodec ? aCodec->fromUnicode(aName) : aName.toLatin1();
    // The scale takes "//" as its line break.
    bytes.replace('\n', "//");
    return bytes.left(pluNameSize);
}

// A note line ends with 0x0A 0x0D, so a line break byte inside a line would end it early
// and move every line after it. The line's own breaks are carried as "//", as in a PLU
// name. 1C's texts come with CR LF as often as with LF, and a lone CR would still break
// the line end pair: each of CR LF, LF and CR is one "//".
QByteArray noteLineText(const QByteArray& aLine)
{
    if (aLine.indexOf('\n') < 0 && aLine.indexOf('\r') < 0)
        return aLine;
    QByteArray text = aLine;
    text.replace("\r\n", "//");
    text.replace('\n', "//");
    text.replace('\r', "//");
    return text;
}

} // namespace

QStringList writePLURecord(QByteArray& aRecord, const MAclasPLU& aPlu, QTextCodec* aCodec)
{
    QStringList zeroed;
    std::array<char, pluRecordSize> buffer{};
    char* record = buffer.data();

    if (!putBcd(record + numberOffset, aPlu.number, numberBytes))
        zeroed << QStringLiteral("number");
    if (!putBcd(record + depOffset, aPlu.dep, depBytes))
        zeroed << QStringLiteral("dep");
    if (!putBcd(record + codeOffset, aPlu.code, codeBytes))
        zeroed << QStringLiteral("code");

    const QByteArray name = nameBytes(aPlu.name, aCodec);
    memcpy(record + nameOffset, name.constData(), size_t(name.size()));

    record[labelOffset] = char(unsigned(aPlu.labelNumber) & 0xFF);
    record[barCodeTypeOffset] = char(unsigned(aPlu.barCodeType) & 0xFF);
    record[unitOffset] = char(((unsigned(aPlu.unitHighBits) << 4) | unsigned(aPlu.weightUnit)) & 0xFF);

    const qint64 price = scaledValue(aPlu.price, 100.0, priceBytes);
    if (!putBcd(record + priceOffset, price, priceBytes))
        zeroed << QStringLiteral("price");

    putNonNegative16(record + shelfLifeOffset, aPlu.shelfLife);
    record[fixed02Offset] = 0x02;

    const qint64 auxValue = scaledValue(aPlu.auxValue, 1000.0, auxValueBytes);
    if (!putBcd(record + auxValueOffset, auxValue, auxValueBytes))
        zeroed << QStringLiteral("auxValue");

    record[fixed21Offset] = 0x21;
    record[fixed6FOffset] = 0x6F;
    if (aPlu.date.isValid() && !putDate(record + dateOffset, aPlu.date))
        zeroed << QStringLiteral("date");
    record[fixedF0Offset] = char(0xF0);
    putNonNegative16(record + discountOffset, aPlu.discount);
    storeRecord(aRecord, buffer.data(), pluRecordSize);
    return zeroed;
}

QByteArray pluRecord(const MAclasPLU& aPlu, QTextCodec* aCodec, QStringList* aZeroedFields)
{
    QByteArray record;
    const QStringList zeroed = writePLURecord(record, aPlu, aCodec);
    if (aZeroedFields)
        *aZeroedFields = zeroed;
    return record;
}

QStringList writeNoteRecord(QByteArray& aRecord, const QList<QByteArray>& aRow)
{
    QStringList zeroed;
    std::array<char, noteRecordSize> buffer{};
    char* record = buffer.data();

    if (!aRow.isEmpty()) {
        bool isNumber = false;
        const qint64 number = aRow.first().toLongLong(&isNumber, 10);
        if (isNumber && !putBcd(record + noteNumberOffset, number, noteNumberBytes))
            zeroed << QStringLiteral("number");
    }

    int length = 0;
    int count = 0;
    for (int i = 1; i < aRow.size() && length < noteTextBudget; ++i) {
        if (count == maxNoteLines) {
            zeroed << QStringLiteral("lines");
            break;
        }
        const int room = noteTextBudget - length;
        QByteArray line = noteLineText(aRow.at(i)).left(room);
        line += noteLineEnd.left(room - line.size());
        memcpy(record + noteTextOffset + length, line.constData(), size_t(line.size()));
        length += line.size();
        ++count;
    }
    record[noteCountOffset] = char(count);
    record[noteLengthOffset] = char(length >> 8);
    record[noteLengthOffset + 1] = char(length & 0xFF);
    storeRecord(aRecord, buffer.data(), noteRecordSize);
    return zeroed;
}

QByteArray noteRecord(const QList<QByteArray>& aRow, QStringList* aZeroedFields)
{
    QByteArray record;
    const QStringList zeroed = writeNoteRecord(record, aRow);
    if (aZeroedFields)
        *aZeroedFields = zeroed;
    return record;
}

} // namespace MLSM3Records
