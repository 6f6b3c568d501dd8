// The LS215 M3 emulator itself, spoken to by a plain UDP client: the driver's tests rely on
// it to refuse every datagram that breaks the wire format, to read the PLU and note records
// as the scale lays them out (golden bytes written here, not produced by the driver's
// encoders), to spoil its answers exactly as asked, and to join label and font files only
// from chunks in order.

#include "childprocess.h"
#include "lsm3emulatorpacket.h"
#include "lsm3packets.h"
#include "lsm3recorddecode.h"
#include "lsm3records.h"
#include "tests/support/emulatortesting.h"
#include "tests/support/lsm3scaletesting.h"

#include <QRegularExpression>
#include <QTextCodec>
#include <QtTest>

using namespace MLSM3Packets;

namespace {

// The scale's error number in the refusal of a datagram that fails a check.
constexpr int violationRefusal = 99;

using MClient = K7EmulatorTesting::MUdpClient;

QByteArray infoRequest()
{
    return buildRequest(cmdScaleInfo, subScaleInfo, 0, 0, scaleInfoRequestData());
}

// Spelled out byte for byte rather than built, so the status exchange leans on no encoder; the
// bytes equal those ownPackets expects from MLSM3EmulatorPacket::build(0x60, 0x33, 0, 0): 15
// bytes, header sum 0x3D at offset 12 and a zero CRC for no data.
QByteArray statusRequest()
{
    return QByteArray::fromHex("AA0000000060330000000000" "3D" "0000");
}

// aPacket with one byte changed; the header sum made right again when asked.
QByteArray withByte(QByteArray aPacket, int aOffset, int aValue, bool aFixSum = true)
{
    aPacket[aOffset] = char(aValue);
    // Offset 12 holds the header sum, as ownPackets checks; rows that spoil the sum or the CRC
    // pass aFixSum false so that the spoiled byte is the datagram's only fault.
    if (aFixSum)
        aPacket[12] = char(headerSum(aPacket));
    return aPacket;
}

// The PLU record of the worked example: number 123, department 21, item code 2000123,
// price 12.34, shelf life 364, label 6, bar-code type 7, unit 4, no name, no date.
QByteArray goldenPluRecord()
{
    // 512 bytes, the size a PLU write must carry (511 is refused with "511 data bytes where 512");
    // every byte not set below stays zero, which the decoder demands of unused bytes, as the rows
    // "byte 4", "tax field" and "last byte" show.
    QByteArray record(512, '\0');
    // Bytes 0 to 2 are the digit-coded PLU number, the only bytes pluRecordNumbered rewrites.
    record.replace(0, 13, QByteArray::fromHex("00012321000000000002000123"));
    record[133] = 0x06;
    record[135] = 0x07;
    record[137] = 0x04;
    // Price at bytes 138 to 143, 12.34 held as the digits of 1234 hundredths; the row "price digit
    // above 9" spoils byte 143, the last of them.
    record.replace(138, 6, QByteArray::fromHex("000000001234"));
    // Shelf life in plain binary: 0x016C is 364.
    record.replace(144, 2, QByteArray::fromHex("016C"));
    // Bytes 147, 157, 158 and 170 are fixed bytes the decoder checks; any other value there is a
    // violation, as the first four rows of pluRecordViolations show.
    record[147] = 0x02;
    record[157] = 0x21;
    record[158] = 0x6F;
    record[170] = char(0xF0);
    return record;
}

// The decimal digits of aBcdNumber become the record's number: 123 prints as "123", is padded to
// "000123", and fromHex gives bytes 00 01 23, the golden record's own first three bytes. Six
// digits at most fill the three bytes.
QByteArray pluRecordNumbered(int aBcdNumber)
{
    QByteArray record = goldenPluRecord();
    record.replace(0, 3, QByteArray::fromHex(QByteArray::number(aBcdNumber).rightJustified(6, '0')));
    return record;
}

// aHex gives the record's start; leftJustified pads it with zeros to the 1024 bytes a note write
// must carry (1023 is refused in refusesBadDatagrams).
QByteArray noteRecord(const QByteArray& aHex)
{
    return QByteArray::fromHex(aHex).leftJustified(1024, '\0');
}

// A PLU write at table index aIndex with extra 0; keepsTables passes distinct indexes to see that
// records are keyed by PLU number, not by index.
QByteArray pluWrite(const QByteArray& aRecord, int aIndex = 0)
{
    return buildRequest(cmdWrite, subWritePLU, aIndex, 0, aRecord);
}

// The verdict as an int, so that it compares directly with the int columns of the data rows.
int verdictOf(quint8 aCommand, quint8 aSubCommand, const QByteArray& aAnswer)
{
    return int(checkAnswer(aCommand, aSubCommand, aAnswer).verdict);
}

using MChunkList = QList<QPair<int, int>>;

} // namespace

// Tests that speak to the scale start their own emulator on loopback and reach it through a plain
// UDP client, so no test's faults, records or violations carry into another.
class TestLSM3Emulator : public QObject
{
    Q_OBJECT
private slots:
    void refusesBadDatagrams_data()
    {
        // Each row spoils one thing in an otherwise sound datagram; the violation column is a
        // fragment the recorded violation text must contain, not the whole text.
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QString>("violation");
        const QByteArray status = statusRequest();
        const QByteArray info = infoRequest();
        // 15 bytes is the smallest datagram: bytes 0 to 11, the header sum at 12 and a two-byte
        // CRC, as the status request with no data shows.
        QTest::newRow("12 bytes: no header") << status.left(12) << "shorter than the 15-byte envelope";
        QTest::newRow("14 bytes") << status.left(14) << "shorter than the 15-byte envelope";
        QTest::newRow("start byte") << withByte(status, 0, 0xAB) << "start byte 0xAB";
        QTest::newRow("byte 1 not zero") << withByte(status, 1, 0x01) << "byte 1 is 0x01";
        QTest::newRow("byte 4 not zero") << withByte(status, 4, 0x10) << "byte 4 is 0x10";
        QTest::newRow("header sum off by one") << withByte(status, 12, 0x3E, false) << "header sum 0x3E instead of 0x3D";
        // A trailing zero makes 16 bytes where the length field, 0, calls for 15.
        QTest::newRow("one byte more than its length") << status + '\0' << "length 0 wants 15";
        // Dropping the CRC's last byte leaves 20 bytes, while 6 data bytes plus the 15 of the
        // envelope make 21.
        QTest::newRow("one byte less than its length") << info.left(info.size() - 1) << "length 6 wants 21";
        // The information request's CRC is b7dd (see ownPackets); rewriting its last byte as 0xDE
        // gives b7de.
        QTest::newRow("CRC off by one") << withByte(info, info.size() - 1, 0xDE, false) << "CRC b7de instead of b7dd";
        // With no data the CRC must be 0000, the CRC of nothing in ownCrc; the status request's
        // CRC sits at bytes 13 and 14.
        QTest::newRow("CRC without data") << withByte(status, 14, 0x01, false) << "CRC 0001 instead of 0000";
        QTest::newRow("unknown command") << buildRequest(0x72, 0x03, 0, 0) << "unknown command 0x72/0x03";
        QTest::newRow("unknown sub-command") << buildRequest(cmdWrite, 0x33, 0, 0) << "unknown command 0x98/0x33";
        // 0x71/0x03 is the information request; the same command with sub-command 0x04 is unknown,
        // so the emulator knows commands as pairs.
        QTest::newRow("information with sub-command 0x04") << buildRequest(cmdScaleInfo, 0x04, 0, 0, scaleInfoRequestData())
                                                           << "unknown command 0x71/0x04";
        QTest::newRow("font type 0") << buildRequest(cmdFont, 0x00, 0, 0, "x") << "unknown command 0x99/0x00";
        QTest::newRow("information without data") << buildRequest(cmdScaleInfo, subScaleInfo, 0, 0) << "0 data bytes where 6";
        QTest::newRow("information with other data") << buildRequest(cmdScaleInfo, subScaleInfo, 0, 0, "\x0F" "ACLAX")
                                                     << "instead of 0F 'ACLAS'";
        QTest::newRow("status with data") << buildRequest(cmdStatus, subStatus, 0, 0, QByteArray(1, '\0')) << "1 data bytes where 0";
        QTest::newRow("status with index 1") << buildRequest(cmdStatus, subStatus, 1, 0) << "index 1 where 0";
        // Erase-all must carry extra 0.
        QTest::newRow("erase with extra 1") << buildRequest(cmdWrite, subEraseAllPLU, 0, 1) << "extra 0x01 where 0";
        QTest::newRow("PLU record of 511 bytes") << pluWrite(goldenPluRecord().left(511)) << "511 data bytes where 512";
        QTest::newRow("note record of 1023 bytes") << buildRequest(cmdWrite, subWriteNote4, 0, 0, QByteArray(1023, '\0'))
                                                   << "1023 data bytes where 1024";
        QTest::newRow("label chunk of 257 bytes") << buildRequest(cmdWrite, subLabelFormat, 0, 0, QByteArray(257, 'l'))
                                                  << "257 data bytes where 1 to 256";
        QTest::newRow("empty font chunk") << buildRequest(cmdFont, 17, 0, 0) << "0 data bytes where 1 to 256";
        // Extra 30 would be label 31: in joinsFilesFromChunks extra 0 is label 1, and in
        // refusesChunksOutOfOrder extra 4 is label 5.
        QTest::newRow("label 31") << buildRequest(cmdWrite, subLabelMap, 0, 30, "m") << "extra 0x1E names no label";
    }
    void refusesBadDatagrams()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(QString, violation);
        auto emulator = K7LSM3Testing::startEmulator();
        QVERIFY(emulator);
        MClient client;
        QVERIFY(client.open(emulator->port()));

        // Every row's answer is checked against erase-all: a refusal is expected whatever command
        // the datagram carried, and some rows' datagrams carry no valid command at all.
        const MAnswer answer = checkAnswer(cmdWrite, subEraseAllPLU, client.exchange(datagram));
        QCOMPARE(int(answer.verdict), int(MAnswerVerdict::Refused));
        QCOMPARE(answer.refusalNumber, violationRefusal);
        // The refusal's data ends in the refusal number, 99.
        QCOMPARE(answer.data, QByteArray("\x00" "E" "\x00", 3) + char(violationRefusal));
        const QStringList violations = emulator->violations();
        QCOMPARE(violations.size(), 1);
        QVERIFY2(violations.first().contains(violation), qPrintable(violations.first()));
        // The refused datagram still counts as a request and is kept byte for byte together with
        // its violation, so a driver test can tell which frame broke the format.
        QCOMPARE(emulator->requests().size(), 1);
        QCOMPARE(emulator->requests().first().raw, datagram);
        QCOMPARE(emulator->requests().first().violation, violations.first());

        // A sound datagram after it is answered as usual.
        QCOMPARE(verdictOf(cmdStatus, subStatus, client.exchange(statusRequest())), int(MAnswerVerdict::Accepted));
        // The count stays at one: after the refusal the emulator answers as usual, and a sound
        // request adds no violation.
        QCOMPARE(emulator->violations().size(), 1);
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QByteArray>("answer");
        // An empty expected answer skips the byte comparison, so the status reply is checked only
        // for being accepted.
        QTest::newRow("status echoed") << statusRequest() << int(MAnswerVerdict::Accepted) << QByteArray();
        // Each acknowledgement is the same 15 bytes, command 0x80 with sub-command 0x0E
        // (ownPackets' acknowledgement row), whatever request it acknowledges.
        QTest::newRow("erase all acknowledged") << buildRequest(cmdWrite, subEraseAllPLU, 0, 0) << int(MAnswerVerdict::Acknowledged)
                                                << QByteArray::fromHex("AA00000000800E0000000000380000");
        QTest::newRow("erase note 3 acknowledged") << buildRequest(cmdWrite, subEraseNote3, 0, 0)
                                                   << int(MAnswerVerdict::Acknowledged)
                                                   << QByteArray::fromHex("AA00000000800E0000000000380000");
        QTest::newRow("font chunk acknowledged") << buildRequest(cmdFont, 28, 0, 0, "f") << int(MAnswerVerdict::Acknowledged)
                                                 << QByteArray::fromHex("AA00000000800E0000000000380000");
    }
    void answers()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, verdict);
        QFETCH(QByteArray, answer);
        auto emulator = K7LSM3Testing::startEmulator();
        QVERIFY(emulator);
        MClient client;
        QVERIFY(client.open(emulator->port()));
        const QByteArray received = client.exchange(request);
        // The request's own command and sub-command, bytes 5 and 6, tell checkAnswer what the
        // answer must match.
        QCOMPARE(verdictOf(quint8(request.at(5)), quint8(request.at(6)), received), verdict);
        if (!answer.isEmpty())
            QCOMPARE(received, answer);
        QCOMPARE(emulator->violations(), QStringList());
    }

    // The emulator's own CRC and header sum, on which every check of the driver's packets
    // rests: standard check values and values from Python's binascii.crc_hqx.
    void ownCrc_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("crc");
        // The well-known check value of CRC-16 with polynomial 0x1021, initial value zero and no
        // final xor.
        QTest::newRow("check value") << QByteArray("123456789") << 0x31C3;
        QTest::newRow("nothing") << QByteArray() << 0x0000;
        // A single 0x01 byte yields the polynomial itself, 0x1021, which pins a zero initial value
        // and an unreflected bit order.
        QTest::newRow("0x01") << QByteArray("\x01", 1) << 0x1021;
        QTest::newRow("0xFF") << QByteArray("\xFF", 1) << 0x1EF0;
        QTest::newRow("AB") << QByteArray("AB") << 0x567B;
        QByteArray everyByte;
        for (int i = 0; i < 256; ++i)
            everyByte.append(char(i));
        // All 256 byte values in order, so every byte value passes through the CRC at least once.
        QTest::newRow("0x00 to 0xFF") << everyByte << 0x7E55;
    }
    void ownCrc()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, crc);
        QCOMPARE(int(MLSM3EmulatorPacket::crc16(data)), crc);
    }

    void ownPackets_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QByteArray>("expected");
        // 21 bytes: the data length 6 at byte 11, the header sum 0x24 at byte 12, the six data
        // bytes, then the CRC b7dd.
        QTest::newRow("information request") << MLSM3EmulatorPacket::build(0x71, 0x03, 0, 0, QByteArray("\x0F" "ACLAS"))
                                             << QByteArray("aa0000000071030000000006240f41434c4153b7dd");
        QTest::newRow("status request") << MLSM3EmulatorPacket::build(0x60, 0x33, 0, 0)
                                        << QByteArray("aa00000000603300000000003d0000");
        QTest::newRow("acknowledgement") << MLSM3EmulatorPacket::build(0x80, 0x0E, 0, 0)
                                         << QByteArray("aa00000000800e0000000000380000");
        // Index and extra keep their low 16 and 8 bits.
        QTest::newRow("index and extra cut") << MLSM3EmulatorPacket::build(0x98, 0x1E, 0x10203, -1, "AB")
                                             << QByteArray("aa00000000981e0203ff000266" "4142" "567b");
    }
    void ownPackets()
    {
        QFETCH(QByteArray, packet);
        QFETCH(QByteArray, expected);
        QCOMPARE(packet.toHex(), expected);
        // Byte 12 must hold the header sum the emulator computes, which is what withByte relies on
        // when it rewrites that byte.
        QCOMPARE(MLSM3EmulatorPacket::headerSum(packet), quint8(packet.at(12)));
    }

    void identityAnswer_data()
    {
        QTest::addColumn<bool>("custom");
        QTest::addColumn<QByteArray>("serialField");
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QByteArray>("address");
        // The default identity: a 16-byte serial field ended by a zero, version bytes 10 05 and
        // the loopback address 127.0.0.1.
        QTest::newRow("default") << false << QByteArray("LS215 M3 000123\0", 16) << QByteArray::fromHex("1005")
                                 << QByteArray::fromHex("7F000001");
        QTest::newRow("set") << true << QByteArray("LS215  M3 12345\0", 16) << QByteArray::fromHex("0000")
                             << QByteArray::fromHex("7F0000FE");
    }
    void identityAnswer()
    {
        QFETCH(bool, custom);
        QFETCH(QByteArray, serialField);
        QFETCH(QByteArray, version);
        QFETCH(QByteArray, address);
        auto emulator = K7LSM3Testing::startEmulator();
        QVERIFY(emulator);
        if (custom)
            emulator->setIdentity("LS215  M3 12345", 0x0000, QHostAddress(QStringLiteral("127.0.0.254")));
        MClient client;
        QVERIFY(client.open(emulator->port()));
        const QByteArray answer = client.exchange(infoRequest());
        const MAnswer checked = checkAnswer(cmdScaleInfo, subScaleInfo, answer);
        QCOMPARE(int(checked.verdict), int(MAnswerVerdict::Accepted));
        // The answer must reach at least 51 bytes before its CRC, past the last field read here at
        // bytes 39 to 42.
        QVERIFY(answer.size() >= 51 + crcSize);
        QCOMPARE(answer.mid(20, 16), serialField);
        QCOMPARE(answer.mid(36, 2), version);
        QCOMPARE(answer.mid(39, 4), address);
    }

    void decodesGoldenPluRecord()
    {
        // The golden record decodes with no violation and with exactly its worked example's
        // values; an all-zero name gives empty name bytes, and an all-zero date an invalid
        // QDateTime.
        MLSM3PluRecord plu = MLSM3RecordDecode::decodePluRecord(goldenPluRecord());
        QCOMPARE(plu.violation, QString());
        QCOMPARE(plu.number, 123);
        QCOMPARE(plu.dep, 21);
        QCOMPARE(plu.code, qint64(2000123));
        QCOMPARE(plu.nameBytes, QByteArray());
        QCOMPARE(plu.labelNumber, 6);
        QCOMPARE(plu.barCodeType, 7);
        QCOMPARE(plu.unitByte, 4);
        QCOMPARE(plu.priceHundredths, qint64(1234));
        QCOMPARE(plu.shelfLife, 364);
        QCOMPARE(plu.auxValueThousandths, qint64(0));
        QVERIFY(!plu.date.isValid());
        QCOMPARE(plu.discount, 0);

        // 31 December 2025, 15:30, and a Windows-1251 name ("Пиво").
        QByteArray record = goldenPluRecord();
        // The date at bytes 161 to 166, two digits to a byte in the order yyyyMMddhhmm.
        record.replace(161, 6, QByteArray::fromHex("202512311530"));
        // The name starts at byte 13, right after the item code; nameBytes keeps it raw, and name
        // holds it converted from Windows-1251.
        record.replace(13, 4, QByteArray::fromHex("CFE8E2EE"));
        plu = MLSM3RecordDecode::decodePluRecord(record);
        QCOMPARE(plu.violation, QString());
        QCOMPARE(plu.date, QDateTime(QDate(2025, 12, 31), QTime(15, 30)));
        QCOMPARE(plu.nameBytes, QByteArray::fromHex("CFE8E2EE"));
        QCOMPARE(plu.name, QString::fromUtf8("\xD0\x9F\xD0\xB8\xD0\xB2\xD0\xBE"));
    }

    void pluRecordViolations_data()
    {
        // Each row writes bytes at an offset of the golden record; the decoder reports the fault
        // in its violation text instead of rejecting the record, so only that text is checked.
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("violation");
        QTest::newRow("0x02 at 147 missing") << 147 << QByteArray::fromHex("00") << "byte 147 is 0x00, not 0x02";
        QTest::newRow("0x21 at 157 missing") << 157 << QByteArray::fromHex("20") << "byte 157 is 0x20, not 0x21";
        QTest::newRow("0x6F at 158 missing") << 158 << QByteArray::fromHex("00") << "byte 158 is 0x00, not 0x6F";
        QTest::newRow("0xF0 at 170 missing") << 170 << QByteArray::fromHex("0F") << "byte 170 is 0x0F, not 0xF0";
        QTest::newRow("byte 4") << 4 << QByteArray::fromHex("01") << "byte 4 is 0x01 where 0x00";
        QTest::newRow("after the name field") << 93 << QByteArray::fromHex("41") << "byte 93 is 0x41 where 0x00";
        QTest::newRow("tax field") << 179 << QByteArray::fromHex("01") << "byte 179 is 0x01 where 0x00";
        QTest::newRow("last byte") << 511 << QByteArray::fromHex("FF") << "byte 511 is 0xFF where 0x00";
        // The name ends at its first zero byte: 41 00 42 leaves 0x42 at byte 15, after that end,
        // which is a violation even inside the name field.
        QTest::newRow("name bytes after its end") << 13 << QByteArray::fromHex("410042") << "byte 15 is 0x42 where 0x00";
        // Number, price and date hold one decimal digit per half-byte, so a half-byte above 9,
        // such as the A of 0x0A at byte 0, is a violation.
        QTest::newRow("number digit above 9") << 0 << QByteArray::fromHex("0A") << "number: byte 0 is 0x0A";
        QTest::newRow("price digit above 9") << 143 << QByteArray::fromHex("3F") << "price: byte 143 is 0x3F";
        // Month 13 passes the digit check but makes no valid date.
        QTest::newRow("month 13") << 161 << QByteArray::fromHex("202513311530") << "date: 202513311530 is no yyyyMMddhhmm";
        QTest::newRow("date digit above 9") << 161 << QByteArray::fromHex("2025123115A0") << "date: 2025123115a0";
    }
    void pluRecordViolations()
    {
        QFETCH(int, offset);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, violation);
        QByteArray record = goldenPluRecord();
        record.replace(offset, bytes.size(), bytes);
        const MLSM3PluRecord plu = MLSM3RecordDecode::decodePluRecord(record);
        QVERIFY2(plu.violation.contains(violation), qPrintable(plu.violation));
    }

    // The driver's encoder and this decoder agree on every field they share.
    void pluRecordRoundTrip()
    {
        MAclasPLU plu;
        plu.number = 999999;
        plu.dep = 7;
        // A ten-digit item code, longer than the golden record's seven digits.
        plu.code = 9876543210LL;
        plu.name = QString::fromUtf8("\xD0\x9C\xD0\xBE\xD0\xBB\xD0\xBE\xD0\xBA\xD0\xBE 3.2%");
        plu.price = 98765.43;
        plu.shelfLife = 9999;
        plu.labelNumber = 30;
        plu.barCodeType = 99;
        plu.weightUnit = 13;
        plu.unitHighBits = 2;
        plu.auxValue = 1.5;
        plu.discount = 15;
        plu.date = QDateTime(QDate(2026, 1, 2), QTime(3, 4));
        // The encoder is given nullptr as its second argument; its record must pass every layout
        // check of the decoder as well as carry each field back.
        const MLSM3PluRecord decoded = MLSM3RecordDecode::decodePluRecord(MLSM3Records::pluRecord(plu, nullptr));
        QCOMPARE(decoded.violation, QString());
        QCOMPARE(decoded.number, plu.number);
        QCOMPARE(decoded.dep, plu.dep);
        QCOMPARE(decoded.code, plu.code);
        QCOMPARE(decoded.name, plu.name);
        // 98765.43 is carried as 9876543 hundredths, and 1.5 below as 1500 thousandths.
        QCOMPARE(decoded.priceHundredths, qint64(9876543));
        QCOMPARE(decoded.shelfLife, plu.shelfLife);
        QCOMPARE(decoded.labelNumber, plu.labelNumber);
        QCOMPARE(decoded.barCodeType, plu.barCodeType);
        // 0x2D equals unitHighBits 2 times 16 plus weightUnit 13.
        QCOMPARE(decoded.unitByte, 0x2D);
        QCOMPARE(decoded.auxValueThousandths, qint64(1500));
        QCOMPARE(decoded.discount, plu.discount);
        QCOMPARE(decoded.date, plu.date);
    }

    void noteRecords_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<int>("pluNumber");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<QString>("violation");
        // A note record: PLU number in three digit-coded bytes, a line-count byte, a two-byte text
        // length, then the text with each line ended by 0A 0D; the 7 text bytes here hold "AB" and
        // "C" with their line ends.
        QTest::newRow("42: AB, C") << noteRecord("000042" "02" "0007" "41420A0D430A0D") << 42 << QList<QByteArray>{"AB", "C"}
                                   << QString();
        // 0x03FA is 1018, all the room left after the six bytes of number, count and length: one
        // line of 1018 bytes fills it with no room left for its line end.
        QTest::newRow("one line cut to 1018 bytes")
            << noteRecord("000001" "01" "03FA" + QByteArray(1018, 'x').toHex()) << 1 << QList<QByteArray>{QByteArray(1018, 'x')}
            << QString();
        QTest::newRow("number only") << noteRecord("999999" "00" "0000") << 999999 << QList<QByteArray>{} << QString();
        QTest::newRow("empty line") << noteRecord("000005" "01" "0002" "0A0D") << 5 << QList<QByteArray>{""} << QString();
        // The decoder returns the lines the text holds and reports a count byte that disagrees
        // with them.
        QTest::newRow("count above the lines") << noteRecord("000042" "03" "0007" "41420A0D430A0D") << 42
                                               << QList<QByteArray>{"AB", "C"} << "count byte 3 but 2 lines";
        // Length 4 takes 41 42 0A 0D; the 0x43 after it sits at byte 10, six bytes of heading plus
        // four, outside the text.
        QTest::newRow("byte after the text") << noteRecord("000042" "01" "0004" "41420A0D43") << 42
                                             << QList<QByteArray>{"AB"} << "byte 10 is 0x43 where 0x00";
        // 0x03FB is 1019, one byte past the room.
        QTest::newRow("length beyond the room") << noteRecord("000042" "01" "03FB") << 42 << QList<QByteArray>{}
                                                << "text length 1019 beyond the 1018 bytes";
        QTest::newRow("number digit above 9") << noteRecord("0000A2" "00" "0000") << 92 << QList<QByteArray>{} << "number: byte 2 is 0xA2";
        // The scale breaks lines at these bytes: one inside a line moves the lines after it.
        QTest::newRow("line feed inside a line") << noteRecord("000042" "01" "0006" "41 0A 42 43 0A0D") << 42
                                                 << QList<QByteArray>{"A\nBC"} << "line 1 holds the line break byte 0x0A";
        QTest::newRow("carriage return inside a line") << noteRecord("000042" "02" "0008" "41 0A0D 42 0D 43 0A0D") << 42
                                                       << QList<QByteArray>{"A", "B\rC"}
                                                       << "line 2 holds the line break byte 0x0D";
        // 1017 bytes and a 0x0A fill the room exactly, so the 0x0D is cut off: the decoder keeps
        // the 0x0A as part of the line and reports nothing.
        QTest::newRow("line end cut at the end of the room")
            << noteRecord("000001" "01" "03FA" + QByteArray(1017, 'x').toHex() + "0A") << 1
            << QList<QByteArray>{QByteArray(1017, 'x') + '\x0A'} << QString();
        // The same cut line end with room to spare is a fault: a line end may be cut only by the
        // end of the room.
        QTest::newRow("line end cut short of the room") << noteRecord("000001" "01" "0002" "41 0A") << 1
                                                        << QList<QByteArray>{"A\n"} << "line 1 holds the line break byte 0x0A";
    }
    void noteRecords()
    {
        QFETCH(QByteArray, record);
        QFETCH(int, pluNumber);
        QFETCH(QList<QByteArray>, lines);
        QFETCH(QString, violation);
        const MLSM3NoteRecord note = MLSM3RecordDecode::decodeNoteRecord(record);
        if (violation.isEmpty())
            QCOMPARE(note.violation, QString());
        else
            QVERIFY2(note.violation.contains(violation), qPrintable(note.violation));
        // raw keeps the whole record whether it decoded cleanly or not.
        QCOMPARE(note.raw, record);
        QCOMPARE(note.pluNumber, pluNumber);
        QCOMPARE(note.lines, lines);
    }

    void noteRecordRoundTrip()
    {
        // The first entry is the PLU number as text and the rest are the lines; the last line
        // cannot fit whole.
        const QList<QByteArray> row{"1234", "first line", QByteArray(), QByteArray(600, 'y'), QByteArray(600, 'z')};
        const MLSM3NoteRecord note = MLSM3RecordDecode::decodeNoteRecord(MLSM3Records::noteRecord(row));
        QCOMPARE(note.violation, QString());
        QCOMPARE(note.pluNumber, 1234);
        // The cut last line still counts, making four; its 402 bytes fill the room with no line
        // end after them.
        QCOMPARE(note.lineCount, 4);
        // 10 + 2, 0 + 2, 600 + 2 leave 402 bytes of the 1018 for the last line.
        QCOMPARE(note.lines, (QList<QByteArray>{"first line", QByteArray(), QByteArray(600, 'y'), QByteArray(402, 'z')}));
    }

    void faults_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("kind");
        // The verdicts of the answers to the faulty request that come before the answer to
        // the status request sent after it, and of those that come after that answer.
        QTest::addColumn<QList<int>>("verdicts");
        QTest::addColumn<QList<int>>("lateVerdicts");
        QTest::addColumn<bool>("kept");
        using V = MAnswerVerdict;
        // A PLU write for the acknowledgement cases, and the information request where a fault
        // spoils an answer that carries data.
        const QByteArray plu = pluWrite(goldenPluRecord());
        const QByteArray info = infoRequest();
        // kept says whether the PLU write reaches the table: silence, refusals and a frame lost on
        // its way leave it out, while faults that touch only the answer keep it.
        QTest::newRow("silence") << plu << int(MLSM3Fault::Silence) << QList<int>{} << QList<int>{} << false;
        QTest::newRow("refuse") << plu << int(MLSM3Fault::Refuse) << QList<int>{int(V::Refused)} << QList<int>{} << false;
        QTest::newRow("late refusal") << plu << int(MLSM3Fault::LateRefusal) << QList<int>{} << QList<int>{int(V::Refused)}
                                      << false;
        QTest::newRow("too short") << plu << int(MLSM3Fault::TooShort) << QList<int>{int(V::TooShort)} << QList<int>{} << true;
        QTest::newRow("bad start byte") << plu << int(MLSM3Fault::BadStartByte) << QList<int>{int(V::BadStartByte)}
                                        << QList<int>{} << true;
        QTest::newRow("bad header sum") << plu << int(MLSM3Fault::BadHeaderSum) << QList<int>{int(V::BadHeaderSum)}
                                        << QList<int>{} << true;
        QTest::newRow("bad CRC") << info << int(MLSM3Fault::BadCrc) << QList<int>{int(V::BadCrc)} << QList<int>{} << true;
        QTest::newRow("longer than header, acknowledgement")
            << plu << int(MLSM3Fault::LongerThanHeader) << QList<int>{int(V::LongerThanHeader)} << QList<int>{} << true;
        QTest::newRow("longer than header, information")
            << info << int(MLSM3Fault::LongerThanHeader) << QList<int>{int(V::LongerThanHeader)} << QList<int>{} << true;
        QTest::newRow("shorter than header, acknowledgement")
            << plu << int(MLSM3Fault::ShorterThanHeader) << QList<int>{int(V::ShorterThanHeader)} << QList<int>{} << true;
        QTest::newRow("shorter than header, information")
            << info << int(MLSM3Fault::ShorterThanHeader) << QList<int>{int(V::ShorterThanHeader)} << QList<int>{} << true;
        // An acknowledgement sent where the information answer was due is read as a wrong echo.
        QTest::newRow("plain acknowledgement") << info << int(MLSM3Fault::PlainAcknowledge) << QList<int>{int(V::WrongEcho)}
                                               << QList<int>{} << true;
        QTest::newRow("late") << plu << int(MLSM3Fault::Late) << QList<int>{} << QList<int>{int(V::Acknowledged)} << true;
        QTest::newRow("duplicate") << plu << int(MLSM3Fault::Duplicate)
                                   << QList<int>{int(V::Acknowledged), int(V::Acknowledged)} << QList<int>{} << true;
        QTest::newRow("late copy") << plu << int(MLSM3Fault::LateCopy) << QList<int>{int(V::Acknowledged)}
                                   << QList<int>{int(V::Acknowledged)} << true;
        QTest::newRow("answer lost") << plu << int(MLSM3Fault::AnswerLost) << QList<int>{} << QList<int>{} << true;
        QTest::newRow("lost on its way") << plu << int(MLSM3Fault::Drop) << QList<int>{} << QList<int>{} << false;
    }
    void faults()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, kind);
        QFETCH(QList<int>, verdicts);
        QFETCH(QList<int>, lateVerdicts);
        QFETCH(bool, kept);
        auto emulator = K7LSM3Testing::startEmulator();
        QVERIFY(emulator);
        const quint8 command = quint8(request.at(5));
        const quint8 subCommand = quint8(request.at(6));
        MLSM3Fault fault;
        fault.kind = MLSM3Fault::Kind(kind);
        fault.command = command;
        fault.subCommand = subCommand;
        // Refusals carry number 7, which is checked on each refused answer received.
        fault.refusalNumber = 7;
        // Long enough that the status request sent right after is surely answered first.
        fault.pauseMs = 500;
        emulator->addFault(fault);
        MClient client;
        QVERIFY(client.open(emulator->port()));

        // Both requests go out before any answer is read: the status answer marks where the faulty
        // request's prompt answers end and its late ones begin.
        client.send(request);
        client.send(statusRequest());
        QList<int> before;
        for (;;) {
            QByteArray answer;
            QVERIFY2(client.receive(answer), "the status request was not answered");
            // Every answer up to the status one belongs to the faulty request and is recorded in
            // the order it came.
            if (checkAnswer(cmdStatus, subStatus, answer).verdict == MAnswerVerdict::Accepted)
                break;
            const MAnswer checked = checkAnswer(command, subCommand, answer);
            before.append(int(checked.verdict));
            if (checked.verdict == MAnswerVerdict::Refused)
                QCOMPARE(checked.refusalNumber, 7);
            // TooShort answers are 12 bytes, less than the 15-byte envelope.
            if (fault.kind == MLSM3Fault::TooShort)
                QCOMPARE(answer.size(), 12);
        }
        QCOMPARE(before, verdicts);
        QList<int> after;
        for (int i = 0; i < lateVerdicts.size(); ++i) {
            QByteArray answer;
            QVERIFY(client.receive(answer));
            after.append(verdictOf(command, subCommand, answer));
        }
        QCOMPARE(after, lateVerdicts);

        QCOMPARE(emulator->violations(), QStringList());
        // Only a write shows in the PLU table; the information request changes no table.
        if (command == cmdWrite) {
            QCOMPARE(emulator->plus().contains(123), kept);
            QCOMPARE(emulator->pluWrites().size(), kept ? 1 : 0);
        }
        // The fault was for the first such request only: the driver's next try goes through.
        QVERIFY(checkAnswer(command, subCommand, client.exchange(request)).isAccepted());
        // A request lost on its way never reached the scale: it is not among those it saw.
        QCOMPARE(emulator->requestCount(), kind == MLSM3Fault::Drop ? 2 : 3);
    }

    // A request held back until it meets the port closed: the scale never hears it, the
    // sender is told that nothing listens once the pause is over, and the port takes the
    // next request at once.
    void unreachable()
    {
        auto emulator = K7LSM3Testing::startEmulator();
        QVERIFY(emulator);
        MLSM3Fault fault;
        fault.kind = MLSM3Fault::Unreachable;
        fault.command = cmdStatus;
        // Long enough to see it held back first.
        fault.pauseMs = 500;
        emulator->addFault(fault);
        MClient client;
        QVERIFY(client.open(emulator->port()));

        K7EmulatorTesting::checkToldNothingListens(client, *emulator, statusRequest(), fault.pauseMs);
        // The held-back request never reached the scale, so it is not counted.
        QCOMPARE(emulator->requestCount(), 0);
        QVERIFY(checkAnswer(cmdStatus, subStatus, client.exchange(statusRequest())).isAccepted());
        // The next request is heard and counted at once.
        QCOMPARE(emulator->requestCount(), 1);
        QCOMPARE(emulator->violations(), QStringList());
    }

    void faultOccurrence_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("subCommand");
        QTest::addColumn<int>("occurrence");
        // One letter per request of the sequence status, status, information, status,
        // status: A for an accepted answer, R for a refusal.
        QTest::addColumn<QString>("answers");
        // Occurrence counts only the requests that match: the second status is the sequence's
        // second request, and the information request between does not shift the count.
        QTest::newRow("second status") << 0x60 << 0x33 << 2 << "ARAAA";
        // Occurrence 0 applies the fault to every match, here all four status requests, leaving
        // the information request accepted.
        QTest::newRow("every status") << 0x60 << 0x33 << 0 << "RRARR";
        // Sub-command -1 matches any sub-command of the command.
        QTest::newRow("every request of command 0x60") << 0x60 << -1 << 0 << "RRARR";
        // Counting across every command, the third request is the information request.
        QTest::newRow("third request of any command") << -1 << -1 << 3 << "AARAA";
        QTest::newRow("every request") << -1 << -1 << 0 << "RRRRR";
        QTest::newRow("another sub-command") << 0x60 << 0x34 << 0 << "AAAAA";
        // Five is past the four status requests sent, so the fault never fires.
        QTest::newRow("beyond the requests sent") << 0x60 << 0x33 << 5 << "AAAAA";
    }
    void faultOccurrence()
    {
        QFETCH(int, command);
        QFETCH(int, subCommand);
        QFETCH(int, occurrence);
        QFETCH(QString, answers);
        auto emulator = K7LSM3Testing::startEmulator();
        QVERIFY(emulator);
        MLSM3Fault fault;
        fault.kind = MLSM3Fault::Refuse;
        fault.command = command;
        fault.subCommand = subCommand;
        fault.occurrence = occurrence;
        emulator->addFault(fault);
        MClient client;
        QVERIFY(client.open(emulator->port()));
        QString seen;
        const QList<QByteArray> sequence{statusRequest(), statusRequest(), infoRequest(), statusRequest(), statusRequest()};
        for (const QByteArray& request : sequence) {
            const MAnswer answer = checkAnswer(quint8(request.at(5)), quint8(request.at(6)), client.exchange(request));
            // '?' marks an answer neither accepted nor refused, which no row expects.
            seen += answer.isAccepted() ? QLatin1Char('A') : answer.verdict == MAnswerVerdict::Refused ? QLatin1Char('R') : QLatin1Char('?');
        }
        QCOMPARE(seen, answers);

        // Once the faults are cleared, even after a row that refused every status request, the
        // next status is accepted.
        emulator->clearFaults();
        QVERIFY(checkAnswer(cmdStatus, subStatus, client.exchange(statusRequest())).isAccepted());
    }

    void keepsTables()
    {
        auto emulator = K7LSM3Testing::startEmulator();
        QVERIFY(emulator);
        MClient client;
        QVERIFY(client.open(emulator->port()));
        const auto acknowledged = [&client](const QByteArray& aRequest) {
            return checkAnswer(quint8(aRequest.at(5)), quint8(aRequest.at(6)), client.exchange(aRequest)).verdict
                   == MAnswerVerdict::Acknowledged;
        };
        // Indexes 0, 1 and 2 carry PLU numbers 123, 5 and 123: the table, keyed by PLU number,
        // ends up with two keys, while pluWrites counts all three writes.
        QVERIFY(acknowledged(pluWrite(pluRecordNumbered(123), 0)));
        QVERIFY(acknowledged(pluWrite(pluRecordNumbered(5), 1)));
        QVERIFY(acknowledged(pluWrite(pluRecordNumbered(123), 2)));
        QCOMPARE(emulator->plus().keys(), (QList<int>{5, 123}));
        QCOMPARE(emulator->pluWrites().size(), 3);

        // Note tables 1 and 4 are kept apart: PLU 42 sits in both, each with its own lines.
        QVERIFY(acknowledged(buildRequest(cmdWrite, subWriteNote1, 0, 0, noteRecord("000042" "01" "0003" "410A0D"))));
        QVERIFY(acknowledged(buildRequest(cmdWrite, subWriteNote1, 1, 0, noteRecord("000043" "01" "0003" "420A0D"))));
        QVERIFY(acknowledged(buildRequest(cmdWrite, subWriteNote4, 0, 0, noteRecord("000042" "01" "0003" "430A0D"))));
        QCOMPARE(emulator->notes(1).keys(), (QList<int>{42, 43}));
        QCOMPARE(emulator->notes(1).value(43).lines, QList<QByteArray>{"B"});
        QCOMPARE(emulator->notes(4).value(42).lines, QList<QByteArray>{"C"});
        QVERIFY(emulator->notes(2).isEmpty());
        QVERIFY(emulator->notes(3).isEmpty());

        // Erasing one note table leaves the others as they are.
        QVERIFY(acknowledged(buildRequest(cmdWrite, subEraseNote1, 0, 0)));
        QVERIFY(emulator->notes(1).isEmpty());
        QCOMPARE(emulator->notes(4).size(), 1);
        QVERIFY(acknowledged(buildRequest(cmdWrite, subEraseNote4, 0, 0)));
        QVERIFY(emulator->notes(4).isEmpty());
        // Erase-all empties the PLU table but not the log of writes.
        QVERIFY(acknowledged(buildRequest(cmdWrite, subEraseAllPLU, 0, 0)));
        QVERIFY(emulator->plus().isEmpty());
        QCOMPARE(emulator->pluWrites().size(), 3);
        QCOMPARE(emulator->violations(), QStringList());

        // A record laid out wrongly is kept and acknowledged, and its fault is reported.
        QVERIFY(acknowledged(pluWrite(withByte(goldenPluRecord(), 170, 0x00, false), 3)));
        // The record is stored with its violation, and the emulator's list names the write's table
        // index, #3.
        QCOMPARE(emulator->plus().value(123).violation, QStringLiteral("byte 170 is 0x00, not 0xF0"));
        QCOMPARE(emulator->violations(), QStringList{QStringLiteral("PLU record #3: byte 170 is 0x00, not 0xF0")});

        // clearRecords resets the request count, the write log and the violations together.
        emulator->clearRecords();
        QCOMPARE(emulator->requestCount(), 0);
        QVERIFY(emulator->pluWrites().isEmpty());
        QVERIFY(emulator->violations().isEmpty());
    }

    void joinsFilesFromChunks()
    {
        auto emulator = K7LSM3Testing::startEmulator();
        QVERIFY(emulator);
        MClient client;
        QVERIFY(client.open(emulator->port()));
        // 600 bytes: chunks of 256, 256 and 88.
        QByteArray format;
        for (int i = 0; i < 600; ++i)
            format.append(char('a' + i % 26));
        const QByteArray map(100, 'm');
        QByteArray font;
        // 300 bytes: a full chunk of 256 and a short one of 44.
        for (int i = 0; i < 300; ++i)
            font.append(char(i));
        // Sends one chunk and reports whether it was acknowledged.
        const auto send = [&client](quint8 aCommand, quint8 aSub, int aIndex, int aExtra, const QByteArray& aData) {
            const QByteArray request = buildRequest(aCommand, aSub, aIndex, aExtra, aData);
            return checkAnswer(aCommand, aSub, client.exchange(request)).verdict == MAnswerVerdict::Acknowledged;
        };
        // Label 1 (extra 0): chunks of 256, 256 and 88 bytes, the second sent twice as after a
        // lost answer; label 0 travels with extra 0xFF.
        QVERIFY(send(cmdWrite, subLabelFormat, 0, 0, format.mid(0, 256)));
        QVERIFY(send(cmdWrite, subLabelFormat, 1, 0, format.mid(256, 256)));
        // The same chunk again with the same bytes is acknowledged and not appended twice, as the
        // joined format below shows.
        QVERIFY(send(cmdWrite, subLabelFormat, 1, 0, format.mid(256, 256)));
        QVERIFY(send(cmdWrite, subLabelMap, 0, 0xFF, map));
        QVERIFY(send(cmdWrite, subLabelFormat, 2, 0, format.mid(512)));
        QVERIFY(send(cmdFont, 17, 0, 0, font.left(256)));
        QVERIFY(send(cmdFont, 17, 1, 0, font.mid(256)));
        QCOMPARE(emulator->violations(), QStringList());
        // Label files are keyed by label number, fonts by their sub-command.
        QCOMPARE(emulator->labelFormats(), (QMap<int, QByteArray>{{1, format}}));
        QCOMPARE(emulator->labelMaps(), (QMap<int, QByteArray>{{0, map}}));
        QCOMPARE(emulator->fonts(), (QMap<int, QByteArray>{{17, font}}));

        // Chunk 0 starts the file again.
        QVERIFY(send(cmdWrite, subLabelFormat, 0, 0, "new"));
        QCOMPARE(emulator->labelFormats().value(1), QByteArray("new"));
    }

    void refusesChunksOutOfOrder_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("subCommand");
        // Index and size of each chunk; all but the last are acknowledged.
        QTest::addColumn<MChunkList>("chunks");
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<QString>("violation");
        using Chunks = MChunkList;
        // Extra 4 names label 5 in every label row; each chunk is filled with its own letter, 'a'
        // for the first, so kept shows which chunks were joined.
        QTest::newRow("label starts at chunk 1") << int(cmdWrite) << int(subLabelFormat) << Chunks{{1, 256}} << QByteArray()
                                                 << "label 5 format: chunk 1 where chunk 0 is due";
        QTest::newRow("label skips a chunk") << int(cmdWrite) << int(subLabelMap) << Chunks{{0, 256}, {2, 256}}
                                             << QByteArray(256, 'a') << "label 5 map: chunk 2 where chunk 1 is due";
        // After chunks 0, 1 and a 10-byte chunk 2, going back to chunk 1 is refused and the file
        // keeps its 256 + 256 + 10 = 522 bytes.
        QTest::newRow("label goes back") << int(cmdWrite) << int(subLabelMap) << Chunks{{0, 256}, {1, 256}, {2, 10}, {1, 256}}
                                         << QByteArray(256, 'a') + QByteArray(256, 'b') + QByteArray(10, 'c')
                                         << "label 5 map: chunk 1 where chunk 3 is due";
        // A font chunk under 256 bytes ends the file, so any chunk after it is refused.
        QTest::newRow("font after a short chunk") << int(cmdFont) << 28 << Chunks{{0, 100}, {1, 10}} << QByteArray(100, 'a')
                                                  << "font 28: chunk 1 after a short chunk of 100 bytes";
        // Chunk 1 sent again with 255 bytes differs from the first sending and is refused; a
        // repeat with the same bytes is taken, as in joinsFilesFromChunks.
        QTest::newRow("font chunk again with other bytes") << int(cmdFont) << 28 << Chunks{{0, 256}, {1, 256}, {1, 255}}
                                                           << QByteArray(256, 'a') + QByteArray(256, 'b')
                                                           << "font 28: chunk 1 again with other bytes";
    }
    void refusesChunksOutOfOrder()
    {
        QFETCH(int, command);
        QFETCH(int, subCommand);
        QFETCH(MChunkList, chunks);
        QFETCH(QByteArray, kept);
        QFETCH(QString, violation);
        auto emulator = K7LSM3Testing::startEmulator();
        QVERIFY(emulator);
        MClient client;
        QVERIFY(client.open(emulator->port()));
        // Fonts travel with extra 0, the font named by its sub-command; labels are named by extra,
        // 4 for label 5.
        const int extra = command == cmdFont ? 0 : 4;
        for (int i = 0; i < chunks.size(); ++i) {
            const QByteArray data(chunks.at(i).second, char('a' + i));
            const QByteArray request = buildRequest(quint8(command), quint8(subCommand), chunks.at(i).first, extra, data);
            const MAnswerVerdict verdict = checkAnswer(quint8(command), quint8(subCommand), client.exchange(request)).verdict;
            // Only the last chunk of each row breaks the order, so every chunk before it must be
            // acknowledged.
            const bool last = i == chunks.size() - 1;
            QCOMPARE(int(verdict), int(last ? MAnswerVerdict::Refused : MAnswerVerdict::Acknowledged));
        }
        QCOMPARE(emulator->violations(), QStringList{violation});
        const QMap<int, QByteArray> files = command == cmdFont ? emulator->fonts()
                                            : subCommand == subLabelFormat ? emulator->labelFormats()
                                                                           : emulator->labelMaps();
        // A refused chunk leaves the file as the earlier chunks built it.
        QCOMPARE(files.value(command == cmdFont ? subCommand : 5), kept);
    }

    // The rows and the check both come from the shared emulator test support, run here for this
    // emulator's class.
    void bindsOnlyToLoopback_data() { K7EmulatorTesting::addLoopbackBindingRows(); }
    void bindsOnlyToLoopback() { K7EmulatorTesting::checkLoopbackBinding<MLSM3ScaleEmulator>(); }

    // Runs the emulator as a child process from its command line and checks its log and its
    // summary on stop rather than its in-memory state.
    void commandLine()
    {
        K7Test::RunningChild emulator;
        const quint16 port = K7Test::startScaleEmulator(emulator, QStringLiteral("lsm3"));
        QVERIFY2(port != 0, qPrintable(emulator.linesRead().join(QLatin1Char('\n'))));

        MClient client;
        QVERIFY(client.open(port));
        const QByteArray answer = client.exchange(infoRequest());
        QCOMPARE(int(checkAnswer(cmdScaleInfo, subScaleInfo, answer).verdict), int(MAnswerVerdict::Accepted));
        // The default serial field, the same as in identityAnswer's default row.
        QCOMPARE(answer.mid(20, 16), QByteArray("LS215 M3 000123\0", 16));
        QVERIFY(checkAnswer(cmdWrite, subWritePLU, client.exchange(pluWrite(goldenPluRecord()))).isAccepted());
        // Each request is logged as it is heard; the line for the PLU write names index 0 and PLU
        // 123, waited for up to 30 seconds.
        QVERIFY(!emulator.waitForLine(QRegularExpression(QStringLiteral("^98/2E #0 PLU 123 ")), 30000).isEmpty());

        // The summary on stop counts the two requests by command and lists the one PLU read from
        // the golden record.
        K7EmulatorTesting::checkSummaryOnStop(emulator,
                                              {QStringLiteral("  requests: 2 (71/03 1, 98/2E 1)"),
                                               QStringLiteral("  violations: 0"),
                                               QStringLiteral("  PLUs: 1 (1 writes)"),
                                               QStringLiteral("    number=123 name=\"\" price=12.34 label=6"),
                                               QStringLiteral("  note 1: 0"),
                                               QStringLiteral("  note 2: 0"),
                                               QStringLiteral("  note 3: 0"),
                                               QStringLiteral("  note 4: 0"),
                                               QStringLiteral("  labels: 0"),
                                               QStringLiteral("  fonts: 0")});
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestLSM3Emulator)
#include "tst_lsm3emulator.moc"
