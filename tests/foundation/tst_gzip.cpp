// Gzip compression checked against python3's gzip and zlib modules and gzip(1).
#include "childprocess.h"
#include "gzcompressor.h"

#include <QtTest>

class TestGzip : public QObject
{
    Q_OBJECT
private slots:
    void emptyInputGivesEmptyOutput();
    void checkValueTrailer();
    void roundTrip_data();
    void roundTrip();
    void storedAtLevelZero();

private:
    static QByteArray run(const QString& aProgram, const QStringList& aArguments, const QByteArray& aInput,
                          bool& aOk);
};

namespace {

// Text-like bytes that compress, followed by bytes that do not.
QByteArray sample(int aSize)
{
    QByteArray data;
    data.reserve(aSize);
    quint32 state = 2463534242u;
    while (data.size() < aSize) {
        if (data.size() < aSize / 2) {
            data += QByteArray::number(data.size()) + " Яблоки;1-10;PLU\n";
        } else {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            data += char(state & 0xFF);
        }
    }
    data.truncate(aSize);
    return data;
}

} // namespace

QByteArray TestGzip::run(const QString& aProgram, const QStringList& aArguments, const QByteArray& aInput,
                         bool& aOk)
{
    K7Test::ChildOptions options;
    options.input = aInput;
    const K7Test::ChildResult child = K7Test::runChild(QStringList { aProgram } + aArguments, options);
    aOk = child.succeeded();
    if (!aOk)
        qWarning("%s: %s", qPrintable(aProgram), child.standardError.constData());
    return child.standardOutput;
}

void TestGzip::emptyInputGivesEmptyOutput()
{
    QByteArray output = "left over";
    QVERIFY(MGZCompressor::gzipCompress(QByteArray(), output, 9));
    QVERIFY(output.isEmpty());
}

void TestGzip::checkValueTrailer()
{
    QByteArray output;
    QVERIFY(MGZCompressor::gzipCompress(QByteArray("123456789"), output, 9));
    // Header: magic, deflate, no flags, no time, "maximum compression", Unix.
    QCOMPARE(output.left(10).toHex(), QByteArray("1f8b0800000000000203"));
    // Trailer: the CRC-32 check value 0xCBF43926 and the size 9, both little-endian.
    QCOMPARE(output.right(8).toHex(), QByteArray("2639f4cb09000000"));
}

void TestGzip::roundTrip_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("zlibLevel"); // the level the output must match

    QTest::newRow("1 byte, 9") << 1 << 9 << 9;
    QTest::newRow("32768, 9") << 32768 << 9 << 9;
    QTest::newRow("32769, 9") << 32769 << 9 << 9;
    QTest::newRow("100 KB, 9") << 100000 << 9 << 9;
    QTest::newRow("100 KB, 1") << 100000 << 1 << 1;
    QTest::newRow("100 KB, 6") << 100000 << 6 << 6;
    QTest::newRow("100 KB, 12 is 9") << 100000 << 12 << 9;
    QTest::newRow("100 KB, -5 is default") << 100000 << -5 << -1;
    QTest::newRow("100 KB, 0 stored") << 100000 << 0 << 0;
    QTest::newRow("32769, 0 stored") << 32769 << 0 << 0;
    QTest::newRow("1 byte, 0 stored") << 1 << 0 << 0;
    QTest::newRow("300 KB, 9") << 300000 << 9 << 9;
}

void TestGzip::roundTrip()
{
    QFETCH(int, size);
    QFETCH(int, level);
    QFETCH(int, zlibLevel);
    const QByteArray input = sample(size);
    QByteArray output;
    QVERIFY(MGZCompressor::gzipCompress(input, output, level));
    QVERIFY(!output.isEmpty());

    bool ok = false;
    const QByteArray back = run(QStringLiteral("python3"),
        { QStringLiteral("-c"),
          QStringLiteral("import gzip, sys; sys.stdout.buffer.write(gzip.decompress(sys.stdin.buffer.read()))") },
        output, ok);
    QVERIFY(ok);
    QVERIFY(back == input);

    run(QStringLiteral("gzip"), { QStringLiteral("-t") }, output, ok);
    QVERIFY2(ok, "gzip -t refused the stream");

    // The same zlib driven with the expected level, window 31 and memory level 8, fed in
    // 32 KiB chunks, gives the same bytes: the level was clamped as it should be.
    const QString reference = QStringLiteral(
        "import sys, zlib\n"
        "data = sys.stdin.buffer.read()\n"
        "c = zlib.compressobj(%1, zlib.DEFLATED, 31, 8, zlib.Z_DEFAULT_STRATEGY)\n"
        "out = b''.join(c.compress(data[i:i + 32768]) for i in range(0, len(data), 32768)) + c.flush()\n"
        "sys.stdout.buffer.write(out)\n").arg(zlibLevel);
    const QByteArray expected = run(QStringLiteral("python3"), { QStringLiteral("-c"), reference }, input, ok);
    QVERIFY(ok);
    QVERIFY(output == expected);
}

void TestGzip::storedAtLevelZero()
{
    const QByteArray input = sample(1000);
    QByteArray output;
    QVERIFY(MGZCompressor::gzipCompress(input, output, 0));
    // The first deflate block after the 10-byte header is a stored one (BTYPE 00), and
    // the whole input is there unchanged behind its 5-byte block header.
    QCOMPARE((quint8(output.at(10)) >> 1) & 3, 0);
    QCOMPARE(output.mid(15, input.size()), input);
}

QTEST_GUILESS_MAIN(TestGzip)
#include "tst_gzip.moc"
