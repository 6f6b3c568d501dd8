// The LS215 goods and message encoders: PLU records of both sizes, their place in the
// frames, long names through the extended-text area, the dates and tares of the later
// firmwares, the messages in both structures, written out as the scale reads them; and the
// fields sent as zeros when a value does not fit, with a check that no value whatever
// makes a record reach beyond its own bytes.

#include "aclasname.h"
#include "aclasplu.h"
#include "lsframes.h"
#include "lsrecords.h"
#include "lsscaleinfo.h"

#include <QRandomGenerator>
#include <QTextCodec>
#include <QtTest>

#include <limits>

using namespace MLSRecords;

using Patches = QMap<int, QByteArray>;
// Both types are test data columns, so both need meta-type registration.
Q_DECLARE_METATYPE(MAclasPLU)
Q_DECLARE_METATYPE(MLSRecords::MLSRecordOptions)

namespace {

// Edge values shared by the rows that are sent as zeros and by the random check.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr int intMin = std::numeric_limits<int>::min();
constexpr int intMax = std::numeric_limits<int>::max();

// Each patch replaces as many bytes as it holds, at its offset, in ascending offset order.
QByteArray patched(QByteArray aRecord, const Patches& aPatches)
{
    for (auto it = aPatches.cbegin(); it != aPatches.cend(); ++it)
        aRecord.replace(it.key(), it.value().size(), it.value());
    return aRecord;
}

// aSize must be at least aStart's size. The helper pads records, frames and extended-text entries
// alike.
QByteArray zeroPadded(const QByteArray& aStart, int aSize)
{
    return aStart + QByteArray(aSize - aStart.size(), '\0');
}

// A default MAclasPLU: blank name, number 0, label 6 (bit 6), discount 0, department 21,
// bar-code type 7, price 0, unit 4, shelf life 364, message 0, auxiliary code 5, tare 0,
// code 0; the second name part of a 128-byte record empty.
QByteArray defaultRecord(int aSize = shortRecordSize)
{
    // Traced: the name field is 36 spaces, not zeros, and label 6 is bit 6, 0x40. Shelf life 364
    // is little-endian 6C 01, and the auxiliary code 5 is the byte at 55.
    const QByteArray record = QByteArray(36, ' ')
                              + QByteArray::fromHex("000000 40 00 21 07 00000000 04 6C01 0000 00000005 000000 0000000000");
    // A 128-byte record adds zeros from 64, where the second name part goes.
    return zeroPadded(record, aSize);
}

MLSRecordOptions options(int aSize = shortRecordSize, bool aLongText = false)
{
    MLSRecordOptions result;
    result.recordSize = aSize;
    result.longText = aLongText;
    return result;
}

MLSRecordOptions withDates(bool aHourDate)
{
    MLSRecordOptions result;
    result.hasPluDate = true;
    result.hasHourDate = aHourDate;
    return result;
}

MLSRecordOptions withTareIce()
{
    MLSRecordOptions result;
    result.hasTareIce = true;
    return result;
}

// Turns long text on, with a block base and the room a 128-byte record gives a second name part; a
// zero room means no second part.
MLSRecordOptions longTextOptions(int aSize, int aExtTextBase, int aExtNameLength = 0)
{
    MLSRecordOptions result = options(aSize, true);
    result.extTextBase = aExtTextBase;
    result.extNameLength = aExtNameLength;
    return result;
}

// Cycles A to Z, so the letter where the bytes stop shows where a cut fell.
QByteArray letters(int aCount)
{
    QByteArray bytes;
    for (int i = 0; i < aCount; ++i)
        bytes += char('A' + i % 26);
    return bytes;
}

// One empty line per message line, so messageWith can set any index below messageLineCount.
MLSMessage emptyMessage()
{
    MLSMessage message;
    for (int i = 0; i < messageLineCount; ++i)
        message << QByteArray();
    return message;
}

MLSMessage messageWith(const QMap<int, QByteArray>& aLines)
{
    MLSMessage message = emptyMessage();
    for (auto it = aLines.cbegin(); it != aLines.cend(); ++it)
        message[it.key()] = it.value();
    return message;
}

QByteArray repeated(const QByteArray& aBytes, int aTimes)
{
    return aBytes.repeated(aTimes);
}

// Where each named field lies in a record, to see that a field named as zeroed is zero.
QMap<QString, QPair<int, int>> fieldBytes(const MLSRecordOptions& aOptions)
{
    // The auxiliary value and the date share the bytes from 52, and the date's four bytes take the
    // auxiliary code byte at 55 as well. Unit, auxiliary kind and ice are not listed: each shares
    // its byte with a value that is kept when it is zeroed.
    QMap<QString, QPair<int, int>> fields{{QStringLiteral("number"), {36, 3}},
                                          {QStringLiteral("labelNumber"), {39, 1}},
                                          {QStringLiteral("discount"), {40, 1}},
                                          {QStringLiteral("dep"), {41, 1}},
                                          {QStringLiteral("barCodeType"), {42, 1}},
                                          {QStringLiteral("price"), {43, 4}},
                                          {QStringLiteral("shelfLife"), {48, 2}},
                                          {QStringLiteral("messageNumber"), {50, 2}},
                                          {QStringLiteral("auxValue"), {52, 3}},
                                          {QStringLiteral("date"), {52, 4}},
                                          {QStringLiteral("code"), {59, 5}}};
    // With tare and ice packed together in bytes 56 to 58, zeroing one keeps the other, so those
    // bytes need not all be zero.
    if (!aOptions.hasTareIce)
        fields.insert(QStringLiteral("tare"), {56, 3});
    return fields;
}

} // namespace

class TestLSRecords : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Every name goes through Windows-1251, so a missing codec fails once here.
        QVERIFY(QTextCodec::codecForName("Windows-1251"));
    }

    void pluRecords_data()
    {
        QTest::addColumn<MAclasPLU>("plu");
        QTest::addColumn<MLSRecordOptions>("options");
        QTest::addColumn<Patches>("patches");
        QTest::addColumn<QStringList>("zeroed");
        const QStringList none;
        // Each row starts from a default MAclasPLU and applies one change. It lists patches
        // against defaultRecord at the options' record size, plus the names expected as zeroed.
        auto row = [&](const char* aName, const MLSRecordOptions& aOptions, auto aChange, const Patches& aPatches,
                       const QStringList& aZeroed = QStringList()) {
            MAclasPLU plu;
            aChange(plu);
            QTest::newRow(aName) << plu << aOptions << aPatches << aZeroed;
        };
        auto hex = [](const char* aHex) { return QByteArray::fromHex(aHex); };
        const auto unchanged = [](MAclasPLU&) {};
        const MLSRecordOptions plain = options();

        row("default, 64 bytes", plain, unchanged, {});
        row("default, 128 bytes", options(longRecordSize), unchanged, {});
        // Traced: label 2 is bit 2, 04, and discount 20 gives 50. Bar-code 99 is binary 63, and
        // price 1234.56 is hundredths in BCD, 00 12 34 56. Shelf life 30 gives 1E 00 and message
        // 258 gives 02 01, both little-endian. Auxiliary 1.5 gives 00 15 00 in thousandths, and
        // kind 2 in the top two bits with code 63 below makes BF. Tare 0.25 gives 00 02 50.
        row("every field", plain,
            [](MAclasPLU& p) {
                p.name = QStringLiteral("Cheese");
                p.number = 123456;
                p.labelNumber = 2;
                p.discount = 20;
                p.dep = 7;
                p.barCodeType = 99;
                p.price = 1234.56;
                p.weightUnit = 13;
                p.unitHighBits = 3;
                p.shelfLife = 30;
                p.messageNumber = 258;
                p.auxValue = 1.5;
                p.auxKind = 2;
                p.auxCode = 63;
                p.tare = 0.25;
                p.code = Q_INT64_C(2000000123);
            },
            {{0, QByteArray("Cheese") + QByteArray(30, ' ')},
             {36, hex("123456 04 50 07 63 00123456 3D 1E00 0201 001500 BF 000250 2000000123")}});

        // Names.
        row("Milk, LF, fresh", plain, [](MAclasPLU& p) { p.name = QStringLiteral("Milk\nfresh"); },
            {{0, QByteArray("Milk//fresh") + QByteArray(25, ' ')}});
        // Without long text the name stops at the 36-byte field, whatever the record size.
        row("40-byte name cut to 36 without long text", plain,
            [](MAclasPLU& p) { p.name = QString::fromLatin1(letters(40)); }, {{0, letters(36)}});
        row("40-byte name, 128 bytes without long text", options(longRecordSize),
            [](MAclasPLU& p) { p.name = QString::fromLatin1(letters(40)); }, {{0, letters(36)}});
        // 36 bytes fit the field, so long text adds no extended-text block.
        row("name of exactly 36 bytes with long text", options(shortRecordSize, true),
            [](MAclasPLU& p) { p.name = QString::fromLatin1(letters(36)); }, {{0, letters(36)}});
        row("name in Windows-1251", plain, [](MAclasPLU& p) { p.name = QStringLiteral("Сыр №1"); },
            {{0, hex("D1 FB F0 20 B9 31")}});

        // Shelf life, discount, price, unit, label.
        row("shelf life -12", plain, [](MAclasPLU& p) { p.shelfLife = -12; }, {{48, hex("0C 80")}});
        // Zero is also written with the top bit set, 00 80, while positive values leave it clear.
        row("shelf life 0", plain, [](MAclasPLU& p) { p.shelfLife = 0; }, {{48, hex("00 80")}});
        row("shelf life 9999", plain, [](MAclasPLU& p) { p.shelfLife = 9999; }, {{48, hex("0F 27")}});
        row("shelf life -9999", plain, [](MAclasPLU& p) { p.shelfLife = -9999; }, {{48, hex("0F A7")}});
        // 32767 is the largest magnitude that fits the 15 bits below the top bit.
        row("shelf life 32767", plain, [](MAclasPLU& p) { p.shelfLife = 32767; }, {{48, hex("FF 7F")}});
        // A negative discount sets the top bit over its magnitude: -5 gives 85 and -127 gives FF.
        row("discount -5", plain, [](MAclasPLU& p) { p.discount = -5; }, {{40, hex("85")}});
        row("discount -127", plain, [](MAclasPLU& p) { p.discount = -127; }, {{40, hex("FF")}});
        // Discounts 1, 20 and 100 give 100 less the discount: 63 (99), 50 (80) and 00, the same
        // byte as the default 0.
        row("discount 1", plain, [](MAclasPLU& p) { p.discount = 1; }, {{40, hex("63")}});
        row("discount 100", plain, [](MAclasPLU& p) { p.discount = 100; }, {});
        row("price 12.5", plain, [](MAclasPLU& p) { p.price = 12.5; }, {{43, hex("00 00 12 50")}});
        // 0.125 is 12.5 hundredths, and the half rounds up to 13.
        row("half a hundredth rounds up", plain, [](MAclasPLU& p) { p.price = 0.125; }, {{43, hex("00 00 00 13")}});
        // Eight BCD digits of hundredths make 999999.99 the largest price.
        row("largest price", plain, [](MAclasPLU& p) { p.price = 999999.99; }, {{43, hex("99 99 99 99")}});
        // -0.004 rounds to zero hundredths, so it is not a negative price and nothing is named.
        row("price below half a hundredth", plain, [](MAclasPLU& p) { p.price = -0.004; }, {});
        // A label number sets one bit: 0 gives 01 and 7 gives 80, while 8 has no bit and is
        // zeroed.
        row("label 0", plain, [](MAclasPLU& p) { p.labelNumber = 0; }, {{39, hex("01")}});
        row("label 7", plain, [](MAclasPLU& p) { p.labelNumber = 7; }, {{39, hex("80")}});
        // Number 999999 and department 99 are BCD, and bar-code 255 is one binary byte. Unit and
        // high bits of 15 make FF at 47, message 65535 is FF FF, and the code is ten nines.
        row("largest number, department, bar-code type, message and code", plain,
            [](MAclasPLU& p) {
                p.number = 999999;
                p.dep = 99;
                p.barCodeType = 255;
                p.messageNumber = 65535;
                p.code = Q_INT64_C(9999999999);
                p.weightUnit = 15;
                p.unitHighBits = 15;
            },
            {{36, hex("999999")}, {41, hex("99 FF")}, {47, hex("FF")}, {50, hex("FFFF")}, {59, hex("9999999999")}});

        // The date area.
        const QDateTime march7(QDate(2025, 3, 7), QTime(14, 30));
        // An hour date counts hours in 23 bits, big-endian, under a set top bit. The row written
        // 80 00 00 starts the count, and this row lies 220742 hours later, giving 83 5E 46; the
        // minutes are dropped.
        row("hour date 2025-03-07 14:30", withDates(true), [&](MAclasPLU& p) { p.date = march7; },
            {{52, hex("83 5E 46 00")}});
        // A day date fills three bytes and a zero. The date also takes byte 55, so the default
        // auxiliary code 5 is gone.
        row("day date 2025-03-07", withDates(false), [&](MAclasPLU& p) { p.date = march7; },
            {{52, hex("A5 03 07 00")}});
        // Without hasPluDate the date is ignored: the record is unchanged and nothing is named.
        row("a date the scale cannot take", plain, [&](MAclasPLU& p) { p.date = march7; }, {});
        // A nonzero auxiliary value takes bytes 52 to 54 instead of the date, and the default code
        // 5 returns at 55: 0.001 gives 00 00 01.
        row("an auxiliary value wins over the date", withDates(true),
            [&](MAclasPLU& p) { p.date = march7; p.auxValue = 0.001; }, {{52, hex("000001 05")}});
        row("hour date 2000-01-01 00:00", withDates(true),
            [](MAclasPLU& p) { p.date = QDateTime(QDate(2000, 1, 1), QTime(0, 0)); }, {{52, hex("80 00 00 00")}});
        // 0x7FFFFF / 24 days plus 7 hours is exactly 0x7FFFFF hours, so all 23 bits are set: FF FF
        // FF.
        row("last hour date", withDates(true),
            [](MAclasPLU& p) { p.date = QDateTime(QDate(2000, 1, 1).addDays(0x7FFFFF / 24), QTime(7, 0)); },
            {{52, hex("FF FF FF 00")}});
        row("day date 2099-12-31", withDates(false),
            [](MAclasPLU& p) { p.date = QDateTime(QDate(2099, 12, 31), QTime(0, 0)); }, {{52, hex("99 12 31 00")}});
        // 999.999 is 999999 thousandths, all six BCD digits.
        row("largest auxiliary value", plain, [](MAclasPLU& p) { p.auxValue = 999.999; }, {{52, hex("999999")}});

        // The tare area.
        row("tare 1.25 kg", plain, [](MAclasPLU& p) { p.tare = 1.25; p.icePercent = 5; }, {{56, hex("001250")}});
        // With hasTareIce, ice in tenths fills the top 10 bits and tare in thousandths the low 14:
        // 50 << 14 | 1250 = 0x0C84E2.
        row("tare 1.25 kg with 5% ice", withTareIce(), [](MAclasPLU& p) { p.tare = 1.25; p.icePercent = 5; },
            {{56, hex("0C84E2")}});
        // 16383 thousandths and 1023 tenths together fill all 24 bits.
        row("largest tare and ice", withTareIce(), [](MAclasPLU& p) { p.tare = 16.383; p.icePercent = 102.3; },
            {{56, hex("FFFFFF")}});

        // Values the fields cannot hold: zeros, named, the rest of the record intact.
        auto zero = [&](const char* aName, const MLSRecordOptions& aOptions, auto aChange, const Patches& aPatches,
                        const char* aField) { row(aName, aOptions, aChange, aPatches, {QString::fromLatin1(aField)}); };
        zero("negative number", plain, [](MAclasPLU& p) { p.number = -1; }, {}, "number");
        zero("number of seven digits", plain, [](MAclasPLU& p) { p.number = 1000000; }, {}, "number");
        // The default label byte is 40, so zeroing it needs a patch. Department 21, bar-code 07
        // and shelf life 6C 01 are the same, while fields whose default is zero need none.
        zero("label 8", plain, [](MAclasPLU& p) { p.labelNumber = 8; }, {{39, hex("00")}}, "labelNumber");
        zero("label -1", plain, [](MAclasPLU& p) { p.labelNumber = -1; }, {{39, hex("00")}}, "labelNumber");
        zero("discount 101", plain, [](MAclasPLU& p) { p.discount = 101; }, {}, "discount");
        // -128 has a magnitude past the 127 that fits beside the sign bit, and the smallest int is
        // far beyond it.
        zero("discount -128", plain, [](MAclasPLU& p) { p.discount = -128; }, {}, "discount");
        zero("discount of the smallest int", plain, [](MAclasPLU& p) { p.discount = intMin; }, {}, "discount");
        zero("department 100", plain, [](MAclasPLU& p) { p.dep = 100; }, {{41, hex("00")}}, "dep");
        zero("negative department", plain, [](MAclasPLU& p) { p.dep = -1; }, {{41, hex("00")}}, "dep");
        zero("bar-code type 256", plain, [](MAclasPLU& p) { p.barCodeType = 256; }, {{42, hex("00")}}, "barCodeType");
        zero("negative bar-code type", plain, [](MAclasPLU& p) { p.barCodeType = -1; }, {{42, hex("00")}},
             "barCodeType");
        zero("negative price", plain, [](MAclasPLU& p) { p.price = -0.01; }, {}, "price");
        zero("price of nine digits", plain, [](MAclasPLU& p) { p.price = 1000000; }, {}, "price");
        // 999999.996 rounds to 100000000 hundredths, which is nine digits.
        zero("price rounding up to nine digits", plain, [](MAclasPLU& p) { p.price = 999999.996; }, {}, "price");
        zero("price NaN", plain, [](MAclasPLU& p) { p.price = notANumber; }, {}, "price");
        zero("price infinite", plain, [](MAclasPLU& p) { p.price = infinity; }, {}, "price");
        zero("price 1e300", plain, [](MAclasPLU& p) { p.price = 1e300; }, {}, "price");
        // Only the bad nibble is zeroed: unit 16 clears the low nibble, and high bits 2 keep 20.
        zero("unit 16", plain, [](MAclasPLU& p) { p.weightUnit = 16; p.unitHighBits = 2; }, {{47, hex("20")}},
             "weightUnit");
        // High bits of -1 clear the top nibble, leaving unit 4 as 04.
        zero("unit high bits -1", plain, [](MAclasPLU& p) { p.unitHighBits = -1; }, {{47, hex("04")}},
             "unitHighBits");
        // 32768 needs 16 bits, past the 15-bit magnitude, so the default 6C 01 becomes 00 00.
        zero("shelf life 32768", plain, [](MAclasPLU& p) { p.shelfLife = 32768; }, {{48, hex("0000")}}, "shelfLife");
        zero("shelf life -32768", plain, [](MAclasPLU& p) { p.shelfLife = -32768; }, {{48, hex("0000")}},
             "shelfLife");
        zero("shelf life of the smallest int", plain, [](MAclasPLU& p) { p.shelfLife = intMin; }, {{48, hex("0000")}},
             "shelfLife");
        zero("message 65536", plain, [](MAclasPLU& p) { p.messageNumber = 65536; }, {}, "messageNumber");
        zero("negative message", plain, [](MAclasPLU& p) { p.messageNumber = -1; }, {}, "messageNumber");
        zero("auxiliary value of seven digits", plain, [](MAclasPLU& p) { p.auxValue = 1000; }, {}, "auxValue");
        zero("negative auxiliary value", plain, [](MAclasPLU& p) { p.auxValue = -1; }, {}, "auxValue");
        zero("auxiliary value NaN", plain, [](MAclasPLU& p) { p.auxValue = notANumber; }, {}, "auxValue");
        // Kind 4 does not fit two bits. The kind bits go to zero and code 5 stays, so byte 55 is
        // unchanged.
        zero("auxiliary kind 4", plain, [](MAclasPLU& p) { p.auxKind = 4; }, {}, "auxKind");
        // Code 64 needs seven bits, so only the code byte at 55 is cleared.
        zero("auxiliary code 64", plain, [](MAclasPLU& p) { p.auxCode = 64; }, {{55, hex("00")}}, "auxCode");
        // An hour before the start of the count zeroes all four date bytes, code byte included.
        zero("hour date before 2000", withDates(true),
             [](MAclasPLU& p) { p.date = QDateTime(QDate(1999, 12, 31), QTime(23, 0)); }, {{52, hex("00000000")}},
             "date");
        // One day past the last hour date puts the hour count past 23 bits.
        zero("hour date beyond 23 bits", withDates(true),
             [](MAclasPLU& p) { p.date = QDateTime(QDate(2000, 1, 1).addDays(0x7FFFFF / 24 + 1), QTime(0, 0)); },
             {{52, hex("00000000")}}, "date");
        // The day after the last day date that fits is zeroed.
        zero("day date 2100-01-01", withDates(false),
             [](MAclasPLU& p) { p.date = QDateTime(QDate(2100, 1, 1), QTime(0, 0)); }, {{52, hex("00000000")}},
             "date");
        zero("tare of seven digits", plain, [](MAclasPLU& p) { p.tare = 1000; }, {}, "tare");
        zero("negative tare", plain, [](MAclasPLU& p) { p.tare = -0.001; }, {}, "tare");
        zero("tare NaN", plain, [](MAclasPLU& p) { p.tare = notANumber; }, {}, "tare");
        // Tare 16384 needs 15 bits. Only the tare's 14 bits clear, and ice 50 << 14 stays as 0C 80
        // 00.
        zero("tare beyond 14 bits keeps the ice", withTareIce(), [](MAclasPLU& p) { p.tare = 16.384; p.icePercent = 5; },
             {{56, hex("0C8000")}}, "tare");
        // Ice 1024 tenths needs 11 bits. Only the ice bits clear, and tare 1250 stays as 00 04 E2.
        zero("ice beyond 10 bits keeps the tare", withTareIce(),
             [](MAclasPLU& p) { p.tare = 1.25; p.icePercent = 102.4; }, {{56, hex("0004E2")}}, "icePercent");
        zero("negative ice", withTareIce(), [](MAclasPLU& p) { p.icePercent = -0.1; }, {}, "icePercent");
        zero("negative code", plain, [](MAclasPLU& p) { p.code = -1; }, {}, "code");
        zero("code of eleven digits", plain, [](MAclasPLU& p) { p.code = Q_INT64_C(10000000000); }, {}, "code");
        // Number and price are zeroed and named. Shelf life 10 is still written 0A 00, and code 42
        // fills the last of the ten BCD digits.
        row("several at once, the rest intact", plain,
            [](MAclasPLU& p) { p.number = -7; p.price = -1; p.code = 42; p.shelfLife = 10; },
            {{48, hex("0A00")}, {59, hex("0000000042")}}, {QStringLiteral("number"), QStringLiteral("price")});
    }
    void pluRecords()
    {
        QFETCH(MAclasPLU, plu);
        QFETCH(MLSRecordOptions, options);
        QFETCH(Patches, patches);
        QFETCH(QStringList, zeroed);
        QByteArray extText;
        // Starts non-empty to prove pluRecord replaces the list.
        QStringList reported{QStringLiteral("not cleared")};
        const QByteArray record = pluRecord(plu, options, extText, &reported);
        QCOMPARE(record.toHex(' '), patched(defaultRecord(recordSize(options)), patches).toHex(' '));
        QCOMPARE(reported, zeroed);
        // No row here turns long text on, so no extended text may appear.
        QCOMPARE(extText, QByteArray());
    }

    // Long names: the extended-text block on 64-byte records, the second name part on
    // 128-byte ones.
    void longNames_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<MLSRecordOptions>("options");
        QTest::addColumn<QByteArray>("extBefore");
        QTest::addColumn<Patches>("patches");
        QTest::addColumn<QByteArray>("extAfter");
        QTest::addColumn<QStringList>("zeroed");
        const QByteArray earlier = QByteArray(extBlockSize, char(0xEE));
        const QByteArray name100 = letters(100);
        const QByteArray name300 = letters(300);
        const QByteArray crLf("\r\n");
        const QStringList none;

        // The name field holds 00 00, length 00 64 (100) and block 02 BD (701: base 700 plus the
        // one block before), padded to 36. The block holds 00 66 (102, name plus CR LF), 000000,
        // 08, 00 64, then the name and CR LF.
        QTest::newRow("100 bytes, base 700, one block before")
            << name100 << longTextOptions(shortRecordSize, 700) << earlier
            << Patches{{0, zeroPadded(QByteArray::fromHex("0000 0064 02BD"), 36)}}
            << earlier + zeroPadded(QByteArray::fromHex("0066 000000 08 0064") + name100 + crLf, extBlockSize) << none;
        // The block header, 246 name bytes and CR LF make 8 + 246 + 2 = 256 bytes, one whole block
        // with no padding, so longer names are cut to 246.
        QTest::newRow("300 bytes cut to 246")
            << name300 << longTextOptions(shortRecordSize, 0) << QByteArray()
            << Patches{{0, zeroPadded(QByteArray::fromHex("0000 00F6 0000"), 36)}}
            << QByteArray::fromHex("00F8 000000 08 00F6") + name300.left(246) + crLf << none;
        // 37 bytes exceed the 36-byte field by one, which is enough for a block. With nothing
        // written before, the block takes the base number 5.
        QTest::newRow("37 bytes take a block")
            << letters(37) << longTextOptions(shortRecordSize, 5) << QByteArray()
            << Patches{{0, zeroPadded(QByteArray::fromHex("0000 0025 0005"), 36)}}
            << zeroPadded(QByteArray::fromHex("0027 000000 08 0025") + letters(37) + crLf, extBlockSize) << none;
        // 100 earlier bytes count as one block: they are padded with 156 zeros to a whole block,
        // and the new block is 10 + 1 = 11 (0B).
        QTest::newRow("a partly filled block counts as a block")
            << name100 << longTextOptions(shortRecordSize, 10) << QByteArray(100, char(0xEE))
            << Patches{{0, zeroPadded(QByteArray::fromHex("0000 0064 000B"), 36)}}
            << QByteArray(100, char(0xEE)) + QByteArray(156, '\0')
                   + zeroPadded(QByteArray::fromHex("0066 000000 08 0064") + name100 + crLf, extBlockSize)
            << none;
        QTest::newRow("last block number 65535")
            << name100 << longTextOptions(shortRecordSize, 65535) << QByteArray()
            << Patches{{0, zeroPadded(QByteArray::fromHex("0000 0064 FFFF"), 36)}}
            << zeroPadded(QByteArray::fromHex("0066 000000 08 0064") + name100 + crLf, extBlockSize) << none;
        // 65535 plus one earlier block is 65536, past 16 bits. No block is written, the name is
        // cut to 36, "extBlock" is named, and the earlier text stays.
        QTest::newRow("block number beyond 16 bits")
            << name100 << longTextOptions(shortRecordSize, 65535) << earlier << Patches{{0, name100.left(36)}} << earlier
            << QStringList{QStringLiteral("extBlock")};
        // A negative base is handled the same way.
        QTest::newRow("negative base") << name100 << longTextOptions(shortRecordSize, -1) << QByteArray()
                                       << Patches{{0, name100.left(36)}} << QByteArray()
                                       << QStringList{QStringLiteral("extBlock")};

        // On a 128-byte record, name bytes 36 to 55 go at 64 and no extended text is written.
        QTest::newRow("128 bytes, 20 more bytes of name")
            << name100 << longTextOptions(longRecordSize, 700, 20) << QByteArray()
            << Patches{{0, name100.left(36)}, {64, name100.mid(36, 20)}} << QByteArray() << none;
        // The second part never exceeds 64 bytes, even when the scale announces 255.
        QTest::newRow("128 bytes, second part cut to 64 whatever the scale says")
            << name300 << longTextOptions(longRecordSize, 700, 255) << QByteArray()
            << Patches{{0, name300.left(36)}, {64, name300.mid(36, 64)}} << QByteArray() << none;
        // With zero or negative room only the first 36 bytes are sent, and nothing is named.
        QTest::newRow("128 bytes, no room announced")
            << name100 << longTextOptions(longRecordSize, 700, 0) << QByteArray() << Patches{{0, name100.left(36)}}
            << QByteArray() << none;
        QTest::newRow("128 bytes, negative room")
            << name100 << longTextOptions(longRecordSize, 700, -5) << QByteArray() << Patches{{0, name100.left(36)}}
            << QByteArray() << none;
        // A name within 36 bytes gets no second part, so the zeros at 64 stay.
        QTest::newRow("128 bytes, short name padded, no second part")
            << QByteArray("Milk\nfresh") << longTextOptions(longRecordSize, 700, 64) << QByteArray()
            << Patches{{0, QByteArray("Milk//fresh") + QByteArray(25, ' ')}} << QByteArray() << none;
    }
    void longNames()
    {
        QFETCH(QByteArray, name);
        QFETCH(MLSRecordOptions, options);
        QFETCH(QByteArray, extBefore);
        QFETCH(Patches, patches);
        QFETCH(QByteArray, extAfter);
        QFETCH(QStringList, zeroed);
        MAclasPLU plu;
        plu.name = QString::fromLatin1(name);
        // extText starts with earlier content, so the test can see that the new block is appended
        // after it.
        QByteArray extText = extBefore;
        QStringList reported;
        const QByteArray record = pluRecord(plu, options, extText, &reported);
        QCOMPARE(record.toHex(' '), patched(defaultRecord(recordSize(options)), patches).toHex(' '));
        QCOMPARE(extText.toHex(' '), extAfter.toHex(' '));
        QCOMPARE(reported, zeroed);
    }

    // Records in their frames: 4 of 64 bytes or 2 of 128 bytes each, the last frame's
    // unused records left as zero bytes.
    void recordsInFrames_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("starts");
        // Starts are 3 + slot × size, after the 3-byte frame header. The fifth 64-byte record and
        // the third 128-byte record go to slot 0 of the next frame.
        QTest::newRow("5 records of 64 bytes") << shortRecordSize << 5 << QList<int>{3, 67, 131, 195, 3};
        QTest::newRow("3 records of 128 bytes") << longRecordSize << 3 << QList<int>{3, 131, 3};
    }
    void recordsInFrames()
    {
        QFETCH(int, size);
        QFETCH(int, count);
        QFETCH(QList<int>, starts);
        const MLSRecordOptions setup = options(size);
        const int perFrame = recordsPerFrame(setup);
        // Each frame carries 256 bytes of records: 4 of 64 or 2 of 128.
        QCOMPARE(perFrame, 256 / size);

        QList<QByteArray> frames;
        QByteArray extText;
        for (int i = 0; i < count; ++i) {
            // A frame begins at each multiple of perFrame, numbered by the count of frames so far.
            if (i % perFrame == 0)
                frames << MLSFrames::buildFrame(0x0B, quint16(frames.size()));
            MAclasPLU plu;
            plu.number = i + 1;
            plu.name = QStringLiteral("PLU %1").arg(i + 1);
            // Each record goes into the last frame at its slot. No value here is out of range, so
            // nothing is named.
            QCOMPARE(writePLURecord(frames.last(), recordStart(i % perFrame, setup), plu, setup, extText),
                     QStringList());
        }

        QCOMPARE(frames.size(), 2);
        // The frame number follows the command byte, low byte first: 0B 00 00, then 0B 01 00.
        QList<QByteArray> expected{zeroPadded(QByteArray::fromHex("0B0000"), MLSFrames::frameSize),
                                   zeroPadded(QByteArray::fromHex("0B0100"), MLSFrames::frameSize)};
        for (int i = 0; i < count; ++i) {
            const QByteArray name = QByteArray("PLU ") + QByteArray::number(i + 1);
            // Number i + 1 is at most 5, a single BCD digit, so only the last number byte, at 38,
            // changes.
            const QByteArray record = patched(defaultRecord(size), {{0, name}, {38, QByteArray(1, char(i + 1))}});
            expected[i / perFrame].replace(starts.at(i), size, record);
        }
        QCOMPARE(frames.at(0).toHex(' '), expected.at(0).toHex(' '));
        QCOMPARE(frames.at(1).toHex(' '), expected.at(1).toHex(' '));
        // Frame 1 holds one record in both rows (5 = 4 + 1 and 3 = 2 + 1), so everything after it
        // stays zero.
        QCOMPARE(frames.at(1).mid(3 + size), QByteArray(256 - size, '\0'));
    }

    void recordOptionsFromIdentity()
    {
        MLSScaleInfo info;
        info.extTextBase = 700;
        info.extNameLength = 40;
        info.flags.longPluRecords = true;
        info.flags.hasTareIce = true;
        info.flags.hasHourDate = true;
        info.flags.lfLineEnds = true;
        // recordOptions takes the size, block base, second-name room and feature flags from info,
        // and long text from the second argument. The plain date flag, left unset, stays false.
        const MLSRecordOptions fromInfo = recordOptions(info, true, MTextEncoder());
        QCOMPARE(recordSize(fromInfo), longRecordSize);
        QVERIFY(fromInfo.longText);
        QCOMPARE(fromInfo.extTextBase, 700);
        QCOMPARE(fromInfo.extNameLength, 40);
        QVERIFY(fromInfo.hasTareIce && fromInfo.hasHourDate && fromInfo.lfLineEnds && !fromInfo.hasPluDate);
        info.flags.longPluRecords = false;
        // Without the long-record flag the size is 64.
        QCOMPARE(recordSize(recordOptions(info, false, MTextEncoder())), shortRecordSize);

        MLSRecordOptions odd = options(100);
        // Any size other than 128 is taken as 64, here 100.
        QCOMPARE(recordSize(odd), shortRecordSize);
    }

    // Whatever the values and the scale, a record rewrites exactly its own bytes: the frame
    // around it, the neighbouring records and the extended text already written stay as
    // they were, and what it writes does not depend on what was there.
    void recordsStayInTheirBytes()
    {
        // Each list mixes in-range extremes, the first values past them, and the extremes of the
        // type, with NaN and infinities for the doubles.
        const QList<double> prices{-1, -0.004, 0, 999999.99, 999999.995, 1e6, 1e300, -1e300, notANumber, infinity, -infinity};
        const QList<double> tares{-1, 0, 16.383, 16.384, 999.999, 1000, notANumber, 1e300, -infinity};
        const QList<double> auxValues{-1, 0, 0.0004, 999.999, 1000, notANumber, infinity, 1e300};
        const QList<double> icePercents{-1, 0, 102.3, 102.4, notANumber, 1e300};
        const QList<int> shelfLives{9999, -9999, 0, 32767, 32768, -32767, -32768, intMax, intMin};
        const QList<int> numbers{-1, 0, 999999, 1000000, intMax, intMin};
        const QList<qint64> codes{-1, 0, Q_INT64_C(9999999999), Q_INT64_C(10000000000),
                                  std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()};
        const QList<int> deps{-1, 0, 99, 100, intMin, intMax};
        const QList<int> labels{-1, 0, 7, 8, 31, 32, intMax, intMin};
        const QList<int> discounts{intMin, -128, -127, -1, 0, 1, 100, 101, intMax};
        const QList<int> bytes{-1, 0, 255, 256, intMax, intMin};
        const QList<int> nibbles{-1, 0, 15, 16, intMax, intMin};
        const QList<int> messageNumbers{-1, 0, 65535, 65536, intMax, intMin};
        const QList<int> kinds{-1, 0, 3, 4, intMin};
        const QList<int> auxCodes{-1, 0, 63, 64, intMax};
        // Names: empty, exactly the field, one byte over, long Latin, long Cyrillic, and 150 line
        // feeds that double to 300 bytes. The last is CJK text, which Windows-1251 has no bytes
        // for.
        const QList<QString> names{QString(),
                                   QString(36, QLatin1Char('x')),
                                   QString(37, QLatin1Char('y')),
                                   QString(300, QLatin1Char('z')),
                                   QString(300, QChar(0x0416)),
                                   QString(150, QLatin1Char('\n')),
                                   QString(300, QChar(0x4E2D))};
        const QList<QDateTime> dates{QDateTime(),
                                     QDateTime(QDate(1999, 12, 31), QTime(23, 0)),
                                     QDateTime(QDate(2000, 1, 1), QTime(0, 0)),
                                     QDateTime(QDate(2099, 12, 31), QTime(23, 59)),
                                     QDateTime(QDate(2100, 1, 1), QTime(0, 0)),
                                     QDateTime(QDate(9999, 12, 31), QTime(23, 59))};
        const QList<int> extBases{0, 700, 65535, -1, intMax};
        const QList<int> extNameLengths{0, 28, 64, 65, 255, -1, intMax};

        // A fixed seed makes a failing round repeat on every run, and the context string names
        // that round.
        QRandomGenerator random(20250307);
        auto pick = [&random](const auto& aList) { return aList.at(int(random.bounded(quint32(aList.size())))); };
        const QStringList known{"extBlock",  "number", "labelNumber", "discount", "dep",     "barCodeType",
                                "price",     "weightUnit", "unitHighBits", "shelfLife", "messageNumber",
                                "auxValue",  "auxKind", "auxCode", "date", "tare", "icePercent", "code"};

        for (int round = 0; round < 3000; ++round) {
            MAclasPLU plu;
            plu.name = pick(names);
            plu.number = pick(numbers);
            plu.code = pick(codes);
            plu.barCodeType = pick(bytes);
            plu.price = pick(prices);
            plu.weightUnit = pick(nibbles);
            plu.unitHighBits = pick(nibbles);
            plu.dep = pick(deps);
            plu.tare = pick(tares);
            plu.icePercent = pick(icePercents);
            plu.shelfLife = pick(shelfLives);
            plu.auxCode = pick(auxCodes);
            plu.messageNumber = pick(messageNumbers);
            plu.labelNumber = pick(labels);
            plu.discount = pick(discounts);
            plu.auxValue = pick(auxValues);
            plu.auxKind = pick(kinds);
            plu.date = pick(dates);

            MLSRecordOptions setup;
            setup.recordSize = random.bounded(2) ? longRecordSize : shortRecordSize;
            setup.longText = random.bounded(2);
            setup.extNameLength = pick(extNameLengths);
            setup.extTextBase = pick(extBases);
            setup.hasPluDate = random.bounded(2);
            setup.hasHourDate = random.bounded(2);
            setup.hasTareIce = random.bounded(2);

            const int size = recordSize(setup);
            const int slot = int(random.bounded(quint32(recordsPerFrame(setup))));
            const int start = recordStart(slot, setup);
            const QString context = QStringLiteral("round %1, record size %2, slot %3").arg(round).arg(size).arg(slot);

            QByteArray frame(MLSFrames::frameSize, '\0');
            // A byte pattern that changes along the frame, so a stray write shows as a changed
            // byte.
            for (int i = 0; i < frame.size(); ++i)
                frame[i] = char(0x5A ^ (i * 37));
            const QByteArray frameBefore = frame;
            // Zero, one or two whole earlier blocks of extended text.
            const QByteArray extBefore = QByteArray(int(random.bounded(3)) * extBlockSize, char(0xEE));
            QByteArray extText = extBefore;

            const QStringList reported = writePLURecord(frame, start, plu, setup, extText);
            QVERIFY2(frame.size() == MLSFrames::frameSize, qPrintable(context));
            // The bytes before and after the record's span must be unchanged.
            QVERIFY2(frame.left(start) == frameBefore.left(start), qPrintable(context));
            QVERIFY2(frame.mid(start + size) == frameBefore.mid(start + size), qPrintable(context));

            QByteArray freshExt = extBefore;
            QStringList freshReported;
            // Building into a fresh array must give the bytes written into the frame, with the
            // same names and the same extended text. That proves old frame contents never leak
            // into a record.
            const QByteArray fresh = pluRecord(plu, setup, freshExt, &freshReported);
            QVERIFY2(fresh.size() == size, qPrintable(context));
            QVERIFY2(frame.mid(start, size) == fresh, qPrintable(context));
            QVERIFY2(freshReported == reported && freshExt == extText, qPrintable(context));

            // A block is appended only for long text on a 64-byte record whose encoded name passes
            // the name field and whose block number fits.
            const bool blockExpected = setup.longText && size == shortRecordSize
                                       && aclasNameBytes(plu.name, MTextEncoder()).size() > nameFieldSize
                                       && !reported.contains(QStringLiteral("extBlock"));
            // Earlier extended text is never changed, only appended to.
            QVERIFY2(extText.startsWith(extBefore), qPrintable(context));
            QVERIFY2(extText.size() == extBefore.size() + (blockExpected ? extBlockSize : 0), qPrintable(context));

            const auto fields = fieldBytes(setup);
            // Every reported name must be known, and where fieldBytes gives its span, those bytes
            // of the fresh record must be zero.
            for (const QString& field : reported) {
                QVERIFY2(known.contains(field), qPrintable(context + QStringLiteral(": ") + field));
                if (fields.contains(field)) {
                    const auto place = fields.value(field);
                    QVERIFY2(fresh.mid(place.first, place.second) == QByteArray(place.second, '\0'),
                             qPrintable(context + QStringLiteral(": ") + field));
                }
            }
        }
    }

    void recordTargets()
    {
        // A record-size array and an array too short for the record: the record is
        // written whole either way, and a negative start writes nothing.
        MAclasPLU plu;
        QByteArray extText;
        // A 10-byte target grows to hold the whole record written at 0.
        QByteArray target(10, char(0xEE));
        writePLURecord(target, 0, plu, options(), extText);
        QCOMPARE(target.toHex(' '), defaultRecord().toHex(' '));
        QByteArray untouched(5, char(0xEE));
        // A negative start writes nothing and names nothing.
        QCOMPARE(writePLURecord(untouched, -1, plu, options(), extText), QStringList());
        QCOMPARE(untouched, QByteArray(5, char(0xEE)));
        // Names past 246 bytes are cut before the block is built, so 300 and 246 letters give the
        // same block.
        QCOMPARE(extendedNameBlock(letters(300)), extendedNameBlock(letters(246)));
    }

    void messageLengthTotals_data()
    {
        QTest::addColumn<MLSMessage>("message");
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("fits");
        const QByteArray line125(125, 'm');
        MLSMessage long1002 = emptyMessage();
        for (int i = 0; i < 8; ++i)
            long1002[i] = line125;
        long1002[8] = "AB";
        long1002[9] = line125;
        MLSMessage long1001 = long1002;
        long1001[8] = "A";

        QTest::newRow("all empty") << emptyMessage() << 0 << true;
        QTest::newRow("no lines at all") << MLSMessage() << 0 << true;
        QTest::newRow("Contains nuts on line 1") << messageWith({{1, "Contains nuts"}}) << 13 << true;
        QTest::newRow("lines 8 to 15 up to the first non-empty one")
            << messageWith({{0, "A"}, {7, "BC"}, {9, "DEF"}, {10, "GHIJ"}, {15, "K"}}) << 6 << true;
        QTest::newRow("line 8 not empty: the rest not counted")
            << messageWith({{8, "AB"}, {9, "CDE"}}) << 2 << true;
        // The seventeenth line, index 16, is never counted.
        QTest::newRow("lines beyond 16 not counted")
            << (emptyMessage() << QByteArray("XYZ")) << 0 << true;
        QTest::newRow("1002 bytes") << long1002 << 1002 << false;
        QTest::newRow("1001 bytes") << long1001 << 1001 << true;
    }
    void messageLengthTotals()
    {
        QFETCH(MLSMessage, message);
        QFETCH(int, total);
        QFETCH(bool, fits);
        QCOMPARE(messageLengthTotal(message), total);
        // A message fits when total + 23 <= 1024, so the largest total is 1001, and
        // maxMessageLengthTotal must agree.
        QCOMPARE(total + 23 <= 1024, fits);
        QCOMPARE(total <= maxMessageLengthTotal, fits);
    }

    void newStructureMessages_data()
    {
        QTest::addColumn<MLSMessage>("message");
        QTest::addColumn<bool>("lfLineEnds");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("cut"); // bytes of a line left out, not only line ends
        // Pads the text with spaces to the 1017 bytes of the new structure's text.
        auto spaced = [](const QByteArray& aText) { return aText + QByteArray(1017 - aText.size(), ' '); };

        QTest::newRow("Contains nuts, CR LF")
            << messageWith({{1, "Contains nuts"}}) << false
            << spaced(QByteArray("\r\nContains nuts\r\n") + repeated("\r\n", 14)) << false;
        QTest::newRow("Contains nuts, LF")
            << messageWith({{1, "Contains nuts"}}) << true << spaced(QByteArray("\nContains nuts\n") + repeated("\n", 14))
            << false;
        QTest::newRow("all empty") << emptyMessage() << false << spaced(repeated("\r\n", 16)) << false;
        // A one-line message is sent as sixteen lines, the missing ones empty.
        QTest::newRow("missing lines are empty") << MLSMessage{"A"} << true << spaced(QByteArray("A\n") + repeated("\n", 15))
                                                 << false;
        MLSMessage full;
        for (int i = 0; i < messageLineCount; ++i)
            full << QByteArray(100, char('a' + i));
        QByteArray fullText;
        for (const QByteArray& line : full)
            fullText += line + "\r\n";
        // 16 lines of 102 bytes make 1632, cut at 1017 inside a line, so cut is true.
        QTest::newRow("cut at 1017 bytes") << full << false << fullText.left(1017) << true;
        // Three empty lines take 6 bytes, leaving 1011 for the long line.
        QTest::newRow("a 2000-byte line") << messageWith({{3, QByteArray(2000, 'x')}}) << false
                                          << QByteArray("\r\n\r\n\r\n") + QByteArray(1011, 'x') << true;
        // 1015 + 2 = 1017: the later line ends are dropped but no line byte is, so cut stays
        // false.
        QTest::newRow("only line ends cut") << messageWith({{0, QByteArray(1015, 'x')}}) << false
                                            << QByteArray(1015, 'x') + "\r\n" << false;
        // 1018 bytes lose their last byte, so cut is true.
        QTest::newRow("last byte of a line cut") << messageWith({{0, QByteArray(1018, 'x')}}) << false
                                                 << QByteArray(1017, 'x') << true;
    }
    void newStructureMessages()
    {
        QFETCH(MLSMessage, message);
        QFETCH(bool, lfLineEnds);
        QFETCH(QByteArray, text);
        QFETCH(bool, cut);
        QCOMPARE(text.size(), newMessageTextSize);
        const QByteArray built = newStructureMessage(message, lfLineEnds);
        QCOMPARE(built.size(), newMessageSize);
        // A fixed 7-byte header precedes the text.
        QCOMPARE(built.toHex(' '), (QByteArray::fromHex("00 04 07 00000000") + text).toHex(' '));
        QCOMPARE(newStructureMessageCut(message, lfLineEnds), cut);
    }

    void newMessageChunkParameters()
    {
        // The chunk index goes in the top two bits and the value in the low 14: 5 with index 1 is
        // 0x4005, and 16383 with 3 fills all 16 bits. A value past 14 bits, a negative value, or
        // an index outside 0 to 3 gives -1.
        QCOMPARE(newMessageChunkParameter(5, 0), 5);
        QCOMPARE(newMessageChunkParameter(5, 1), 0x4005);
        QCOMPARE(newMessageChunkParameter(5, 2), 0x8005);
        QCOMPARE(newMessageChunkParameter(5, 3), 0xC005);
        QCOMPARE(newMessageChunkParameter(16383, 3), 0xFFFF);
        QCOMPARE(newMessageChunkParameter(16384, 0), -1);
        QCOMPARE(newMessageChunkParameter(-1, 0), -1);
        QCOMPARE(newMessageChunkParameter(0, 4), -1);
        QCOMPARE(newMessageChunkParameter(0, -1), -1);
    }

    void oldShortMessages_data()
    {
        QTest::addColumn<MLSMessage>("message");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("cut"); // bytes of a line left out, not only line ends
        const QByteArray line224(224, 'p');
        const QByteArray line230(230, 'q');
        QTest::newRow("two short lines")
            << messageWith({{0, "A"}, {1, "BC"}})
            << zeroPadded(QByteArray::fromHex("0A 0E 10 12 14 16 18") + "A\r\nBC\r\n" + repeated("\r\n", 14), 256)
            << false;
        QTest::newRow("all empty")
            << emptyMessage() << zeroPadded(QByteArray::fromHex("09 0B 0D 0F 11 13 15") + repeated("\r\n", 16), 256)
            << false;
        QTest::newRow("line 1 at offset 233, line 2 beyond")
            << messageWith({{0, line224}})
            << (QByteArray::fromHex("E9") + "000000" + line224 + repeated("\r\n", 16)).left(256) << false;
        // 7 + 230 + 9 × 2 + 1 = 256, so the payload ends on a CR. Only line ends are lost, so cut
        // stays false.
        QTest::newRow("cut at 256 bytes")
            << messageWith({{0, line230}}) << QByteArray("0000000") + line230 + repeated("\r\n", 9) + "\r" << false;
        // 7 + 249 = 256 holds the line to its last byte.
        QTest::newRow("a line to the last byte")
            << messageWith({{0, QByteArray(249, 'r')}}) << QByteArray("0000000") + QByteArray(249, 'r') << false;
        QTest::newRow("a line one byte beyond")
            << messageWith({{0, QByteArray(250, 'r')}}) << QByteArray("0000000") + QByteArray(249, 'r') << true;
        QTest::newRow("a later line beyond")
            << messageWith({{0, line230}, {12, "late"}})
            << QByteArray("0000000") + line230 + repeated("\r\n", 9) + "\r" << true;
        QTest::newRow("fewer lines than sixteen")
            << MLSMessage {"A", "BC"}
            << zeroPadded(QByteArray::fromHex("0A 0E 10 12 14 16 18") + "A\r\nBC\r\n" + repeated("\r\n", 14), 256)
            << false;
        MLSMessage seventeen = emptyMessage();
        seventeen[15] = "P";
        // A line past the sixteenth is ignored.
        seventeen.append("not sent");
        QTest::newRow("a seventeenth line")
            << seventeen << zeroPadded(QByteArray::fromHex("09 0B 0D 0F 11 13 15") + repeated("\r\n", 15) + "P\r\n", 256)
            << false;
    }
    void oldShortMessages()
    {
        QFETCH(MLSMessage, message);
        QFETCH(QByteArray, payload);
        QFETCH(bool, cut);
        QCOMPARE(payload.size(), oldMessagePayloadSize);
        QCOMPARE(oldShortMessagePayload(message).toHex(' '), payload.toHex(' '));
        QCOMPARE(oldShortMessageCut(message), cut);
    }

    void oldLongMessages_data()
    {
        QTest::addColumn<MLSMessage>("message");
        QTest::addColumn<int>("extTextBase");
        QTest::addColumn<QByteArray>("extBefore");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QStringList>("zeroed");
        const QByteArray earlier(extBlockSize, char(0xEE));

        QTest::newRow("two short lines, base 700, one block before")
            << messageWith({{0, "A"}, {1, "BC"}}) << 700 << earlier << QByteArray::fromHex("0000 0023 02BD")
            << zeroPadded(QByteArray::fromHex("0023 02BD"
                                              "0046 0001 0049 0002 004D 0000 004F 0000 0051 0000 0053 0000"
                                              "0055 0000 0057 0000 0059 0000 005B 0000 005D 0000 005F 0000"
                                              "0061 0000 0063 0000 0065 0000 0067 0000"
                                              "0000")
                              + "A\r\nBC\r\n" + repeated("\r\n", 14),
                          extBlockSize)
            << QStringList();

        // Lines 0 to 7 of 100 bytes: 800 counted, 70 + 832 bytes of entry in four blocks.
        MLSMessage eight = emptyMessage();
        QByteArray table;
        QByteArray text;
        for (int j = 0; j < messageLineCount; ++j) {
            const int length = j < 8 ? 100 : 0;
            if (j < 8)
                eight[j] = QByteArray(100, char('a' + j));
            const int offset = 70 + (j < 8 ? j * 102 : 8 * 102 + (j - 8) * 2);
            table += char(offset >> 8);
            table += char(offset & 0xFF);
            table += char(0);
            table += char(length);
            text += eight.at(j) + "\r\n";
        }
        // Length 8 × 102 + 8 × 2 = 832 (0340), and 70 + 832 = 902 bytes are padded to four whole
        // blocks.
        QTest::newRow("800 bytes over four blocks")
            << eight << 0 << QByteArray() << QByteArray::fromHex("0000 0340 0000")
            << zeroPadded(QByteArray::fromHex("0340 0000") + table + QByteArray(2, '\0') + text, 4 * extBlockSize)
            << QStringList();

        // 65535 plus one earlier block is 65536. The block number is written as zeros and
        // "blockNumber" is named, yet the entry is still appended.
        QTest::newRow("block number beyond 16 bits")
            << messageWith({{0, "A"}}) << 65535 << earlier << QByteArray::fromHex("0000 0021 0000")
            << zeroPadded(QByteArray::fromHex("0021 0000 0046 0001 0049 0000 004B 0000 004D 0000 004F 0000"
                                              "0051 0000 0053 0000 0055 0000 0057 0000 0059 0000 005B 0000"
                                              "005D 0000 005F 0000 0061 0000 0063 0000 0065 0000 0000")
                              + "A\r\n" + repeated("\r\n", 15),
                          extBlockSize)
            << QStringList{QStringLiteral("blockNumber")};
    }
    void oldLongMessages()
    {
        QFETCH(MLSMessage, message);
        QFETCH(int, extTextBase);
        QFETCH(QByteArray, extBefore);
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, entry);
        QFETCH(QStringList, zeroed);
        QByteArray extText = extBefore;
        QStringList reported{QStringLiteral("not cleared")};
        // Returns the payload, while the entry itself is appended to extText.
        const QByteArray built = writeOldLongMessage(extText, message, extTextBase, &reported);
        QCOMPARE(built.toHex(' '), zeroPadded(payload, oldMessagePayloadSize).toHex(' '));
        QCOMPARE(extText.left(extBefore.size()), extBefore);
        QCOMPARE(extText.mid(extBefore.size()).toHex(' '), entry.toHex(' '));
        QCOMPARE(reported, zeroed);
    }

    // Lines no 16-bit field can describe: the fields are zeros, the entry still whole blocks.
    void oldLongMessageBeyondSixteenBits()
    {
        MLSMessage message = emptyMessage();
        // A 70000-byte line, whose length no 16-bit field can hold.
        message[0] = QByteArray(70000, 'w');
        QByteArray extText;
        QStringList reported;
        const QByteArray payload = writeOldLongMessage(extText, message, 0, &reported);
        // The length field and the line table are named, in this order.
        QCOMPARE(reported, (QStringList{QStringLiteral("length"), QStringLiteral("lineTable")}));
        // The total length does not fit 16 bits, so the whole payload is zeros.
        QCOMPARE(payload, QByteArray(oldMessagePayloadSize, '\0'));
        QCOMPARE(extText.size() % extBlockSize, 0);
        // Slot 0, at bytes 4 to 7, holds a length that does not fit, so it is zeros.
        QCOMPARE(extText.mid(4, 4), QByteArray::fromHex("0000 0000"));
        // Line 1 starts past 65535: its slot is zeros as well.
        QCOMPARE(extText.mid(8, 4), QByteArray::fromHex("0000 0000"));
    }
};

QTEST_APPLESS_MAIN(TestLSRecords)
#include "tst_lsrecords.moc"
