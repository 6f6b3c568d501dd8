/*
 * Reads what the LS driver sends to the emulated scale: PLU records with an inline or referenced
 * long name, short, long and new message forms, label headers, remote keys, range erases and
 * firmware checksums. The decoders fill a record's fields even when checks fail, and gather each
 * failure in an MProblems whose texts, joined with "; ", become the violation; payload decoders
 * give it payloadOffset so bytes are named by frame offset. A long name or old long message takes
 * two steps: the frame's decoder keeps the extended block number and length, then joinLongName or
 * joinLongMessage, given the blocks received, fills the name or lines or sets extProblem.
 */
#include "lsrecorddecode.h"

#include <QStringList>
#include <QTextCodec>

namespace MLSRecordDecode {

namespace {

// A payload starts at this frame offset.
constexpr int payloadOffset = 3;
// The name field opens the record; the PLU number's BCD bytes start right after it, at byte 36.
constexpr int nameFieldSize = 36;
// Where the second name part starts in a record of longRecordSize bytes; it runs to the first zero
// byte.
constexpr int secondNameOffset = 64;
// A referenced long name may be 37 to this many bytes; up to 36 fit in the name field itself.
constexpr int maxLongNameLength = 246;
// The long name's block: length + 2, three zero bytes, this marker, the length, the name.
constexpr int extNameMarker = 8;
// The name starts at this byte of its block, after the eight head bytes described above.
constexpr int extNameHead = 8;

constexpr int shortMessageTextOffset = 7;
// A line start above this cannot be given in an offset byte, and an old message whose length total
// is at most this must use the short form.
constexpr int shortMessageLimit = 233;
// Written in an offset byte for a line that starts beyond the limit or is not there.
constexpr char offsetPlaceholder = '0';
// Text of a long message starts here in its first block: four bytes of length and block number, a
// 64-byte table of 16 offset and length pairs, then two zero bytes.
constexpr int longMessageTextOffset = 70;
constexpr int newMessageTextOffset = 7;
constexpr int messageLimit = 1024;
// A new message gets a violation when its length total plus this exceeds messageLimit, so 1001 is
// the most allowed.
constexpr int messageLimitMargin = 23;

// 31 slots of 8 bytes from byte 8 fill the label header up to byte 255.
constexpr int labelSlotCount = 31;
constexpr int labelSlotSize = 8;
constexpr int labelSlotsOffset = 8;
constexpr int lastSmallLabelType = 7;
// Parameter of a small label header is type / 2 + 248 (type 5: 250); of a large one, type - 6
// (type 10: 4).
constexpr int smallLabelHeaderBase = 248;
constexpr int largeLabelHeaderBase = 6;

// Key 0xFF with value 0xFE switches remote mode on, and with 0xFF switches it off; other pairs are
// plain keys.
constexpr int modeSwitchKey = 0xFF;
constexpr int remoteOnValue = 0xFE;
constexpr int remoteOffValue = 0xFF;

// What two signed bytes can add to a sum.
constexpr int twoBytesLowest = -256;
// -128 + -128 and 127 + 127.
constexpr int twoBytesHighest = 254;

const QByteArray crLf("\r\n");

quint8 byteAt(const QByteArray& aBytes, int aOffset)
{
    // Reads the byte unsigned, so values above 0x7F do not turn negative in comparisons and
    // shifts.
    return quint8(aBytes.at(aOffset));
}

int bigEndian16(const QByteArray& aBytes, int aOffset)
{
    return byteAt(aBytes, aOffset) << 8 | byteAt(aBytes, aOffset + 1);
}

int littleEndian16(const QByteArray& aBytes, int aOffset)
{
    return byteAt(aBytes, aOffset) | byteAt(aBytes, aOffset + 1) << 8;
}

QString hexByte(int aValue)
{
    // Masks to one byte so a negative int or char prints as two hex digits, e.g. -1 as 0xFF and 10
    // as 0x0A.
    return QStringLiteral("0x") + QString::number(aValue & 0xFF, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

QString windows1251(const QByteArray& aBytes)
{
    return QTextCodec::codecForName("Windows-1251")->toUnicode(aBytes);
}

// A 16-bit sum as the scale keeps it.
int sum16(int aValue)
{
    // Wraps any int to 0..0xFFFF, so -1 becomes 0xFFFF and 0x10005 becomes 5.
    return aValue & 0xFFFF;
}

QString hexWord(int aValue)
{
    // A negative sum prints as its 16-bit form, -2 as 0xFFFE.
    return QStringLiteral("0x") + QString::number(sum16(aValue), 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

// Collects the problems of one record in reading order.
class MProblems
{
public:
    // aBase is added to every byte offset named: a payload's bytes are named by their
    // offset in the frame.
    explicit MProblems(int aBase = 0)
        : mBase(aBase)
    {
    }
    void add(const QString& aText) { mTexts.append(aText); }
    bool isEmpty() const { return mTexts.isEmpty(); }
    QString text() const { return mTexts.join(QStringLiteral("; ")); }

    // aCount bytes from aOffset read as packed decimal digits, most significant first.
    qint64 bcd(const QByteArray& aBytes, int aOffset, int aCount, const char* aField)
    {
        // Bytes 0x12 0x34 give 1234; a nibble above 9 is reported at mBase + i and counted as 9,
        // so the value keeps the field's digit count.
        qint64 value = 0;
        for (int i = aOffset; i < aOffset + aCount; ++i) {
            const int high = byteAt(aBytes, i) >> 4;
            const int low = byteAt(aBytes, i) & 0x0F;
            if (high > 9 || low > 9)
                add(QStringLiteral("%1: byte %2 is %3, not two decimal digits").arg(QLatin1String(aField)).arg(mBase + i).arg(hexByte(byteAt(aBytes, i))));
            value = value * 100 + qMin(high, 9) * 10 + qMin(low, 9);
        }
        return value;
    }

    // The first non-zero byte of aBegin..aEnd - 1 only: one stray value is enough to say
    // the bytes were laid out wrongly.
    void zeros(const QByteArray& aBytes, int aBegin, int aEnd, const char* aWhat)
    {
        // Stops at the data's end, so bytes beyond a short input are not reported.
        for (int i = aBegin; i < aEnd && i < aBytes.size(); ++i) {
            if (byteAt(aBytes, i) != 0) {
                add(QStringLiteral("%1: byte %2 is %3 where 0x00").arg(QLatin1String(aWhat)).arg(mBase + i).arg(hexByte(byteAt(aBytes, i))));
                return;
            }
        }
    }

    void expect(const QByteArray& aBytes, int aOffset, int aExpected, const char* aWhat)
    {
        if (byteAt(aBytes, aOffset) != aExpected)
            add(QStringLiteral("%1: byte %2 is %3 where %4").arg(QLatin1String(aWhat)).arg(mBase + aOffset).arg(hexByte(byteAt(aBytes, aOffset)), hexByte(aExpected)));
    }

    void expectValue(int aValue, int aExpected, const QString& aWhat)
    {
        if (aValue != aExpected)
            add(QStringLiteral("%1 is %2 where %3").arg(aWhat).arg(aValue).arg(aExpected));
    }

    // Lets the free check functions name bytes with the same offset base.
    int base() const { return mBase; }

private:
    int mBase = 0;
    QStringList mTexts;
};

// Name text as the driver writes it: no zero byte (padding is spaces) and no line feed
// (a line break travels as "//").
void checkNameText(const QByteArray& aBytes, int aBegin, int aEnd, const char* aWhat, MProblems& aProblems)
{
    // Only the first bad byte of the range is reported.
    for (int i = aBegin; i < aEnd; ++i) {
        if (byteAt(aBytes, i) == 0x00) {
            aProblems.add(QStringLiteral("%1: byte %2 is 0x00 where text or space padding belongs").arg(QLatin1String(aWhat)).arg(aProblems.base() + i));
            return;
        }
        if (byteAt(aBytes, i) == '\n') {
            aProblems.add(QStringLiteral("%1: byte %2 is a line feed, which travels as //").arg(QLatin1String(aWhat)).arg(aProblems.base() + i));
            return;
        }
    }
}

QByteArray withoutTrailingSpaces(QByteArray aBytes)
{
    // Strips the space padding from the end; spaces inside the name stay.
    while (aBytes.endsWith(' '))
        aBytes.chop(1);
    return aBytes;
}

void checkLinesHaveNoZero(const QList<QByteArray>& aLines, MProblems& aProblems)
{
    // Reports the first line, counted from 0, that holds a zero byte.
    for (int i = 0; i < aLines.size(); ++i) {
        if (aLines.at(i).contains('\0')) {
            aProblems.add(QStringLiteral("line %1 holds a 0x00 byte").arg(i));
            return;
        }
    }
}

// Whether the data, without the zero bytes the last block is filled up with, ends as a
// file with the trailer mark does: 'N', 'Z', the version bytes of the start frame and two
// more bytes (any of the last ones may be zero themselves).
bool endsWithTrailerMark(const MLSFirmwareRecord& aFirmware)
{
    // The trailer's six bytes are the four-byte mark and two more. Stripping zeros may have cut
    // off up to six of them, so each possible end from end to end + 6 is tried. If the last
    // trailer byte is 0x00, the file ends at end + 1 and the mark starts at end - 5.
    constexpr int trailerSize = 6;
    const QByteArray mark = QByteArray("NZ") + char(aFirmware.versionLow) + char(aFirmware.versionHigh);
    int end = aFirmware.data.size();
    while (end > 0 && aFirmware.data.at(end - 1) == '\0')
        --end;
    for (int size = end; size <= end + trailerSize && size <= aFirmware.data.size(); ++size) {
        if (size >= trailerSize && aFirmware.data.mid(size - trailerSize, mark.size()) == mark)
            return true;
    }
    return false;
}

int blocksSpanned(int aBytes)
{
    // Rounds up: one byte past a whole block needs another block, and zero bytes need none.
    return (aBytes + extBlockSize - 1) / extBlockSize;
}

} // namespace

MLSPluRecord decodePluRecord(const QByteArray& aRecord)
{
    MProblems problems;
    MLSPluRecord plu;
    plu.recordSize = aRecord.size();
    plu.raw = aRecord;
    plu.nameField = aRecord.left(nameFieldSize);
    // Only a record of exactly longRecordSize bytes has a second name part; any other size is read
    // with the short layout.
    const bool longRecord = aRecord.size() == longRecordSize;

    // A name never starts with a zero byte; on 64-byte records that byte says the name is
    // in the extended-text area.
    if (!longRecord && byteAt(aRecord, 0) == 0x00) {
        plu.longName = true;
        // Reference layout: byte 1 zero, bytes 2-3 the length and bytes 4-5 the extended block,
        // both big-endian, then zeros to byte 35.
        problems.zeros(aRecord, 1, 2, "long name reference");
        plu.longNameLength = bigEndian16(aRecord, 2);
        plu.extBlock = bigEndian16(aRecord, 4);
        problems.zeros(aRecord, 6, nameFieldSize, "long name reference");
        // A name of 36 bytes or fewer would fit the field, so a reference needs a length of 37 to
        // 246.
        if (plu.longNameLength <= nameFieldSize || plu.longNameLength > maxLongNameLength)
            problems.add(QStringLiteral("long name reference: length %1 outside %2 to %3").arg(plu.longNameLength).arg(nameFieldSize + 1).arg(maxLongNameLength));
    } else {
        checkNameText(aRecord, 0, nameFieldSize, "name", problems);
        // nameBytes drops the padding, while nameField keeps all 36 bytes.
        plu.nameBytes = withoutTrailingSpaces(plu.nameField);
        if (longRecord) {
            // The second part runs from byte 64 to the first zero byte, or to the record's end
            // when there is none; every byte after it must be zero.
            const QByteArray second = aRecord.mid(secondNameOffset);
            const int end = second.indexOf('\0');
            plu.secondName = end < 0 ? second : second.left(end);
            checkNameText(aRecord, secondNameOffset, secondNameOffset + plu.secondName.size(), "second name part", problems);
            if (end >= 0)
                problems.zeros(aRecord, secondNameOffset + end, longRecordSize, "after the second name part");
            // The joined name is the untrimmed 36-byte field followed by the second part, so
            // padding spaces of the first part stay between them.
            if (!plu.secondName.isEmpty())
                plu.nameBytes = plu.nameField + plu.secondName;
        }
        plu.name = windows1251(plu.nameBytes);
    }

    // Three BCD bytes: a number up to 999999.
    plu.number = int(problems.bcd(aRecord, 36, 3, "number"));
    plu.labelByte = byteAt(aRecord, 39);
    // The label byte has one bit set: 0x04 selects label 2. A byte with no single bit set, 0
    // included, leaves labelNumber untouched.
    for (int bit = 0; bit < 8; ++bit) {
        if (plu.labelByte == 1 << bit)
            plu.labelNumber = bit;
    }
    plu.discountByte = byteAt(aRecord, 40);
    // High bit set: minus the low seven bits (0x85 gives -5). Any other non-zero byte b gives 100
    // - b (0x5A, which is 90, gives 10). Zero leaves discount untouched.
    if (plu.discountByte & 0x80)
        plu.discount = -(plu.discountByte & 0x7F);
    else if (plu.discountByte != 0)
        plu.discount = 100 - plu.discountByte;
    plu.dep = int(problems.bcd(aRecord, 41, 1, "dep"));
    plu.barCodeType = byteAt(aRecord, 42);
    // Four BCD bytes: eight digits of hundredths.
    plu.priceHundredths = problems.bcd(aRecord, 43, 4, "price");
    plu.unitByte = byteAt(aRecord, 47);
    // Little-endian; the high bit marks the value and makes shelfLife negative, so 0x8005 gives
    // -5.
    plu.shelfLifeRaw = littleEndian16(aRecord, 48);
    plu.shelfLifeMarked = (plu.shelfLifeRaw & 0x8000) != 0;
    plu.shelfLife = plu.shelfLifeMarked ? -(plu.shelfLifeRaw & 0x7FFF) : plu.shelfLifeRaw;
    plu.messageNumber = littleEndian16(aRecord, 50);
    // Date and tare bytes are kept raw, undecoded.
    plu.dateArea = aRecord.mid(52, 4);
    plu.tareArea = aRecord.mid(56, 3);
    // Five BCD bytes: a ten-digit code.
    plu.code = problems.bcd(aRecord, 59, 5, "code");
    plu.violation = problems.text();
    return plu;
}

void joinLongName(MLSPluRecord& aPlu, const QMap<int, QByteArray>& aBlocks)
{
    // Resets the outcome first, so a repeated call after more blocks arrive starts fresh.
    aPlu.extNameJoined = false;
    aPlu.extProblem.clear();
    if (!aPlu.longName)
        return;
    // The name is emptied before the block is looked up, so a missing or bad block leaves no name.
    aPlu.nameBytes.clear();
    aPlu.name.clear();
    const auto found = aBlocks.constFind(aPlu.extBlock);
    if (found == aBlocks.constEnd()) {
        aPlu.extProblem = QStringLiteral("extended block %1 did not come").arg(aPlu.extBlock);
        return;
    }
    const QByteArray& block = *found;
    const int length = aPlu.longNameLength;
    MProblems problems;
    // Block head for a 40-byte name: 0x00 0x2A, three zero bytes, 0x08, 0x00 0x28. The name fills
    // bytes 8-47, CR LF follows at 48-49 and zeros run to the block's end.
    problems.expectValue(bigEndian16(block, 0), length + 2, QStringLiteral("bytes 0-1 (the length + 2)"));
    problems.zeros(block, 2, 5, "head");
    problems.expect(block, 5, extNameMarker, "head");
    problems.expectValue(bigEndian16(block, 6), length, QStringLiteral("bytes 6-7 (the length)"));
    // The name and its tail are checked only once the head is right, since their offsets come from
    // the length.
    if (problems.isEmpty() && length <= maxLongNameLength) {
        const int end = extNameHead + length;
        checkNameText(block, extNameHead, end, "name", problems);
        if (block.mid(end, 2) != crLf)
            problems.add(QStringLiteral("bytes %1-%2 are not CR LF").arg(end).arg(end + 1));
        problems.zeros(block, end + 2, extBlockSize, "after the name");
    } else if (problems.isEmpty()) {
        problems.add(QStringLiteral("a name of %1 bytes has no room in a block").arg(length));
    }
    if (!problems.isEmpty()) {
        aPlu.extProblem = QStringLiteral("extended block %1: ").arg(aPlu.extBlock) + problems.text();
        return;
    }
    aPlu.extNameJoined = true;
    aPlu.nameBytes = block.mid(extNameHead, length);
    aPlu.name = windows1251(aPlu.nameBytes);
}

MLSMessageRecord decodeOldMessage(int aNumber, const QByteArray& aPayload)
{
    MProblems problems(payloadOffset);
    MLSMessageRecord message;
    message.number = aNumber;
    message.raw = aPayload;
    // Old messages end every line with CR LF; the new form may use LF alone.
    message.lineEnd = crLf;

    // The short form starts with an offset byte or the digit '0', never with a zero byte.
    if (byteAt(aPayload, 0) == 0x00) {
        message.form = MLSMessageRecord::OldLong;
        problems.zeros(aPayload, 1, 2, "long form");
        // Long form: byte 1 zero, bytes 2-3 the length total + 32, bytes 4-5 the extended block,
        // the rest zero. Lengths 300 and 250 give totals 268, which is accepted, and 218, which is
        // reported.
        message.lengthField = bigEndian16(aPayload, 2);
        message.extBlock = bigEndian16(aPayload, 4);
        problems.zeros(aPayload, 6, aPayload.size(), "long form");
        const int total = message.lengthField - 2 * messageLineCount;
        if (total <= shortMessageLimit)
            problems.add(QStringLiteral("long form: length total %1 is not above %2, which the short form carries").arg(total).arg(shortMessageLimit));
        // The lines stay empty here; joinLongMessage fills them from the block.
        message.violation = problems.text();
        return message;
    }

    message.form = MLSMessageRecord::OldShort;
    message.offsetBytes = aPayload.left(shortMessageTextOffset);
    QList<int> lineStarts;
    // Lines are split on CR LF from byte 7, at most 16 of them.
    int position = shortMessageTextOffset;
    while (message.lines.size() < messageLineCount) {
        const int end = aPayload.indexOf(crLf, position);
        if (end < 0)
            break;
        lineStarts.append(position);
        message.lines.append(aPayload.mid(position, end - position));
        position = end + crLf.size();
    }
    // Fewer than 16 line ends: the message is marked cut, and the text up to the first zero byte
    // or the payload's end becomes one last line when it is not empty.
    if (message.lines.size() < messageLineCount) {
        // Cut at the payload's end; zero bytes mean the text ended without its line ends.
        const QByteArray rest = aPayload.mid(position);
        const int zero = rest.indexOf('\0');
        if (zero >= 0)
            problems.add(QStringLiteral("short form: %1 of 16 line ends before the zero bytes at byte %2").arg(message.lines.size()).arg(payloadOffset + position + zero));
        message.cut = true;
        const QByteArray part = zero < 0 ? rest : rest.left(zero);
        if (!part.isEmpty()) {
            lineStarts.append(position);
            message.lines.append(part);
        }
    } else {
        // After all 16 line ends only zero bytes may follow.
        problems.zeros(aPayload, position, aPayload.size(), "short form after the 16th line end");
    }
    checkLinesHaveNoZero(message.lines, problems);

    for (int line = 1; line <= 7; ++line) {
        const int start = line < lineStarts.size() ? lineStarts.at(line) : shortMessageLimit + 1;
        const int expected = start <= shortMessageLimit ? start : offsetPlaceholder;
        if (byteAt(aPayload, line - 1) != expected)
            problems.add(QStringLiteral("short form: offset byte %1 is %2 where %3 (line %4)")
                             .arg(line - 1)
                             .arg(hexByte(byteAt(aPayload, line - 1)), hexByte(expected))
                             .arg(line));
    }
    // A cut message is not held to the all-empty check.
    if (!message.cut && messageLengthTotal(message.lines) == 0)
        problems.add(QStringLiteral("all 16 lines empty: such a message is not sent"));
    message.violation = problems.text();
    return message;
}

void joinLongMessage(MLSMessageRecord& aMessage, const QMap<int, QByteArray>& aBlocks)
{
    aMessage.extJoined = false;
    aMessage.extProblem.clear();
    // Only the old long form is joined; other forms keep their lines.
    if (aMessage.form != MLSMessageRecord::OldLong)
        return;
    // Lines are cleared first, so any failure below leaves none.
    aMessage.lines.clear();
    const QString where = QStringLiteral("extended block %1: ").arg(aMessage.extBlock);
    if (!aBlocks.contains(aMessage.extBlock)) {
        aMessage.extProblem = QStringLiteral("extended block %1 did not come").arg(aMessage.extBlock);
        return;
    }
    const QByteArray head = aBlocks.value(aMessage.extBlock);
    MProblems problems;
    // The first block repeats the frame's length field and its own number.
    problems.expectValue(bigEndian16(head, 0), aMessage.lengthField, QStringLiteral("bytes 0-1 (the length total + 32)"));
    problems.expectValue(bigEndian16(head, 2), aMessage.extBlock, QStringLiteral("bytes 2-3 (the block number)"));
    int expectedOffset = longMessageTextOffset;
    QList<int> offsets;
    QList<int> lengths;
    for (int line = 0; line < messageLineCount && problems.isEmpty(); ++line) {
        offsets.append(bigEndian16(head, 4 + 4 * line));
        lengths.append(bigEndian16(head, 6 + 4 * line));
        problems.expectValue(offsets.last(), expectedOffset, QStringLiteral("the offset of line %1").arg(line));
        expectedOffset += lengths.last() + crLf.size();
    }
    // Bytes 68-69, between the table and the text, must be zero.
    problems.zeros(head, 4 + 4 * messageLineCount, longMessageTextOffset, "line table end");
    if (!problems.isEmpty()) {
        aMessage.extProblem = where + problems.text();
        return;
    }

    // end is the offset just past the last line's CR LF. The consecutive blocks from extBlock that
    // cover it are joined, and any missing one ends the join.
    const int end = expectedOffset;
    QByteArray entry;
    for (int block = 0; block < blocksSpanned(end); ++block) {
        const int number = aMessage.extBlock + block;
        if (!aBlocks.contains(number)) {
            aMessage.extProblem = where + QStringLiteral("its block %1 did not come").arg(number);
            return;
        }
        entry += aBlocks.value(number);
    }
    QList<QByteArray> lines;
    for (int line = 0; line < messageLineCount; ++line) {
        lines.append(entry.mid(offsets.at(line), lengths.at(line)));
        const int lineEnd = offsets.at(line) + lengths.at(line);
        // Only the first missing CR LF is reported.
        if (entry.mid(lineEnd, 2) != crLf) {
            problems.add(QStringLiteral("bytes %1-%2 after line %3 are not CR LF").arg(lineEnd).arg(lineEnd + 1).arg(line));
            break;
        }
    }
    checkLinesHaveNoZero(lines, problems);
    problems.zeros(entry, end, entry.size(), "after the text");
    // The frame's length field must equal the counted total plus 2 per line, 32 in all.
    problems.expectValue(aMessage.lengthField, messageLengthTotal(lines) + 2 * messageLineCount,
                         QStringLiteral("the length total + 32 of the frame"));
    if (!problems.isEmpty()) {
        aMessage.extProblem = where + problems.text();
        return;
    }
    aMessage.lines = lines;
    aMessage.extJoined = true;
}

MLSMessageRecord decodeNewMessage(int aNumber, const QByteArray& aMessage)
{
    MProblems problems;
    MLSMessageRecord message;
    message.number = aNumber;
    message.form = MLSMessageRecord::New;
    message.raw = aMessage;
    // Seven fixed head bytes, compared one by one.
    const QByteArray head = QByteArray::fromHex("00040700000000");
    for (int i = 0; i < head.size(); ++i)
        problems.expect(aMessage, i, quint8(head.at(i)), "head");

    const QByteArray text = aMessage.mid(newMessageTextOffset);
    const int firstLf = text.indexOf('\n');
    message.lineEnd = firstLf > 0 && text.at(firstLf - 1) == '\r' ? crLf : QByteArray("\n");
    int position = 0;
    while (message.lines.size() < messageLineCount) {
        const int end = text.indexOf(message.lineEnd, position);
        if (end < 0)
            break;
        message.lines.append(text.mid(position, end - position));
        position = end + message.lineEnd.size();
    }
    const QByteArray rest = text.mid(position);
    // Fewer than 16 line ends: cut. A rest of spaces only means the line ends are missing before
    // the padding; any other rest becomes the last line.
    if (message.lines.size() < messageLineCount) {
        message.cut = true;
        if (!rest.isEmpty() && rest.count(' ') == rest.size())
            problems.add(QStringLiteral("%1 of 16 line ends before the space padding").arg(message.lines.size()));
        else if (!rest.isEmpty())
            message.lines.append(rest);
    } else {
        // After 16 line ends only space padding may follow; the first other byte is reported at
        // its offset in the message.
        for (int i = 0; i < rest.size(); ++i) {
            if (rest.at(i) != ' ') {
                problems.add(QStringLiteral("padding: byte %1 is %2 where a space belongs").arg(newMessageTextOffset + position + i).arg(hexByte(rest.at(i))));
                break;
            }
        }
    }
    for (int i = 0; i < message.lines.size(); ++i) {
        const QByteArray& line = message.lines.at(i);
        if (message.lineEnd == crLf ? line.contains('\n') : line.endsWith('\r')) {
            problems.add(QStringLiteral("line %1 ends otherwise than line 0").arg(i));
            break;
        }
    }
    checkLinesHaveNoZero(message.lines, problems);
    const int total = messageLengthTotal(message.lines);
    if (!message.cut && total == 0)
        problems.add(QStringLiteral("all 16 lines empty: such a message is not sent"));
    // Cut or not, the total plus 23 must stay within 1024.
    if (total + messageLimitMargin > messageLimit)
        problems.add(QStringLiteral("length total %1 + %2 is above %3").arg(total).arg(messageLimitMargin).arg(messageLimit));
    message.violation = problems.text();
    return message;
}

int messageLengthTotal(const QList<QByteArray>& aLines)
{
    constexpr int alwaysCounted = 8;
    int total = 0;
    for (int line = 0; line < aLines.size() && line < messageLineCount; ++line) {
        total += aLines.at(line).size();
        if (line >= alwaysCounted && !aLines.at(line).isEmpty())
            break;
    }
    return total;
}

MLSLabelRecord decodeLabelHeader(int aCommand, int aParameter, const QByteArray& aPayload)
{
    MProblems problems(payloadOffset);
    MLSLabelRecord label;
    label.headerCommand = aCommand;
    label.header = aPayload;
    label.type = byteAt(aPayload, 0);
    // Types 0-7 belong in a 0x09 header and the rest in 0x90; the parameter is checked only when
    // the command fits the type.
    const bool small = label.type <= lastSmallLabelType;
    if (small != (aCommand == 0x09))
        problems.add(QStringLiteral("type %1 belongs in a %2 header").arg(label.type).arg(hexByte(small ? 0x09 : 0x90)));
    else
        problems.expectValue(aParameter, small ? (label.type >> 1) + smallLabelHeaderBase : label.type - largeLabelHeaderBase,
                             QStringLiteral("the parameter of type %1").arg(label.type));
    // Width at bytes 1-2 and height at 3-4, little-endian, each a multiple of 8 dots.
    label.widthDots = littleEndian16(aPayload, 1);
    label.heightDots = littleEndian16(aPayload, 3);
    if (label.widthDots % 8 != 0 || label.heightDots % 8 != 0)
        problems.add(QStringLiteral("%1 by %2 dots is not whole bytes").arg(label.widthDots).arg(label.heightDots));
    problems.zeros(aPayload, 5, labelSlotsOffset, "header");
    // Each slot is kept raw; its first byte, 0 or 1, says whether an element is present, and an
    // absent slot must be all zero.
    for (int slot = 0; slot < labelSlotCount; ++slot) {
        const int offset = labelSlotsOffset + labelSlotSize * slot;
        label.elementSlots.append(aPayload.mid(offset, labelSlotSize));
        const int present = byteAt(aPayload, offset);
        if (present > 1)
            problems.add(QStringLiteral("slot %1: presence byte %2 where 0 or 1").arg(slot).arg(hexByte(present)));
        else if (present == 0 && label.elementSlots.last().count('\0') != labelSlotSize)
            problems.add(QStringLiteral("slot %1: absent but not zero").arg(slot));
    }
    label.violation = problems.text();
    return label;
}

MLSRemoteKey decodeRemoteKey(const QByteArray& aPayload, QString& aViolation)
{
    MProblems problems(payloadOffset);
    MLSRemoteKey key;
    key.key = byteAt(aPayload, 0);
    key.value = byteAt(aPayload, 1);
    // modeSwitch needs both the key and one of the two values; remoteOn is set only for value
    // 0xFE.
    key.modeSwitch = key.key == modeSwitchKey && (key.value == remoteOnValue || key.value == remoteOffValue);
    key.remoteOn = key.modeSwitch && key.value == remoteOnValue;
    // Bytes after the key and value must be zero.
    problems.zeros(aPayload, 2, aPayload.size(), "remote key");
    aViolation = problems.text();
    return key;
}

MLSRangeErase decodeRangeErase(const QByteArray& aPayload, QString& aViolation)
{
    MProblems problems(payloadOffset);
    MLSRangeErase erase;
    // First and last are little-endian at bytes 0 and 2; first equal to last is allowed.
    erase.first = littleEndian16(aPayload, 0);
    erase.last = littleEndian16(aPayload, 2);
    if (erase.first > erase.last)
        problems.add(QStringLiteral("range erase: first %1 above last %2").arg(erase.first).arg(erase.last));
    problems.zeros(aPayload, 4, aPayload.size(), "range erase");
    aViolation = problems.text();
    return erase;
}

int signedByteSum(const QByteArray& aBytes)
{
    int sum = 0;
    // Bytes count as signed, so 0xFF adds -1 and 0x80 adds -128.
    for (const char byte : aBytes)
        sum += qint8(byte);
    return sum;
}

QString checkFirmwareSum(MLSFirmwareRecord& aFirmware)
{
    // checksumOk starts false and is set only on the success path below.
    aFirmware.checksumOk = false;
    const int count = aFirmware.blocks.size();
    // blocks holds block numbers in the order data holds their bytes. With the trailer mark the
    // sum is in block trailerChecksumBlock, otherwise in the last block received.
    const int index = aFirmware.trailerMark ? aFirmware.blocks.indexOf(trailerChecksumBlock) : count - 1;
    if (index < 0)
        return QStringLiteral("no checksum block came");
    const auto block = [&aFirmware](int aIndex) { return aFirmware.data.mid(aIndex * extBlockSize, extBlockSize); };
    int before = 0;
    int after = 0;
    // before sums the signed bytes up to the checksum block's last two bytes, and after sums the
    // blocks past it.
    for (int i = 0; i < count; ++i) {
        if (i < index)
            before += signedByteSum(block(i));
        else if (i == index)
            before += signedByteSum(block(i).left(extBlockSize - 2));
        else
            after += signedByteSum(block(i));
    }
    const QByteArray checksumBlock = block(index);
    aFirmware.checksumBlock = aFirmware.blocks.at(index);
    // The carried sum is the checksum block's last two bytes, little-endian; byteSum leaves them
    // out.
    aFirmware.carriedSum = littleEndian16(checksumBlock, extBlockSize - 2);
    aFirmware.byteSum = sum16(before + after);

    // A file with the trailer mark that ends before block 247 has its sum in no block: then
    // every byte came and the end frame must carry their sum.
    const bool noTrailerBlock = !aFirmware.trailerMark && aFirmware.checksumBlock < trailerChecksumBlock
                                && endsWithTrailerMark(aFirmware)
                                && sum16(before + after + signedByteSum(checksumBlock.right(2))) == aFirmware.endSum;
    // The carried sum may differ from the sum of the bytes before it only by what two signed bytes
    // can add, taken as a signed 16-bit difference: before 0x1234 and carried 0x1300 give 204,
    // which is accepted. With the bytes after it, it must also make the end frame's sum.
    const int room = qint16(quint16(sum16(aFirmware.carriedSum - before)));
    if (noTrailerBlock || (room >= twoBytesLowest && room <= twoBytesHighest && sum16(aFirmware.carriedSum + after) == aFirmware.endSum)) {
        aFirmware.checksumOk = true;
        return QString();
    }
    // A wrong end-frame sum is reported before a carried sum out of range.
    if (sum16(aFirmware.carriedSum + after) != aFirmware.endSum)
        return QStringLiteral("the end frame's sum %1 where %2 (block %3 carries %4)")
            .arg(hexWord(aFirmware.endSum), hexWord(aFirmware.carriedSum + after))
            .arg(aFirmware.checksumBlock)
            .arg(hexWord(aFirmware.carriedSum));
    return QStringLiteral("block %1 carries the sum %2, which no two bytes make of the sum %3 of the bytes before it")
        .arg(aFirmware.checksumBlock)
        .arg(hexWord(aFirmware.carriedSum), hexWord(before));
}

} // namespace MLSRecordDecode
