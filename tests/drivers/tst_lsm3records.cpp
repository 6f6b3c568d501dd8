// The LS215 M3 PLU and note records, byte for byte, and the fields sent as zeros when their
// value does not fit.

#include "aclasplu.h"
#include "lsm3records.h"

#include <QTextCodec>
#include <QtTest>

#include <limits>

using namespace MLSM3Records;

using Patches = QMap<int, QByteArray>;
using NoteRow = QList<QByteArray>;
// Registers MAclasPLU with the meta-type system so it can serve as a QTest data column and be read
// back with QFETCH.
Q_DECLARE_METATYPE(MAclasPLU)

namespace {

// Overlays each patch at its offset and replaces exactly as many bytes as the patch holds, so a
// patch that lies inside the record keeps the record's size. QMap visits offsets in ascending
// order, so where two patches overlap, the later offset wins.
QByteArray patched(QByteArray aRecord, const Patches& aPatches)
{
    for (auto it = aPatches.cbegin(); it != aPatches.cend(); ++it)
        aRecord.replace(it.key(), it.value().size(), it.value());
    return aRecord;
}

// The record of a default PLU: department 21, label 6, bar-code type 7, unit 4, shelf life 364.
QByteArray defaultPLURecord()
{
    // Department 21 is the BCD byte 21 at offset 3, while shelf life 364 is the big-endian binary
    // 01 6C at 144. The bytes at 147, 157 and 170 also come from a default MAclasPLU and are only
    // compared here.
    return patched(QByteArray(pluRecordSize, '\0'), {{3, QByteArray::fromHex("21")},
                                                    {133, QByteArray::fromHex("06")},
                                                    {135, QByteArray::fromHex("07")},
                                                    {137, QByteArray::fromHex("04")},
                                                    {144, QByteArray::fromHex("016C")},
                                                    {147, QByteArray::fromHex("02")},
                                                    {157, QByteArray::fromHex("216F")},
                                                    {170, QByteArray::fromHex("F0")}});
}

QByteArray noteRecordWith(const QByteArray& aStart)
{
    // Pads with zeros up to noteRecordSize for rows whose text fits. The long-text rows build
    // their whole record themselves, because header and text already fill noteRecordSize.
    return aStart + QByteArray(noteRecordSize - aStart.size(), '\0');
}

QTextCodec* cp1251()
{
    // Returns null when Qt has no codec of this name, which initTestCase turns into one early
    // failure.
    return QTextCodec::codecForName("Windows-1251");
}

} // namespace

class TestLSM3Records : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(cp1251());
    }

    void goldenPLURecord()
    {
        // Number, department, code and price differ from the default. The other fields repeat
        // their default values, so those bytes match defaultPLURecord.
        MAclasPLU plu;
        plu.number = 123;
        plu.dep = 21;
        plu.code = 2000123;
        plu.price = 12.34;
        plu.shelfLife = 364;
        plu.labelNumber = 6;
        plu.barCodeType = 7;
        plu.weightUnit = 4;
        // Traced layout: number 123 as six BCD digits 00 01 23 at 0, and department 21 at 3. Code
        // 2000123 takes sixteen BCD digits from 5, ending 02 00 01 23. Price 12.34 is 1234
        // hundredths in twelve BCD digits at 138.
        const QByteArray expected = patched(QByteArray(pluRecordSize, '\0'),
                                            {{0, QByteArray::fromHex("00 01 23 21 00 00 00 00 00 02 00 01 23")},
                                             {133, QByteArray::fromHex("06")},
                                             {135, QByteArray::fromHex("07")},
                                             {137, QByteArray::fromHex("04")},
                                             {138, QByteArray::fromHex("00 00 00 00 12 34")},
                                             {144, QByteArray::fromHex("01 6C")},
                                             {147, QByteArray::fromHex("02")},
                                             {157, QByteArray::fromHex("21 6F")},
                                             {170, QByteArray::fromHex("F0")}});
        // Starts non-empty, so the test proves pluRecord replaces the list rather than appending
        // to it.
        QStringList zeroed{QStringLiteral("not cleared")};
        // Comparing spaced hex makes a failure show which byte differs and where.
        QCOMPARE(pluRecord(plu, cp1251(), &zeroed).toHex(' '), expected.toHex(' '));
        QCOMPARE(zeroed, QStringList());
    }

    void pluRecords_data()
    {
        QTest::addColumn<MAclasPLU>("plu");
        QTest::addColumn<Patches>("patches");
        QTest::addColumn<QStringList>("zeroed");
        const MAclasPLU base;
        const QStringList none;
        // Each row copies the default MAclasPLU and applies one change. It gives the bytes that
        // differ from defaultPLURecord and the field names expected to be sent as zeros.
        auto row = [&](const char* aName, auto aChange, const Patches& aPatches, const QStringList& aZeroed) {
            MAclasPLU plu = base;
            aChange(plu);
            QTest::newRow(aName) << plu << aPatches << aZeroed;
        };

        row("default", [](MAclasPLU&) {}, {}, none);
        // One line feed becomes two slashes, so five characters make six bytes at the name's
        // offset 13.
        row("line feed becomes //", [](MAclasPLU& p) { p.name = QStringLiteral("AB\nCD"); },
            {{13, QByteArray("AB//CD")}}, none);
        // The name field holds 80 bytes from offset 13, and the rest of a longer name is dropped
        // without being named.
        row("name cut to 80 bytes", [](MAclasPLU& p) { p.name = QString(100, QLatin1Char('x')); },
            {{13, QByteArray(80, 'x')}}, none);
        // Replacement comes before the cut: 79 x plus a line feed grow to 81 bytes, and cutting to
        // 80 leaves a single slash.
        row("line feed replaced before the cut", [](MAclasPLU& p) { p.name = QString(79, QLatin1Char('x')) + QLatin1Char('\n'); },
            {{13, QByteArray(79, 'x') + '/'}}, none);
        // The Windows-1251 codec gives one byte per character, the numero sign included.
        row("name in Windows-1251", [](MAclasPLU& p) { p.name = QStringLiteral("Сыр №1"); },
            {{13, QByteArray::fromHex("D1 FB F0 20 B9 31")}}, none);
        // The unit goes in the low nibble and the high bits in the top nibble: 13 gives D and 3
        // gives 3, so the byte is 3D.
        row("unit byte", [](MAclasPLU& p) { p.weightUnit = 13; p.unitHighBits = 3; },
            {{137, QByteArray::fromHex("3D")}}, none);
        // Label and bar-code type are single binary bytes, unlike the BCD department: 30 gives 1E
        // and 99 gives 63.
        row("label 30, bar-code type 99", [](MAclasPLU& p) { p.labelNumber = 30; p.barCodeType = 99; },
            {{133, QByteArray::fromHex("1E")}, {135, QByteArray::fromHex("63")}}, none);
        // Each largest value fills every digit of its field: six for the number, two for the
        // department, sixteen for the code.
        row("largest number, department and code",
            [](MAclasPLU& p) { p.number = 999999; p.dep = 99; p.code = Q_INT64_C(9999999999999999); },
            {{0, QByteArray::fromHex("999999 99 00 9999999999999999")}}, none);
        // A negative shelf life becomes 0 without being named among the zeroed fields.
        row("shelf life -5 sent as 0", [](MAclasPLU& p) { p.shelfLife = -5; }, {{144, QByteArray::fromHex("0000")}}, none);
        // Shelf life is big-endian binary: 9999 gives 27 0F.
        row("shelf life 9999", [](MAclasPLU& p) { p.shelfLife = 9999; }, {{144, QByteArray::fromHex("270F")}}, none);
        // The date goes at 161 in BCD: four year digits, then month, day, hour and minute. Seconds
        // are not sent, so the 59 leaves no trace.
        row("production date", [](MAclasPLU& p) { p.date = QDateTime(QDate(2025, 12, 31), QTime(15, 30, 59)); },
            {{161, QByteArray::fromHex("20 25 12 31 15 30")}}, none);
        // A three-digit year is padded to four digits, so 905 gives 09 05.
        row("early date", [](MAclasPLU& p) { p.date = QDateTime(QDate(905, 1, 2), QTime(3, 4)); },
            {{161, QByteArray::fromHex("09 05 01 02 03 04")}}, none);
        // Discount is a big-endian binary pair at 177: 500 gives 01 F4.
        row("discount", [](MAclasPLU& p) { p.discount = 500; }, {{177, QByteArray::fromHex("01F4")}}, none);
        // A negative discount leaves the default record as it is and, like a negative shelf life,
        // is not named.
        row("negative discount sent as 0", [](MAclasPLU& p) { p.discount = -3; }, {}, none);
        // 0.125 is 12.5 hundredths, and the half rounds up to 13.
        row("half a hundredth rounds up", [](MAclasPLU& p) { p.price = 0.125; },
            {{138, QByteArray::fromHex("00 00 00 00 00 13")}}, none);
        // 2147483647 hundredths is the largest signed 32-bit value; one hundredth more is zeroed
        // in the "price beyond 32 bits" row.
        row("largest price", [](MAclasPLU& p) { p.price = 21474836.47; },
            {{138, QByteArray::fromHex("00 21 47 48 36 47")}}, none);
        // The auxiliary value is in thousandths, eight BCD digits: 1.5 gives 1500, written 00 00
        // 15 00.
        row("auxiliary value in thousandths", [](MAclasPLU& p) { p.auxValue = 1.5; },
            {{148, QByteArray::fromHex("00 00 15 00")}}, none);
        // 99999.999 is 99999999 thousandths, all eight digits nine.
        row("largest auxiliary value", [](MAclasPLU& p) { p.auxValue = 99999.999; },
            {{148, QByteArray::fromHex("99 99 99 99")}}, none);
        // This record has no place for these values, so every byte of the default record stays.
        row("values this record does not carry",
            [](MAclasPLU& p) { p.tare = 1.25; p.icePercent = 5; p.auxCode = 63; p.auxKind = 3; p.messageNumber = 9; }, {}, none);

        // Mends: a value the field cannot hold is sent as zeros and named.
        const QStringList number{QStringLiteral("number")};
        const QStringList dep{QStringLiteral("dep")};
        const QStringList code{QStringLiteral("code")};
        const QStringList price{QStringLiteral("price")};
        const QStringList aux{QStringLiteral("auxValue")};
        // Department is the only one of these fields with a nonzero default byte (21), so only its
        // rows patch a zero in. Number, code, price, auxiliary value and date are already zero in
        // the default record, so their rows list no patches.
        const Patches depZero{{3, QByteArray::fromHex("00")}};
        row("negative number", [](MAclasPLU& p) { p.number = -1; }, {}, number);
        // Seven digits do not fit the six BCD digits of the number field.
        row("number of seven digits", [](MAclasPLU& p) { p.number = 1000000; }, {}, number);
        row("department 100", [](MAclasPLU& p) { p.dep = 100; }, depZero, dep);
        row("negative department", [](MAclasPLU& p) { p.dep = -1; }, depZero, dep);
        row("negative code", [](MAclasPLU& p) { p.code = -1; }, {}, code);
        // 10^16 has seventeen digits, one more than the code field holds.
        row("code of seventeen digits", [](MAclasPLU& p) { p.code = Q_INT64_C(10000000000000000); }, {}, code);
        row("negative price", [](MAclasPLU& p) { p.price = -0.01; }, {}, price);
        row("price beyond 32 bits", [](MAclasPLU& p) { p.price = 21474836.48; }, {}, price);
        // NaN and infinity have no count of hundredths, so they are reported like any out-of-range
        // price.
        row("price NaN", [](MAclasPLU& p) { p.price = std::numeric_limits<double>::quiet_NaN(); }, {}, price);
        row("price infinite", [](MAclasPLU& p) { p.price = std::numeric_limits<double>::infinity(); }, {}, price);
        // 100000 is 100000000 thousandths: nine digits where the field holds eight.
        row("auxiliary value of nine digits", [](MAclasPLU& p) { p.auxValue = 100000; }, {}, aux);
        row("negative auxiliary value", [](MAclasPLU& p) { p.auxValue = -1; }, {}, aux);
        row("auxiliary value NaN", [](MAclasPLU& p) { p.auxValue = std::numeric_limits<double>::quiet_NaN(); }, {}, aux);
        // A year of five digits does not fit the four BCD year digits.
        row("year of five digits", [](MAclasPLU& p) { p.date = QDateTime(QDate(10000, 1, 1), QTime(0, 0)); }, {},
            {QStringLiteral("date")});
        // Each mend zeroes only its own field. Code 42 still lands in the last byte of the code
        // field, and shelf life 10 is written as 00 0A. Number and price are named in the order
        // the list gives.
        row("several at once, the rest intact",
            [](MAclasPLU& p) { p.number = -7; p.price = -1; p.code = 42; p.shelfLife = 10; },
            {{5, QByteArray::fromHex("0000000000000042")}, {144, QByteArray::fromHex("000A")}},
            {QStringLiteral("number"), QStringLiteral("price")});
    }
    void pluRecords()
    {
        QFETCH(MAclasPLU, plu);
        QFETCH(Patches, patches);
        QFETCH(QStringList, zeroed);
        QStringList reported;
        const QByteArray record = pluRecord(plu, cp1251(), &reported);
        // The size is checked first, so a wrong-length record fails as a size error instead of as
        // a byte diff.
        QCOMPARE(record.size(), pluRecordSize);
        // The expected record is the default record with the row's patches laid over it.
        QCOMPARE(record.toHex(' '), patched(defaultPLURecord(), patches).toHex(' '));
        QCOMPARE(reported, zeroed);
        // The component learns the same without building the record.
        QCOMPARE(pluFieldsSentAsZero(plu), zeroed);
    }

    // The driver reuses one buffer: a record overwrites everything an earlier one left.
    void recordsIntoReusedBuffers()
    {
        MAclasPLU plu;
        // An 80-byte name fills the whole name field, so any byte left over from the first write
        // would show in the second.
        plu.name = QString(80, QLatin1Char('x'));
        QByteArray buffer;
        writePLURecord(buffer, plu, MTextEncoder(cp1251()));
        plu.name.clear();
        // The same buffer is written again with an empty name, so the name bytes must go back to
        // zeros.
        writePLURecord(buffer, plu, MTextEncoder(cp1251()));
        QCOMPARE(pluFieldsSentAsZero(plu), QStringList());
        QCOMPARE(buffer, defaultPLURecord());

        // The buffer starts as 0xEE everywhere, so any byte the writes skip differs from the zeros
        // expected.
        QByteArray noteBuffer(noteRecordSize, char(0xEE));
        // The first note's 2000-byte line fills the text area to its last byte.
        writeNoteRecord(noteBuffer, {QByteArray("1"), QByteArray(2000, 'y')});
        writeNoteRecord(noteBuffer, {QByteArray("2")});
        // The second note, number 2 with no lines, must leave nothing of the first: header 000002
        // 00 0000, then only zeros.
        QCOMPARE(noteBuffer, noteRecordWith(QByteArray::fromHex("000002 00 0000")));
    }

    void noteRecords_data()
    {
        QTest::addColumn<NoteRow>("row");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QStringList>("zeroed");
        const QStringList none;
        const QByteArray lineEnd = QByteArray::fromHex("0A0D");

        // Traced layout: number 42 as BCD 000042, line count 02, and text length 00 07 big-endian.
        // Then "AB" and "C" follow, each with 0A 0D, making 4 + 3 = 7 bytes.
        QTest::newRow("two lines") << NoteRow{"42", "AB", "C"}
                                   << noteRecordWith(QByteArray::fromHex("000042 02 0007 41420A0D 430A0D")) << none;
        // An empty row has not even a number, so the whole record is zeros.
        QTest::newRow("empty row") << NoteRow{} << noteRecordWith(QByteArray()) << none;
        QTest::newRow("number only") << NoteRow{"7"} << noteRecordWith(QByteArray::fromHex("000007 00 0000")) << none;
        // An empty line still costs its two line-end bytes: 2 + 3 = 5.
        QTest::newRow("empty line keeps its line end")
            << NoteRow{"1", "", "A"} << noteRecordWith(QByteArray::fromHex("000001 02 0005 0A0D 410A0D")) << none;
        // Note lines are bytes that are already encoded, so they are copied without recoding.
        QTest::newRow("text passes as given")
            << NoteRow{"999999", "\xD1\xFB\xF0"} << noteRecordWith(QByteArray::fromHex("999999 01 0005 D1FBF00A0D")) << none;
        // A number that does not parse is written as 000000 and, unlike a seven-digit number, is
        // not named.
        QTest::newRow("number that is no number")
            << NoteRow{"abc", "A"} << noteRecordWith(QByteArray::fromHex("000000 01 0003 410A0D")) << none;

        // A line break inside a line would end it early on the scale; it goes as "//".
        QTest::newRow("line feed inside a line")
            << NoteRow{"1", "AB\nC"} << noteRecordWith(QByteArray::fromHex("000001 01 0007 41422F2F43 0A0D")) << none;
        // CR LF counts as one break and becomes one "//", the same as a lone LF.
        QTest::newRow("CR LF inside a line")
            << NoteRow{"1", "AB\r\nC"} << noteRecordWith(QByteArray::fromHex("000001 01 0007 41422F2F43 0A0D")) << none;
        QTest::newRow("lone CR inside a line")
            << NoteRow{"1", "AB\rC"} << noteRecordWith(QByteArray::fromHex("000001 01 0007 41422F2F43 0A0D")) << none;
        // Two CR LF pairs give four slashes: 6 bytes plus the line end make 8.
        QTest::newRow("empty line between paragraphs")
            << NoteRow{"1", "A\r\n\r\nB"} << noteRecordWith(QByteArray::fromHex("000001 01 0008 412F2F2F2F42 0A0D"))
            << none;
        // LF followed by CR is two breaks and gives four slashes: 8 bytes for the first line and 3
        // for "C" make 0B.
        QTest::newRow("the scale's own line end inside a line")
            << NoteRow{"1", "A\n\rB", "C"} << noteRecordWith(QByteArray::fromHex("000001 02 000B 412F2F2F2F42 0A0D 430A0D"))
            << none;
        // A trailing break is replaced as well, and then the real line end follows: "A//" with its
        // line end is 5 bytes, "B" with its line end is 3, total 8.
        QTest::newRow("line break at the end of a line")
            << NoteRow{"1", "A\n", "B"} << noteRecordWith(QByteArray::fromHex("000001 02 0008 412F2F 0A0D 420A0D")) << none;

        const QStringList text{QStringLiteral("text")};
        // In every row below, the length field reads 03FA, which is 1018. With the six header
        // bytes that makes noteRecordSize, so these records need no padding.
        const QByteArray longLine(2000, 'L');
        // The line is cut to 1018 bytes with no line end, and "text" is named.
        QTest::newRow("2000-byte line") << NoteRow{"5", longLine}
                                        << QByteArray::fromHex("000005 01 03FA") + longLine.left(1018) << text;
        // 1016 + 2 = 1018 uses the whole budget, so "Z" is dropped. The line count stays 01 and
        // "text" is named.
        QTest::newRow("budget used exactly; next line left out")
            << NoteRow{"5", longLine.left(1016), "Z"}
            << QByteArray::fromHex("000005 01 03FA") + longLine.left(1016) + lineEnd << text;
        // 1017 bytes leave room for one more, so only the 0A of the line end fits. "Z" is lost, so
        // "text" is named.
        QTest::newRow("line end cut")
            << NoteRow{"5", longLine.left(1017), "Z"}
            << QByteArray::fromHex("000005 01 03FA") + longLine.left(1017) + '\x0A' << text;
        // With no line after it, losing half a line end is not reported.
        QTest::newRow("line end cut, nothing after it")
            << NoteRow{"5", longLine.left(1017)}
            << QByteArray::fromHex("000005 01 03FA") + longLine.left(1017) + '\x0A' << none;
        // 1018 bytes leave no room for any line end, and this is still not reported.
        QTest::newRow("line fills the text exactly")
            << NoteRow{"5", longLine.left(1018)} << QByteArray::fromHex("000005 01 03FA") + longLine.left(1018) << none;
        // 1015 + 2 = 1017 leaves one byte for "ZZ". The cut line still counts, so the line count
        // is 02.
        QTest::newRow("last line cut to one byte")
            << NoteRow{"5", longLine.left(1015), "ZZ"}
            << QByteArray::fromHex("000005 02 03FA") + longLine.left(1015) + lineEnd + 'Z' << text;
        // The break becomes "//" first, giving 1019 bytes, and the cut keeps one slash.
        QTest::newRow("line break replaced before the cut")
            << NoteRow{"5", longLine.left(1017) + '\n'}
            << QByteArray::fromHex("000005 01 03FA") + longLine.left(1017) + '/' << text;

        const QStringList number{QStringLiteral("number")};
        // Seven digits are zeroed and named, unlike the unparsable "abc".
        QTest::newRow("number of seven digits")
            << NoteRow{"1000000", "A"} << noteRecordWith(QByteArray::fromHex("000000 01 0003 410A0D")) << number;
        QTest::newRow("negative number")
            << NoteRow{"-1", "A"} << noteRecordWith(QByteArray::fromHex("000000 01 0003 410A0D")) << number;

        // 300 empty lines: the count byte stops at 255 (FF), and 255 line ends are 510 bytes
        // (01FE), so "lines" is named.
        NoteRow manyLines{"3"};
        QByteArray manyText;
        for (int i = 0; i < 300; ++i)
            manyLines << QByteArray();
        for (int i = 0; i < 255; ++i)
            manyText += lineEnd;
        QTest::newRow("more lines than the count holds")
            << manyLines << noteRecordWith(QByteArray::fromHex("000003 FF 01FE") + manyText)
            << QStringList{QStringLiteral("lines")};
    }
    void noteRecords()
    {
        QFETCH(NoteRow, row);
        QFETCH(QByteArray, record);
        QFETCH(QStringList, zeroed);
        QStringList reported;
        // Every row must come out at exactly noteRecordSize, whether its text is short, cut or
        // absent.
        const QByteArray built = noteRecord(row, &reported);
        QCOMPARE(built.size(), noteRecordSize);
        QCOMPARE(built.toHex(' '), record.toHex(' '));
        QCOMPARE(reported, zeroed);
        // The component learns the same without building the record.
        QCOMPARE(noteRowChanges(row), zeroed);
    }
};

QTEST_APPLESS_MAIN(TestLSM3Records)
#include "tst_lsm3records.moc"
