/*
 * Reads and judges M3 requests and the PLU and note records they carry, so the emulator can refuse
 * what the driver gets wrong. decodeRequest checks the envelope in a fixed order, stops at the
 * first fault, then hands a sound request to checkCommand for its command's rules. decodePluRecord
 * and decodeNoteRecord split record data into fields while an MProblems collects every fault met,
 * joined into the violation. Decoded fields stay filled even when a violation is reported.
 */
#include "lsm3recorddecode.h"

#include "lsm3emulatorpacket.h"
#include "lsm3packets.h"

#include <QTextCodec>

#include <initializer_list>

namespace MLSM3RecordDecode {

namespace {

using namespace MLSM3Packets;

// The highest label number is 30: its extra byte is 29; label 0 travels as 0xFF.
constexpr int highestLabelExtra = 29;
constexpr int labelZeroExtra = 0xFF;
// Room for note text: the record less its six-byte head of number, line count and length.
constexpr int noteTextRoom = noteRecordSize - 6;

quint8 byteAt(const QByteArray& aBytes, int aOffset)
{
    return quint8(aBytes.at(aOffset));
}

int bigEndian16(const QByteArray& aBytes, int aOffset)
{
    // Big-endian: bytes 01 02 give 258.
    return byteAt(aBytes, aOffset) << 8 | byteAt(aBytes, aOffset + 1);
}

QString hexByte(int aValue)
{
    // No masking: callers pass byte values only, and 0x1A gives "0x1A".
    return QStringLiteral("0x") + QString::number(aValue, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

// Collects the problems of one record in reading order.
class MProblems
{
public:
    void add(const QString& aText) { mTexts.append(aText); }
    QString text() const { return mTexts.join(QStringLiteral("; ")); }

    // aCount bytes from aOffset read as packed decimal digits, most significant first.
    qint64 bcd(const QByteArray& aRecord, int aOffset, int aCount, const char* aField)
    {
        qint64 value = 0;
        for (int i = aOffset; i < aOffset + aCount; ++i) {
            const int high = byteAt(aRecord, i) >> 4;
            const int low = byteAt(aRecord, i) & 0x0F;
            if (high > 9 || low > 9)
                add(QStringLiteral("%1: byte %2 is %3, not two decimal digits")
                        .arg(QLatin1String(aField)).arg(i).arg(hexByte(byteAt(aRecord, i))));
            // A nibble above 9 is reported, then counted as 9, so the value stays decimal and
            // decoding goes on: 0x1A adds 19.
            value = value * 100 + qMin(high, 9) * 10 + qMin(low, 9);
        }
        return value;
    }

    // One byte that must hold a fixed value.
    void fixed(const QByteArray& aRecord, int aOffset, int aExpected)
    {
        if (byteAt(aRecord, aOffset) != aExpected)
            add(QStringLiteral("byte %1 is %2, not %3").arg(aOffset).arg(hexByte(byteAt(aRecord, aOffset)), hexByte(aExpected)));
    }

    // Reports the first non-zero byte of the range only: one stray value is enough to say
    // the record was laid out wrongly.
    void zeros(const QByteArray& aRecord, int aBegin, int aEnd)
    {
        for (int i = aBegin; i < aEnd; ++i) {
            if (byteAt(aRecord, i) != 0) {
                add(QStringLiteral("byte %1 is %2 where 0x00 belongs").arg(i).arg(hexByte(byteAt(aRecord, i))));
                return;
            }
        }
    }

private:
    QStringList mTexts;
};

// Index and extra of a command that takes them as zero.
QString zeroIndexAndExtra(const MLSM3RequestRecord& aRequest, bool aIndexToo)
{
    // Record writes and chunks use the index, so they pass aIndexToo false; the extra byte is
    // checked in both cases.
    if (aIndexToo && aRequest.index != 0)
        return QStringLiteral("index %1 where 0 belongs").arg(aRequest.index);
    if (aRequest.extra != 0)
        return QStringLiteral("extra %1 where 0 belongs").arg(hexByte(aRequest.extra));
    return QString();
}

QString dataSize(const MLSM3RequestRecord& aRequest, int aMin, int aMax)
{
    const int size = aRequest.data.size();
    // Inclusive range; equal bounds get the shorter message.
    if (size >= aMin && size <= aMax)
        return QString();
    if (aMin == aMax)
        return QStringLiteral("%1 data bytes where %2 belong").arg(size).arg(aMin);
    return QStringLiteral("%1 data bytes where %2 to %3 belong").arg(size).arg(aMin).arg(aMax);
}

QString firstOf(std::initializer_list<QString> aChecks)
{
    // The first non-empty text wins, though every check was already evaluated to build the list.
    for (const QString& check : aChecks) {
        if (!check.isEmpty())
            return check;
    }
    return QString();
}

QString checkCommand(const MLSM3RequestRecord& aRequest)
{
    const int command = aRequest.command;
    const int sub = aRequest.subCommand;
    const QString name = QStringLiteral("command %1/%2").arg(hexByte(command), hexByte(sub));
    // Prefixes a problem with the command and leaves an empty result empty.
    const auto withName = [&name](const QString& aProblem) {
        return aProblem.isEmpty() ? aProblem : name + QStringLiteral(": ") + aProblem;
    };
    if (command == cmdScaleInfo && sub == subScaleInfo) {
        // Information request: index and extra zero, exactly six data bytes, and those equal to
        // scaleInfoRequestData.
        return withName(firstOf({zeroIndexAndExtra(aRequest, true), dataSize(aRequest, 6, 6),
                                 aRequest.data == scaleInfoRequestData()
                                     ? QString()
                                     : QStringLiteral("data %1 instead of 0F 'ACLAS'")
                                           .arg(QString::fromLatin1(aRequest.data.toHex(' ')))}));
    }
    if (command == cmdStatus && sub == subStatus)
        return withName(firstOf({zeroIndexAndExtra(aRequest, true), dataSize(aRequest, 0, 0)}));
    if (command == cmdWrite) {
        switch (sub) {
        case subEraseAllPLU:
        case subEraseNote1:
        case subEraseNote2:
        case subEraseNote3:
        case subEraseNote4:
            // Erase commands carry no data, with index and extra zero.
            return withName(firstOf({zeroIndexAndExtra(aRequest, true), dataSize(aRequest, 0, 0)}));
        case subWritePLU:
            // The index is free for record writes; the data must be exactly one record.
            return withName(firstOf({zeroIndexAndExtra(aRequest, false), dataSize(aRequest, pluRecordSize, pluRecordSize)}));
        case subWriteNote1:
        case subWriteNote2:
        case subWriteNote3:
        case subWriteNote4:
            return withName(firstOf({zeroIndexAndExtra(aRequest, false), dataSize(aRequest, noteRecordSize, noteRecordSize)}));
        case subLabelFormat:
        case subLabelMap:
            // Labels 1 to 30 travel as extra 0 to 29 and label 0 as 0xFF; the index is not
            // required to be zero here.
            if (aRequest.extra > highestLabelExtra && aRequest.extra != labelZeroExtra)
                return withName(QStringLiteral("extra %1 names no label from 0 to 30").arg(hexByte(aRequest.extra)));
            return withName(dataSize(aRequest, 1, fileChunkSize));
        default:
            break;
        }
    }
    // Font chunks: the sub-command must be a listed font type, extra zero, 1 to fileChunkSize data
    // bytes.
    if (command == cmdFont && isFontType(sub))
        return withName(firstOf({zeroIndexAndExtra(aRequest, false), dataSize(aRequest, 1, fileChunkSize)}));
    // Anything else, cmdWrite with an unlisted sub-command included, is refused as unknown.
    return QStringLiteral("unknown %1").arg(name);
}

} // namespace

bool isFontType(int aType)
{
    static const QList<int> types{17, 19, 1, 18, 15, 3, 16, 2, 6, 7, 8, 9, 28, 26, 33, 34, 40, 35, 36, 37, 38, 39, 10};
    return types.contains(aType);
}

MLSM3RequestRecord decodeRequest(const QByteArray& aDatagram)
{
    MLSM3RequestRecord request;
    request.raw = aDatagram;
    const int size = aDatagram.size();
    // Header fields are read whenever the header bytes are there, before any check, so the echo
    // names them even for a refused datagram.
    if (size >= headerSize) {
        request.command = byteAt(aDatagram, 5);
        request.subCommand = byteAt(aDatagram, 6);
        request.index = bigEndian16(aDatagram, 7);
        request.extra = byteAt(aDatagram, 9);
    }
    // Checks run in a fixed order, each returning at once: envelope size, start byte, four zero
    // bytes, header sum, length against size, CRC, then the command rules.
    if (size < envelopeSize) {
        request.violation = QStringLiteral("datagram of %1 bytes, shorter than the %2-byte envelope").arg(size).arg(envelopeSize);
        return request;
    }
    if (byteAt(aDatagram, 0) != startByte) {
        request.violation = QStringLiteral("start byte %1 instead of 0xAA").arg(hexByte(byteAt(aDatagram, 0)));
        return request;
    }
    for (int i = 1; i <= 4; ++i) {
        if (byteAt(aDatagram, i) != 0) {
            request.violation = QStringLiteral("byte %1 is %2, not 0x00").arg(i).arg(hexByte(byteAt(aDatagram, i)));
            return request;
        }
    }
    const quint8 sum = MLSM3EmulatorPacket::headerSum(aDatagram);
    // Byte 12 must equal bytes 0 to 11 added modulo 256.
    if (byteAt(aDatagram, 12) != sum) {
        request.violation = QStringLiteral("header sum %1 instead of %2").arg(hexByte(byteAt(aDatagram, 12)), hexByte(sum));
        return request;
    }
    const int length = bigEndian16(aDatagram, 10);
    // The length counts data only: 20 data bytes need a datagram of 20 plus envelopeSize bytes.
    if (size != length + envelopeSize) {
        request.violation = QStringLiteral("datagram of %1 bytes where its length %2 wants %3").arg(size).arg(length).arg(length + envelopeSize);
        return request;
    }
    request.data = aDatagram.mid(headerSize, length);
    const int crc = bigEndian16(aDatagram, headerSize + length);
    // A datagram without data carries CRC 00 00.
    const int expectedCrc = length > 0 ? MLSM3EmulatorPacket::crc16(request.data) : 0;
    if (crc != expectedCrc) {
        request.violation = QStringLiteral("CRC %1 instead of %2").arg(crc, 4, 16, QLatin1Char('0')).arg(expectedCrc, 4, 16, QLatin1Char('0'));
        return request;
    }
    request.violation = checkCommand(request);
    return request;
}

MLSM3PluRecord decodePluRecord(const QByteArray& aRecord)
{
    MLSM3PluRecord plu;
    plu.raw = aRecord;
    // Only the exact record size is decoded; any other size returns with no field read.
    if (aRecord.size() != pluRecordSize) {
        plu.violation = QStringLiteral("PLU record of %1 bytes instead of %2").arg(aRecord.size()).arg(pluRecordSize);
        return plu;
    }
    MProblems problems;
    // Number of 6 digits in bytes 0 to 2, dep of 2 digits, byte 4 zero, code of 16 digits in bytes
    // 5 to 12.
    plu.number = int(problems.bcd(aRecord, 0, 3, "number"));
    plu.dep = int(problems.bcd(aRecord, 3, 1, "dep"));
    problems.zeros(aRecord, 4, 5);
    plu.code = problems.bcd(aRecord, 5, 8, "code");

    constexpr int nameOffset = 13;
    constexpr int nameSize = 80;
    const QByteArray nameField = aRecord.mid(nameOffset, nameSize);
    // The name ends at its first NUL, or fills all 80 bytes when there is none; bytes after the
    // NUL must be zero.
    const int nameEnd = nameField.indexOf('\0');
    plu.nameBytes = nameEnd < 0 ? nameField : nameField.left(nameEnd);
    plu.name = QTextCodec::codecForName("Windows-1251")->toUnicode(plu.nameBytes);
    if (nameEnd >= 0)
        problems.zeros(aRecord, nameOffset + nameEnd, nameOffset + nameSize);

    problems.zeros(aRecord, 93, 133);
    // Label number and bar code type are single bytes, each followed by a zero byte.
    plu.labelNumber = byteAt(aRecord, 133);
    problems.zeros(aRecord, 134, 135);
    plu.barCodeType = byteAt(aRecord, 135);
    problems.zeros(aRecord, 136, 137);
    plu.unitByte = byteAt(aRecord, 137);
    // Price of 12 digits in bytes 138 to 143; shelf life big-endian at 144.
    plu.priceHundredths = problems.bcd(aRecord, 138, 6, "price");
    plu.shelfLife = bigEndian16(aRecord, 144);
    problems.zeros(aRecord, 146, 147);
    problems.fixed(aRecord, 147, 0x02);
    // Eight digits in bytes 148 to 151.
    plu.auxValueThousandths = problems.bcd(aRecord, 148, 4, "auxValue");
    problems.zeros(aRecord, 152, 157);
    problems.fixed(aRecord, 157, 0x21);
    problems.fixed(aRecord, 158, 0x6F);
    problems.zeros(aRecord, 159, 161);

    constexpr int dateOffset = 161;
    constexpr int dateSize = 6;
    const QByteArray dateField = aRecord.mid(dateOffset, dateSize);
    // Six zero bytes mean no date and pass unchecked.
    if (dateField != QByteArray(dateSize, '\0')) {
        // Each byte carries two digits of "yyyyMMddhhmm", so its hexadecimal form is the text.
        const QString text = QString::fromLatin1(dateField.toHex());
        // fromString rejects impossible values such as month 13, leaving the date invalid.
        plu.date = QDateTime::fromString(text, QStringLiteral("yyyyMMddhhmm"));
        if (!plu.date.isValid())
            problems.add(QStringLiteral("date: %1 is no yyyyMMddhhmm").arg(text));
    }

    problems.zeros(aRecord, 167, 170);
    problems.fixed(aRecord, 170, 0xF0);
    problems.zeros(aRecord, 171, 177);
    // Discount big-endian at 177; bytes 179 to the end must be zero.
    plu.discount = bigEndian16(aRecord, 177);
    problems.zeros(aRecord, 179, pluRecordSize);
    plu.violation = problems.text();
    return plu;
}

MLSM3NoteRecord decodeNoteRecord(const QByteArray& aRecord)
{
    MLSM3NoteRecord note;
    note.raw = aRecord;
    if (aRecord.size() != noteRecordSize) {
        note.violation = QStringLiteral("note record of %1 bytes instead of %2").arg(aRecord.size()).arg(noteRecordSize);
        return note;
    }
    MProblems problems;
    // Number of 6 digits in bytes 0 to 2, line count at 3, text length big-endian at 4, text from
    // byte 6.
    note.pluNumber = int(problems.bcd(aRecord, 0, 3, "number"));
    note.lineCount = byteAt(aRecord, 3);
    const int length = bigEndian16(aRecord, 4);
    // A length past the room stops decoding at once, before the text and the zero check behind it
    // could run past the record.
    if (length > noteTextRoom) {
        problems.add(QStringLiteral("text length %1 beyond the %2 bytes of room").arg(length).arg(noteTextRoom));
        note.violation = problems.text();
        return note;
    }
    note.text = aRecord.mid(6, length);

    // Every line ends in 0x0A 0x0D but the last one may have been cut short, its end with it.
    static const QByteArray lineEnd("\x0A\x0D", 2);
    int position = 0;
    // A text ending in 0A 0D leaves no empty last line: "A" 0A 0D "B" makes two lines, "A" 0A 0D
    // one, and an empty text none.
    while (position < note.text.size()) {
        const int end = note.text.indexOf(lineEnd, position);
        if (end < 0) {
            note.lines.append(note.text.mid(position));
            break;
        }
        note.lines.append(note.text.mid(position, end - position));
        position = end + lineEnd.size();
    }
    // The count byte must match the number of lines the text splits into.
    if (note.lines.size() != note.lineCount)
        problems.add(QStringLiteral("count byte %1 but %2 lines in the text").arg(note.lineCount).arg(note.lines.size()));
    // The scale breaks its lines at these bytes: inside a line they move every line after
    // it. Only a text that fills the record may end in the first byte of a cut line end.
    for (int i = 0; i < note.lines.size(); ++i) {
        QByteArray line = note.lines.at(i);
        // A full-room last line's final 0x0A is taken as the first half of a cut 0A 0D and
        // ignored.
        if (i == note.lines.size() - 1 && length == noteTextRoom && line.endsWith('\x0A'))
            line.chop(1);
        // qMax picks whichever of the two bytes was found, the later one when both are there.
        const int lineBreak = qMax(line.indexOf('\x0A'), line.indexOf('\x0D'));
        if (lineBreak >= 0)
            problems.add(QStringLiteral("line %1 holds the line break byte %2").arg(i + 1).arg(hexByte(byteAt(line, lineBreak))));
    }
    // Every byte after the text to the record's end must be zero.
    problems.zeros(aRecord, 6 + length, noteRecordSize);
    note.violation = problems.text();
    return note;
}

} // namespace MLSM3RecordDecode
