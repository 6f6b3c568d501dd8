// The LS215 M3 datagram: CRC, header sum, the request bytes and the check of an answer.
// Golden frames whose CRCs were computed with python3's binascii.crc_hqx (CRC-16/XMODEM).

#include "lsm3packets.h"

#include <QtTest>

using namespace MLSM3Packets;

// Registers the verdict enum with Qt's meta-type system, so that answers_data can declare it as a
// column and answers can read it back with QFETCH.
Q_DECLARE_METATYPE(MLSM3Packets::MAnswerVerdict)

namespace {
// An acknowledgement as the scale sends it, and an information answer with eight data bytes.
const char ackHex[] = "aa00000000800e0000000000380000";
// Twenty-three bytes: a 13-byte header whose length field says 8, then 8 data bytes and 2 CRC
// bytes. Several answer rows and both cut tests start from this frame.
const char infoEchoHex[] = "aa0000000071030000000008264c5332313500000047ad";
} // namespace

// Data-driven Qt tests of the packet helpers. Each *_data slot builds rows and the slot of the
// same name without the suffix runs once per row, so a new case only needs another newRow line.
class TestLSM3Packets : public QObject
{
    Q_OBJECT
private slots:
    void crc_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("crc");
        // The standard check value for CRC-16/XMODEM: polynomial 0x1021, initial value 0, no
        // reflection and no final XOR.
        QTest::newRow("check value") << QByteArray("123456789") << 0x31C3;
        // With an initial value of 0 and nothing to fold in, the register stays 0. An empty
        // request therefore carries the CRC bytes 00 00.
        QTest::newRow("empty") << QByteArray() << 0x0000;
        // With initial value 0, the CRC of one byte b equals table entry b. This row and the next
        // therefore agree with crcTableEntries.
        QTest::newRow("0x01") << QByteArray::fromHex("01") << 0x1021;
        QTest::newRow("0xFF") << QByteArray::fromHex("FF") << 0x1EF0;
        // The same B7 DD appears as the last two bytes of the information request frame in
        // requests_data. This shows the CRC covers only the data bytes and not the header.
        QTest::newRow("information request data") << scaleInfoRequestData() << 0xB7DD;
        // Lengths around the eight bytes the CRC takes a step, up to the note record's;
        // the values are Python's binascii.crc_hqx(data, 0).
        const auto pattern = [](int aSize) {
            // Byte i is (i * 37 + 11) & 0xFF. For example, i = 0 gives 0x0B and i = 7 gives 270 &
            // 0xFF = 0x0E, so the bytes vary across the whole buffer.
            QByteArray bytes(aSize, '\0');
            for (int i = 0; i < aSize; ++i)
                bytes[i] = char((i * 37 + 11) & 0xFF);
            return bytes;
        };
        QTest::newRow("16 bytes") << pattern(16) << 0x899F;
        QTest::newRow("17 bytes") << pattern(17) << 0x743F;
        QTest::newRow("512 bytes") << pattern(512) << 0xD594;
        QTest::newRow("1024 bytes") << pattern(1024) << 0x5D7F;
        QTest::newRow("1031 bytes") << pattern(1031) << 0x1A85;
        // 9 * 57 = 513 bytes, a length that is not a multiple of any small power of two.
        QTest::newRow("check value 57 times") << QByteArray("123456789").repeated(57) << 0x71C1;
    }
    void crc()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, crc);
        // The CRC is narrowed to int so that it compares with the plain int column.
        QCOMPARE(int(crc16Xmodem(bytes)), crc);
    }

    void crcTableEntries()
    {
        // Entry 1 is the polynomial itself, since one step of shifting the 0x01 byte out of the
        // top of a 16-bit register XORs in 0x1021.
        QCOMPARE(int(crcTable().at(0x00)), 0x0000);
        QCOMPARE(int(crcTable().at(0x01)), 0x1021);
        QCOMPARE(int(crcTable().at(0xFF)), 0x1EF0);
    }

    void headerSums_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<int>("sum");
        // The sum covers the first 12 bytes and keeps 8 bits: 0xAA + 0x71 + 0x03 + 0x06 = 0x124,
        // which gives 0x24.
        QTest::newRow("information request") << QByteArray::fromHex("aa0000000071030000000006") << 0x24;
        QTest::newRow("status request") << QByteArray::fromHex("aa0000000060330000000000") << 0x3D;
        QTest::newRow("acknowledgement") << QByteArray::fromHex(ackHex) << 0x38;
        // Twelve bytes of 0xFF sum to 12 * 0xFF = 0xBF4, and only the low byte 0xF4 is kept.
        QTest::newRow("wraps modulo 256") << QByteArray::fromHex("ffffffffffffffffffffffff") << 0xF4;
        // Header bytes that are missing count as zero, so a 3-byte input sums to 0xAA. The
        // function does not fail on it.
        QTest::newRow("short packet: absent bytes") << QByteArray::fromHex("aa0000") << 0xAA;
    }
    void headerSums()
    {
        QFETCH(QByteArray, packet);
        QFETCH(int, sum);
        QCOMPARE(int(headerSum(packet)), sum);
    }

    void requests_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("subCommand");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("extra");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("packet");
        // Frame layout: start byte AA, four zero bytes, command, sub-command, 2-byte index, extra,
        // 2-byte data length, header sum, the data, then the CRC of the data.
        QTest::newRow("scale information")
            << int(cmdScaleInfo) << int(subScaleInfo) << 0 << 0 << scaleInfoRequestData()
            << QByteArray::fromHex("AA 00 00 00 00 71 03 00 00 00 00 06 24 0F 41 43 4C 41 53 B7 DD");
        // With no data the frame is the 15-byte envelope: 13 header bytes and a zero CRC. Its sum
        // is 0xAA + 0x60 + 0x33 = 0x13D, which gives 0x3D.
        QTest::newRow("status") << int(cmdStatus) << int(subStatus) << 0 << 0 << QByteArray()
                                << QByteArray::fromHex("AA 00 00 00 00 60 33 00 00 00 00 00 3D 00 00");
        QTest::newRow("erase note 3") << int(cmdWrite) << int(subEraseNote3) << 0 << 0 << QByteArray()
                                      << QByteArray::fromHex("aa00000000985d00000000009f0000");
        // Label 0 goes out with extra 0xFF (its number less one, in 8 bits).
        QTest::newRow("label chunk 1 of label 0")
            << int(cmdWrite) << int(subLabelFormat) << 1 << -1 << QByteArray::fromHex("010203")
            << QByteArray::fromHex("aa00000000981e0001ff0003630102036131");
        // 0x12345 goes out as index 23 45 and 0x1FF as extra FF. The sum uses those truncated
        // bytes: 0xAA + 0x98 + 0x2E + 0x23 + 0x45 + 0xFF = 0x2D7, which gives 0xD7.
        QTest::newRow("index and extra keep their low bits")
            << int(cmdWrite) << int(subWritePLU) << 0x12345 << 0x1FF << QByteArray()
            << QByteArray::fromHex("aa00000000982e2345ff0000d70000");
    }
    void requests()
    {
        QFETCH(int, command);
        QFETCH(int, subCommand);
        QFETCH(int, index);
        QFETCH(int, extra);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, packet);
        // Both sides are compared as spaced hex strings, so a failure prints which byte differs.
        QCOMPARE(buildRequest(quint8(command), quint8(subCommand), index, extra, data).toHex(' '), packet.toHex(' '));
    }

    // The driver writes every packet into one buffer: only the first N + 15 bytes are sent,
    // and an older, longer packet must not leak into them.
    void requestIntoReusedBuffer()
    {
        // 0xEE filler makes any byte the writer did not touch easy to spot.
        QByteArray buffer(1280, char(0xEE));
        QCOMPARE(writeRequest(buffer, cmdScaleInfo, subScaleInfo, 0, 0, scaleInfoRequestData()), 21);
        // The return value is the frame length, 15 here. The buffer keeps its 1280 bytes, so
        // callers must send only the returned count.
        QCOMPARE(writeRequest(buffer, cmdStatus, subStatus, 0, 0), 15);
        QCOMPARE(buffer.size(), 1280);
        QCOMPARE(buffer.left(15).toHex(' '), QByteArray("aa 00 00 00 00 60 33 00 00 00 00 00 3d 00 00"));

        QByteArray small;
        const QByteArray record(1024, 'x');
        // A buffer that is too small is grown to exactly 1024 + 15 bytes. The record starts at
        // offset 13, straight after the header.
        QCOMPARE(writeRequest(small, cmdWrite, subWriteNote1, 3, 0, record), 1039);
        QCOMPARE(small.size(), 1039);
        QCOMPARE(small.mid(13, 1024), record);
    }

    void requestTooLong()
    {
        QByteArray buffer(16, char(0xEE));
        const QByteArray data(maxDataSize + 1, 'x');
        // One byte over maxDataSize is rejected with -1 before anything is written, so the buffer
        // keeps all of its 0xEE bytes.
        QCOMPARE(writeRequest(buffer, cmdWrite, subLabelMap, 0, 0, data), -1);
        QCOMPARE(buffer, QByteArray(16, char(0xEE)));
        // buildRequest reports the same rejection as a null QByteArray, while exactly maxDataSize
        // bytes is still allowed.
        QVERIFY(buildRequest(cmdWrite, subLabelMap, 0, 0, data).isNull());
        QCOMPARE(buildRequest(cmdWrite, subLabelMap, 0, 0, data.left(maxDataSize)).size(), maxDataSize + envelopeSize);
    }

    void answers_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("subCommand");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<MAnswerVerdict>("verdict");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("refusalNumber");
        const QByteArray ack = QByteArray::fromHex(ackHex);
        const QByteArray ack13 = ack.left(13);
        const QByteArray infoEcho = QByteArray::fromHex(infoEchoHex);
        const QByteArray infoData = QByteArray::fromHex("4c53323135000000");
        const int write = cmdWrite;
        const int plu = subWritePLU;
        const int info = cmdScaleInfo;
        const int infoSub = subScaleInfo;

        // An acknowledgement with zero data length is accepted at 13, 14 or 15 bytes. The CRC
        // bytes may be missing, but a 16th byte is too many.
        QTest::newRow("acknowledgement, 13 bytes") << write << plu << ack13 << MAnswerVerdict::Acknowledged << QByteArray() << -1;
        QTest::newRow("acknowledgement, 15 bytes") << write << plu << ack << MAnswerVerdict::Acknowledged << QByteArray() << -1;
        QTest::newRow("acknowledgement, 14 bytes") << write << plu << ack.left(14) << MAnswerVerdict::Acknowledged << QByteArray() << -1;
        QTest::newRow("acknowledgement, 16 bytes")
            << write << plu << ack13 + QByteArray::fromHex("123456") << MAnswerVerdict::LongerThanHeader << QByteArray() << -1;
        QTest::newRow("12 bytes") << write << plu << ack.left(12) << MAnswerVerdict::TooShort << QByteArray() << -1;
        QTest::newRow("empty") << write << plu << QByteArray() << MAnswerVerdict::TooShort << QByteArray() << -1;
        // An acknowledgement that answers an information or status request is rejected as the
        // wrong echo. Those requests expect their own command and sub-command back.
        QTest::newRow("acknowledgement to the information request")
            << info << infoSub << ack << MAnswerVerdict::WrongEcho << QByteArray() << -1;
        QTest::newRow("acknowledgement to the status request")
            << int(cmdStatus) << int(subStatus) << ack << MAnswerVerdict::WrongEcho << QByteArray() << -1;
        QTest::newRow("status echo")
            << int(cmdStatus) << int(subStatus) << QByteArray::fromHex("aa00000000603300000000003d0000")
            << MAnswerVerdict::Accepted << QByteArray() << -1;
        // The data length of 4 raises the sum to 0x41: 0xAA + 0x60 + 0x33 + 0x04 = 0x141. The four
        // data bytes are then returned.
        QTest::newRow("status echo with data")
            << int(cmdStatus) << int(subStatus) << QByteArray::fromHex("aa000000006033000000000441010203040d03")
            << MAnswerVerdict::Accepted << QByteArray::fromHex("01020304") << -1;
        QTest::newRow("status echo to a write")
            << write << plu << QByteArray::fromHex("aa00000000603300000000003d0000") << MAnswerVerdict::WrongEcho
            << QByteArray() << -1;
        QTest::newRow("information echo") << info << infoSub << infoEcho << MAnswerVerdict::Accepted << infoData << -1;
        // Only the sub-command differs. The data is still returned with the WrongEcho verdict,
        // because the frame itself passes every other check.
        QTest::newRow("information echo, other sub-command")
            << info << infoSub << QByteArray::fromHex("aa0000000071040000000008274c5332313500000047ad")
            << MAnswerVerdict::WrongEcho << infoData << -1;
        // The sum byte here does match its own header (0xAB + 0x80 + 0x0E = 0x139), so only the
        // start byte is wrong.
        QTest::newRow("bad start byte")
            << write << plu << QByteArray::fromHex("ab00000000800e0000000000390000") << MAnswerVerdict::BadStartByte
            << QByteArray() << -1;
        QTest::newRow("header sum off by one")
            << write << plu << QByteArray::fromHex("aa00000000800e0000000000390000") << MAnswerVerdict::BadHeaderSum
            << QByteArray() << -1;
        QTest::newRow("bad CRC")
            << info << infoSub << QByteArray::fromHex("aa0000000071030000000008264c5332313500000047ac")
            << MAnswerVerdict::BadCrc << QByteArray() << -1;
        QTest::newRow("data changed under its CRC")
            << info << infoSub << QByteArray::fromHex("aa0000000071030000000008264c7332313500000047ad")
            << MAnswerVerdict::BadCrc << QByteArray() << -1;
        QTest::newRow("shorter than its header says")
            << info << infoSub << QByteArray::fromHex("aa0000000071030000000008260102030405")
            << MAnswerVerdict::ShorterThanHeader << QByteArray() << -1;
        QTest::newRow("one CRC byte missing")
            << info << infoSub << infoEcho.left(infoEcho.size() - 1) << MAnswerVerdict::ShorterThanHeader << QByteArray() << -1;
        // The length field of FF FF announces far more than the 13 bytes present. It is reported
        // as short rather than read past the end.
        QTest::newRow("largest length, no data")
            << info << infoSub << QByteArray::fromHex("aa000000007103000000ffff1c") << MAnswerVerdict::ShorterThanHeader
            << QByteArray() << -1;
        QTest::newRow("one byte after the CRC")
            << info << infoSub << infoEcho + '\0' << MAnswerVerdict::LongerThanHeader << QByteArray() << -1;
        // A refusal is the 0x80/0x0D answer with a 4-byte body, and its number is taken from that
        // body. The same frame is accepted as a refusal after a write and after the information
        // request.
        QTest::newRow("refusal of a write")
            << write << plu << QByteArray::fromHex("aa00000000800d00000000043b0045000786ba") << MAnswerVerdict::Refused
            << QByteArray::fromHex("00450007") << 7;
        QTest::newRow("refusal of the information request")
            << info << infoSub << QByteArray::fromHex("aa00000000800d00000000043b0045000786ba") << MAnswerVerdict::Refused
            << QByteArray::fromHex("00450007") << 7;
        // Without a body there is no number to read, so refusalNumber stays -1.
        QTest::newRow("refusal without data")
            << write << plu << QByteArray::fromHex("aa00000000800d0000000000370000") << MAnswerVerdict::Refused
            << QByteArray() << -1;
    }
    void answers()
    {
        QFETCH(int, command);
        QFETCH(int, subCommand);
        QFETCH(QByteArray, answer);
        QFETCH(MAnswerVerdict, verdict);
        QFETCH(QByteArray, data);
        QFETCH(int, refusalNumber);
        const MAnswer checked = checkAnswer(quint8(command), quint8(subCommand), answer);
        // The verdicts are compared by name so that a failing row prints readable names instead of
        // enum values.
        QCOMPARE(QString::fromLatin1(verdictName(checked.verdict)), QString::fromLatin1(verdictName(verdict)));
        // isAccepted is true only for the Accepted and Acknowledged verdicts. Refusals and every
        // error verdict count as not accepted.
        QCOMPARE(checked.isAccepted(), verdict == MAnswerVerdict::Accepted || verdict == MAnswerVerdict::Acknowledged);
        QCOMPARE(checked.data.toHex(), data.toHex());
        QCOMPARE(checked.refusalNumber, refusalNumber);
    }

    void answerHeaderFields()
    {
        // The index 01 02, extra 05 and length 00 08 give a header sum of 0x2E. The other bytes
        // match infoEchoHex.
        const MAnswer checked = checkAnswer(
            cmdScaleInfo, subScaleInfo, QByteArray::fromHex("aa00000000710301020500082e4c5332313500000047ad"));
        QCOMPARE(checked.verdict, MAnswerVerdict::Accepted);
        QCOMPARE(int(checked.command), 0x71);
        QCOMPARE(int(checked.subCommand), 0x03);
        QCOMPARE(int(checked.index), 0x0102);
        QCOMPARE(int(checked.extra), 0x05);
        QCOMPARE(checked.dataLength, 8);
    }

    // Every cut of a good answer is refused from its own bytes: the valid bytes that follow
    // in memory are never looked at.
    void cutAnswersAreNotOverRead()
    {
        const QByteArray whole = QByteArray::fromHex(infoEchoHex);
        QCOMPARE(checkAnswer(cmdScaleInfo, subScaleInfo, whole).verdict, MAnswerVerdict::Accepted);
        for (int size = 0; size < whole.size(); ++size) {
            // fromRawData shares whole's memory without copying it, so reading past size would
            // find the valid remainder of the frame.
            const QByteArray cut = QByteArray::fromRawData(whole.constData(), size);
            const MAnswerVerdict verdict = checkAnswer(cmdScaleInfo, subScaleInfo, cut).verdict;
            // Below the 13-byte header a cut is too short. From 13 bytes on, the header announces
            // 8 data bytes and 2 CRC bytes that the cut lacks.
            const MAnswerVerdict expected = size < headerSize ? MAnswerVerdict::TooShort : MAnswerVerdict::ShorterThanHeader;
            QVERIFY2(verdict == expected, qPrintable(QStringLiteral("%1 bytes: %2").arg(size).arg(QLatin1String(verdictName(verdict)))));
        }
    }
};

// The tests need no event loop or widgets, so they run without creating an application object.
QTEST_APPLESS_MAIN(TestLSM3Packets)
#include "tst_lsm3packets.moc"
