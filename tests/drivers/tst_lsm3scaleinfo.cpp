// The LS215 M3 information answer, decoded field by field, and answers that end early.

#include "lsm3scaleinfo.h"

#include <QtTest>

namespace {

// An information answer laid out as the scale sends it: the 13-byte header, the request's
// data echoed and a zero byte, then the fields at 20 (serial), 36 (version), 38, 39 (address)
// and 47, and two CRC bytes. The header sum and CRC are the answer check's business, not the
// decoder's, and are left zero.
QByteArray answer(const QByteArray& aSerialField, const QByteArray& aVersion, char aTraced, const QByteArray& aAddress)
{
    // The header and the echoed request take 13 + 7 = 20 bytes, so the serial field starts at
    // offset 20.
    QByteArray bytes = QByteArray::fromHex("aa000000007103000000002600" "0f41434c415300");
    // leftJustified with truncation gives exactly 16 bytes: a shorter serial is padded with zeros
    // and a longer one is cut.
    bytes += aSerialField.leftJustified(16, '\0', true);
    bytes += aVersion;
    bytes += aTraced;
    bytes += aAddress;
    // The eight bytes fill offsets 43 to 50, holding the field at 47, and the last two stand for
    // the CRC: 20 + 16 + 2 + 1 + 4 + 8 + 2 = 53.
    bytes += QByteArray::fromHex("0000000001020304" "0000");
    return bytes;
}

// The serial has two spaces between its first two words, which the decoder must collapse.
const QByteArray fullAnswer = answer("LS215  M3 12345", QByteArray::fromHex("1005"), 'M', QByteArray::fromHex("c0a8000a"));

} // namespace

class TestLSM3ScaleInfo : public QObject
{
    Q_OBJECT
private slots:
    void layout()
    {
        // Checks the helper's offsets before the decoding rows rely on them.
        QCOMPARE(fullAnswer.size(), 53);
        QCOMPARE(fullAnswer.mid(20, 3), QByteArray("LS2"));
        QCOMPARE(fullAnswer.mid(36, 2), QByteArray::fromHex("1005"));
        QCOMPARE(fullAnswer.mid(39, 4), QByteArray::fromHex("c0a8000a"));
    }

    void fields_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("serialNumber");
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("versionBcd");
        QTest::addColumn<QString>("versionText");
        QTest::addColumn<bool>("versionValid");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("traced");
        QTest::addColumn<QString>("address");

        // Version bytes 10 05 read as the number 1005: the digit above the last three gives major
        // 1, and the last three give minor 5.
        QTest::newRow("whole answer: inner spaces made one, version 1.5")
            << fullAnswer << "LS215 M3 12345" << "LS215" << 1005 << "1.5" << true << 1 << 5 << int('M')
            << "192.168.0.10";
        // A zero version is not valid and gives empty text.
        QTest::newRow("no version")
            << answer("LS215", QByteArray::fromHex("0000"), 'M', QByteArray::fromHex("7f000002")) << "LS215" << "LS215"
            << 0 << "" << false << 0 << 0 << int('M') << "127.0.0.2";
        // The serial is trimmed and read up to the zero byte, giving "AB". The model takes the
        // first five bytes up to the zero without trimming, giving "  AB".
        QTest::newRow("version 2.17, leading and trailing spaces, model stops at zero")
            << answer(QByteArray("  AB\0CDEF  ", 11), QByteArray::fromHex("2017"), '\0', QByteArray::fromHex("0a000001")) << "AB"
            << "  AB" << 2017 << "2.17" << true << 2 << 17 << 0 << "10.0.0.1";
        // A serial that fills all 16 bytes, with no zero byte, is read whole.
        QTest::newRow("serial field filled to its last byte, no zero")
            << answer("LS215M3-ABCDEFGH", QByteArray::fromHex("0001"), 'x', QByteArray::fromHex("01020304"))
            << "LS215M3-ABCDEFGH" << "LS215" << 1 << "0.1" << true << 0 << 1 << int('x') << "1.2.3.4";
        // The model takes five bytes. Four of them are two Cyrillic letters in UTF-8, and the
        // fifth is the first byte of the third letter, which decodes as U+FFFD.
        QTest::newRow("UTF-8 serial")
            << answer(QString::fromUtf8("Весы 1").toUtf8(), QByteArray::fromHex("0999"), 'M', QByteArray::fromHex("7f000001"))
            << QString::fromUtf8("Весы 1") << QString::fromUtf8("Ве") + QChar(0xFFFD) << 999 << "0.999" << true << 0
            << 999 << int('M') << "127.0.0.1";

        // Bytes beyond the end read as 0, texts beyond it as empty.
        QTest::newRow("empty") << QByteArray() << "" << "" << 0 << "" << false << 0 << 0 << 0 << "0.0.0.0";
        QTest::newRow("header only") << fullAnswer.left(13) << "" << "" << 0 << "" << false << 0 << 0 << 0
                                     << "0.0.0.0";
        QTest::newRow("ends inside the serial") << fullAnswer.left(23) << "LS2" << "LS2" << 0 << "" << false << 0
                                                << 0 << 0 << "0.0.0.0";
        // Only the first version byte, 10, is present. The missing one reads as 0, giving 1000 and
        // "1.0", and the traced byte is missing too.
        QTest::newRow("ends inside the version") << fullAnswer.left(37) << "LS215 M3 12345" << "LS215" << 1000
                                                 << "1.0" << true << 1 << 0 << 0 << "0.0.0.0";
        // Two address bytes are present and the other two read as 0, while the traced byte at 38
        // is still there.
        QTest::newRow("ends inside the address") << fullAnswer.left(41) << "LS215 M3 12345" << "LS215" << 1005
                                                 << "1.5" << true << 1 << 5 << int('M') << "192.168.0.0";
    }
    void fields()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, serialNumber);
        QFETCH(QString, model);
        QFETCH(int, versionBcd);
        QFETCH(QString, versionText);
        QFETCH(bool, versionValid);
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(int, traced);
        QFETCH(QString, address);

        const MLSM3ScaleInfo info = decodeScaleInfo(bytes);
        QCOMPARE(info.serialNumber, serialNumber);
        QCOMPARE(info.model, model);
        QCOMPARE(info.versionBcd, versionBcd);
        QCOMPARE(info.versionText, versionText);
        QCOMPARE(info.firmwareVersion.valid, versionValid);
        QCOMPARE(info.firmwareVersion.major, major);
        QCOMPARE(info.firmwareVersion.minor, minor);
        // No row sets a version type, so the decoder must leave it 0.
        QCOMPARE(info.firmwareVersion.type, 0);
        QCOMPARE(int(info.tracedByte), traced);
        QCOMPARE(info.reportedAddress, QHostAddress(address));
    }

    void versionShownAsTheSystemShowsIt()
    {
        // toString pads the minor part to three digits, giving "1.005", while versionText drops
        // those zeros and gives "1.5".
        QCOMPARE(decodeScaleInfo(fullAnswer).firmwareVersion.toString(), QStringLiteral("1.005"));
    }
};

QTEST_APPLESS_MAIN(TestLSM3ScaleInfo)
#include "tst_lsm3scaleinfo.moc"
