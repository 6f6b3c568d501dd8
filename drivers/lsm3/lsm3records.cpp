#include "lsm3records.h"

#include "aclasname.h"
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

bool fitsBcd(qint64 aValue, int aBytes)
{
    return aValue >= 0 && aValue < decimalLimit(aBytes);
}

// Nothing written when the value has no form in aBytes bytes of packed BCD.
void putBcd(char* aTarget, qint64 aValue, int aBytes)
{
    if (fitsBcd(aValue, aBytes))
        writeBcd(aTarget, quint64(aValue), aBytes);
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

// Four digits of year: the years 0 to 9999.
bool dateFits(const QDateTime& aDate)
{
    return aDate.date().year() >= 0 && aDate.date().year() <= 9999;
}

// Nothing written when the date has no form in the field.
void putDate(char* aTarget, const QDateTime& aDate)
{
    if (!dateFits(aDate))
        return;
    const QDate date = aDate.date();
    const QTime time = aDate.time();
    aTarget[0] = char(intToBcdByte(quint8(date.year() / 100)));
    aTarget[1] = char(intToBcdByte(quint8(date.year() % 100)));
    aTarget[2] = char(intToBcdByte(quint8(date.month())));
    aTarget[3] = char(intToBcdByte(quint8(date.day())));
    aTarget[4] = char(intToBcdByte(quint8(time.hour())));
    aTarget[5] = char(intToBcdByte(quint8(time.minute())));
}

qint64 priceHundredths(const MAclasPLU& aPlu)
{
    return scaledValue(aPlu.price, 100.0, priceBytes);
}

qint64 auxValueThousandths(const MAclasPLU& aPlu)
{
    return scaledValue(aPlu.auxValue, 1000.0, auxValueBytes);
}

// Into the driver's reused buffer without a new allocation once it has the record's size.
void storeRecord(QByteArray& aRecord, const char* aBytes, int aSize)
{
    aRecord.resize(aSize);
    memcpy(aRecord.data(), aBytes, size_t(aSize));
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

// The number field of a note row; "number" in aChanged when it is a number the field
// cannot hold.
qint64 noteNumber(const QList<QByteArray>& aRow, QStringList& aChanged)
{
    if (aRow.isEmpty())
        return 0;
    bool isNumber = false;
    const qint64 number = aRow.first().toLongLong(&isNumber, 10);
    if (!isNumber)
        return 0;
    if (!fitsBcd(number, noteNumberBytes))
        aChanged << QStringLiteral("number");
    return number;
}

struct MNoteText
{
    QByteArray bytes;
    int count = 0;
};

// The text of a note record: each line followed by its line end while the budget lasts,
// the last line placed cut to what is left.
MNoteText noteText(const QList<QByteArray>& aRow, QStringList& aChanged)
{
    MNoteText text;
    int i = 1;
    for (; i < aRow.size() && text.bytes.size() < noteTextBudget; ++i) {
        if (text.count == maxNoteLines) {
            aChanged << QStringLiteral("lines");
            return text;
        }
        const int room = noteTextBudget - text.bytes.size();
        const QByteArray line = noteLineText(aRow.at(i));
        if (line.size() > room) {
            aChanged << QStringLiteral("text");
            text.bytes += line.left(room);
        } else {
            text.bytes += line;
            text.bytes += noteLineEnd.left(room - line.size());
        }
        ++text.count;
    }
    // A line cut loses the lines after it as well; only a full budget leaves lines out
    // otherwise.
    if (i < aRow.size() && !aChanged.contains(QStringLiteral("text")))
        aChanged << QStringLiteral("text");
    return text;
}

} // namespace

QStringList pluFieldsSentAsZero(const MAclasPLU& aPlu)
{
    QStringList zeroed;
    if (!fitsBcd(aPlu.number, numberBytes))
        zeroed << QStringLiteral("number");
    if (!fitsBcd(aPlu.dep, depBytes))
        zeroed << QStringLiteral("dep");
    if (!fitsBcd(aPlu.code, codeBytes))
        zeroed << QStringLiteral("code");
    if (!fitsBcd(priceHundredths(aPlu), priceBytes))
        zeroed << QStringLiteral("price");
    if (!fitsBcd(auxValueThousandths(aPlu), auxValueBytes))
        zeroed << QStringLiteral("auxValue");
    if (aPlu.date.isValid() && !dateFits(aPlu.date))
        zeroed << QStringLiteral("date");
    return zeroed;
}

void writePLURecord(QByteArray& aRecord, const MAclasPLU& aPlu, const MTextEncoder& aEncoder)
{
    std::array<char, pluRecordSize> buffer{};
    char* record = buffer.data();

    putBcd(record + numberOffset, aPlu.number, numberBytes);
    putBcd(record + depOffset, aPlu.dep, depBytes);
    putBcd(record + codeOffset, aPlu.code, codeBytes);

    const QByteArray name = aclasNameBytes(aPlu.name, aEncoder).left(pluNameSize);
    memcpy(record + nameOffset, name.constData(), size_t(name.size()));

    record[labelOffset] = char(unsigned(aPlu.labelNumber) & 0xFF);
    record[barCodeTypeOffset] = char(unsigned(aPlu.barCodeType) & 0xFF);
    record[unitOffset] = char(((unsigned(aPlu.unitHighBits) << 4) | unsigned(aPlu.weightUnit)) & 0xFF);

    putBcd(record + priceOffset, priceHundredths(aPlu), priceBytes);

    putNonNegative16(record + shelfLifeOffset, aPlu.shelfLife);
    record[fixed02Offset] = 0x02;

    putBcd(record + auxValueOffset, auxValueThousandths(aPlu), auxValueBytes);

    record[fixed21Offset] = 0x21;
    record[fixed6FOffset] = 0x6F;
    if (aPlu.date.isValid())
        putDate(record + dateOffset, aPlu.date);
    record[fixedF0Offset] = char(0xF0);
    putNonNegative16(record + discountOffset, aPlu.discount);
    storeRecord(aRecord, buffer.data(), pluRecordSize);
}

QByteArray pluRecord(const MAclasPLU& aPlu, QTextCodec* aCodec, QStringList* aZeroedFields)
{
    QByteArray record;
    writePLURecord(record, aPlu, MTextEncoder(aCodec));
    // The fields putBcd and putDate left at zero are exactly the ones this names.
    if (aZeroedFields)
        *aZeroedFields = pluFieldsSentAsZero(aPlu);
    return record;
}

QStringList noteRowChanges(const QList<QByteArray>& aRow)
{
    QStringList changed;
    noteNumber(aRow, changed);
    noteText(aRow, changed);
    return changed;
}

QStringList writeNoteRecord(QByteArray& aRecord, const QList<QByteArray>& aRow)
{
    QStringList changed;
    std::array<char, noteRecordSize> buffer{};
    char* record = buffer.data();

    putBcd(record + noteNumberOffset, noteNumber(aRow, changed), noteNumberBytes);
    const MNoteText text = noteText(aRow, changed);
    memcpy(record + noteTextOffset, text.bytes.constData(), size_t(text.bytes.size()));
    record[noteCountOffset] = char(text.count);
    record[noteLengthOffset] = char(text.bytes.size() >> 8);
    record[noteLengthOffset + 1] = char(text.bytes.size() & 0xFF);
    storeRecord(aRecord, buffer.data(), noteRecordSize);
    return changed;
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
