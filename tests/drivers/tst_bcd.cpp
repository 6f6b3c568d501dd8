// Packed BCD of the Aclas scales: decoding without digit checks, encoding that gives 0 or
// nothing for a value with too many digits.

#include "bcd.h"

#include <QtTest>

// Each row pairs an input with its exact result, so a failing row names the rule it breaks;
// encoders and decoders are checked on their own first and then against each other.
class TestBcd : public QObject
{
    Q_OBJECT
private slots:
    // One byte holds two decimal digits, high nibble first: 0x59 reads 5*10+9 = 59, and 0xFF reads
    // 15*10+15 = 165.
    void byteToInt_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("value");
        QTest::newRow("zero") << 0x00 << 0;
        QTest::newRow("59") << 0x59 << 59;
        QTest::newRow("99") << 0x99 << 99;
        // Nibbles above 9 are not refused: each adds its own value.
        QTest::newRow("AB") << 0xAB << 111;
        QTest::newRow("FF") << 0xFF << 165;
    }
    void byteToInt()
    {
        QFETCH(int, byte);
        QFETCH(int, value);
        QCOMPARE(int(bcdByteToInt(quint8(byte))), value);
    }

    // Bytes are read high first, each adding two digits: 0A then 0F gives 10*100+15 = 1015, and no
    // bytes at all give 0.
    void bytesToInt_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("value");
        QTest::newRow("empty") << QByteArray() << qint64(0);
        QTest::newRow("one byte") << QByteArray::fromHex("25") << qint64(25);
        QTest::newRow("leading zero bytes") << QByteArray::fromHex("00002670") << qint64(2670);
        QTest::newRow("date") << QByteArray::fromHex("20250131") << qint64(20250131);
        // Eight bytes hold sixteen digits, the widest row here, and the result still fits a
        // qint64.
        QTest::newRow("sixteen digits") << QByteArray::fromHex("9999999999999999") << Q_INT64_C(9999999999999999);
        QTest::newRow("bad nibbles carry") << QByteArray::fromHex("0A0F") << qint64(10 * 100 + 15);
    }
    void bytesToInt()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, value);
        QCOMPARE(bcdBytesToInt(bytes), value);
    }

    // A word is read as two bytes, high first: 0xFFFF gives 165*100+165 = 16665.
    void wordToInt_data()
    {
        QTest::addColumn<int>("word");
        QTest::addColumn<int>("value");
        QTest::newRow("zero") << 0x0000 << 0;
        QTest::newRow("year") << 0x2019 << 2019;
        QTest::newRow("9999") << 0x9999 << 9999;
        QTest::newRow("FFFF") << 0xFFFF << 16665;
    }
    void wordToInt()
    {
        QFETCH(int, word);
        QFETCH(int, value);
        QCOMPARE(int(bcdWordToInt(quint16(word))), value);
    }

    // Values of 100 and above do not fit two digits and encode to 0x00, not to their low digits.
    void intToByte_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("byte");
        QTest::newRow("0") << 0 << 0x00;
        QTest::newRow("7") << 7 << 0x07;
        QTest::newRow("10") << 10 << 0x10;
        QTest::newRow("99") << 99 << 0x99;
        QTest::newRow("100 has three digits") << 100 << 0x00;
        QTest::newRow("255") << 255 << 0x00;
    }
    void intToByte()
    {
        QFETCH(int, value);
        QFETCH(int, byte);
        QCOMPARE(int(intToBcdByte(quint8(value))), byte);
    }

    // count is the number of bytes wanted. A value wider than count bytes keeps only its low
    // digits (20481 in two bytes gives 0481), but a value over sixteen digits, or a count of 0, -1
    // or 9, gives an empty array; quint64(-1) has twenty digits and is refused the same way.
    void intToBytes_data()
    {
        QTest::addColumn<quint64>("value");
        QTest::addColumn<int>("count");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("20481 in 2") << quint64(20481) << 2 << QByteArray::fromHex("0481");
        QTest::newRow("5 in 3") << quint64(5) << 3 << QByteArray::fromHex("000005");
        QTest::newRow("0 in 4") << quint64(0) << 4 << QByteArray::fromHex("00000000");
        QTest::newRow("high digit dropped") << quint64(246813579) << 4 << QByteArray::fromHex("46813579");
        QTest::newRow("largest") << Q_UINT64_C(9999999999999999) << 8 << QByteArray::fromHex("9999999999999999");
        QTest::newRow("seventeen digits") << Q_UINT64_C(10000000000000000) << 8 << QByteArray();
        QTest::newRow("negative as unsigned") << quint64(qint64(-1)) << 4 << QByteArray();
        QTest::newRow("nine bytes") << quint64(1) << 9 << QByteArray();
        QTest::newRow("no bytes") << quint64(1) << 0 << QByteArray();
        QTest::newRow("negative count") << quint64(1) << -1 << QByteArray();
        QTest::newRow("one byte") << quint64(1234) << 1 << QByteArray::fromHex("34");
    }
    void intToBytes()
    {
        QFETCH(quint64, value);
        QFETCH(int, count);
        QFETCH(QByteArray, bytes);
        // Hex strings are compared so that a failure prints the bytes readably.
        QCOMPARE(intToBcd(value, count).toHex(), bytes.toHex());

        // In place: the same bytes and nothing beside them, or nothing at all.
        QByteArray target(12, char(0xEE));
        // Writing starts two bytes into a buffer of 0xEE markers, and writeBcd must report success
        // exactly when intToBcd gives bytes.
        QCOMPARE(writeBcd(target.data() + 2, value, count), !bytes.isEmpty());
        QByteArray expected(12, char(0xEE));
        // With an empty expectation replace inserts nothing, so a refused value must leave all
        // twelve markers untouched, and a written one may change only its count bytes from offset
        // 2.
        expected.replace(2, bytes.size(), bytes);
        QCOMPARE(target.toHex(), expected.toHex());
    }

    // Four digits at most; 10000 encodes to 0x0000, as the byte encoder does for 100.
    void intToWord_data()
    {
        QTest::addColumn<quint32>("value");
        QTest::addColumn<int>("word");
        QTest::newRow("0") << quint32(0) << 0x0000;
        QTest::newRow("year") << quint32(2025) << 0x2025;
        QTest::newRow("leading zero") << quint32(305) << 0x0305;
        QTest::newRow("9999") << quint32(9999) << 0x9999;
        QTest::newRow("10000") << quint32(10000) << 0x0000;
    }
    void intToWord()
    {
        QFETCH(quint32, value);
        QFETCH(int, word);
        QCOMPARE(int(intToBcdWord(value)), word);
    }

    // Every value the encoders can hold decodes back to itself.
    void roundTrips()
    {
        // Byte and word ranges are walked in full; the eight-byte form is tried on four values,
        // both ends among them.
        for (int v = 0; v < 100; ++v)
            QCOMPARE(int(bcdByteToInt(intToBcdByte(quint8(v)))), v);
        for (quint32 v = 0; v < 10000; ++v)
            QCOMPARE(quint32(bcdWordToInt(intToBcdWord(v))), v);
        for (quint64 v : {Q_UINT64_C(0), Q_UINT64_C(1), Q_UINT64_C(1234567890123456), Q_UINT64_C(9999999999999999)})
            QCOMPARE(quint64(bcdBytesToInt(intToBcd(v, 8))), v);
    }
};

// QTEST_APPLESS_MAIN runs the slots without creating any application object, which these
// conversion calls do not need.
QTEST_APPLESS_MAIN(TestBcd)
#include "tst_bcd.moc"
