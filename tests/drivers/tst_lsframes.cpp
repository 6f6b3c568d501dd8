// The LS215 frame: header and payload bytes of every request the driver builds, how an
// answer is told apart, and the error code a refusal carries. Frames are written out as
// the scale reads them.

#include "lsconstants.h"
#include "lsframes.h"

#include <QtTest>

using namespace MLSFrames;

Q_DECLARE_METATYPE(MLSFrames::MAnswerKind)

namespace {

// aHex, then zero bytes up to one frame.
QByteArray frameFromHex(const char* aHex)
{
    QByteArray frame = QByteArray::fromHex(aHex);
    frame.append(QByteArray(frameSize - frame.size(), '\0'));
    return frame;
}

} // namespace

// Data-driven QtTest cases for the frame functions: each _data slot lists rows of input and
// expected value, and the matching slot without the suffix runs once per row, so new cases need
// only a new row.
class TestLSFrames : public QObject
{
    Q_OBJECT
private slots:
    // A frame is one command byte, a 16-bit parameter with the low byte first, then the payload,
    // zero-padded to frameSize. For example, cmdSession with paramSessionStart begins 0e 01 00.
    void requests_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("expected");

        // The session start payload is four zero bytes, then year modulo 100, month, day, hour,
        // minute and second, each as two packed-BCD digits: 2025-03-07 14:05:09 gives 25 03 07 14
        // 05 09.
        QTest::newRow("session start 2025-03-07 14:05:09")
            << buildFrame(cmdSession, paramSessionStart,
                          sessionStartPayload(QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9))))
            << frameFromHex("0e010000000000250307140509");
        // The year keeps only its last two digits, so 1999 becomes 99, and 59 seconds stays the
        // BCD byte 59, not 0x3b.
        QTest::newRow("session start, last second of 1999")
            << buildFrame(cmdSession, paramSessionStart,
                          sessionStartPayload(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59))))
            << frameFromHex("0e010000000000991231235959");
        // The session end code becomes four packed-BCD bytes: 20110515 gives 20 11 05 15.
        QTest::newRow("session end, code 20110515")
            << buildFrame(cmdSession, paramSessionEnd, sessionEndPayload(20110515))
            << frameFromHex("0e020020110515");
        QTest::newRow("identity request") << buildFrame(cmdSession, paramInformation, identityRequestPayload())
                                          << frameFromHex("0e0300ff0f00");
        QTest::newRow("address request") << buildFrame(cmdSession, paramInformation, addressRequestPayload())
                                         << frameFromHex("0e0300ff03");
        QTest::newRow("status and weight request") << buildFrame(cmdStatusAndWeight, 0) << frameFromHex("670000");
        QTest::newRow("event request") << buildFrame(cmdEvents, 0) << frameFromHex("870000");
        // The block number goes into the parameter and, as three little-endian bytes, into the
        // payload: block 5 gives parameter 05 00 and payload 05 00 00.
        QTest::newRow("PLU map block 0") << buildFrame(cmdPluMap, 0, pluMapRequestPayload(0))
                                         << frameFromHex("780000000000");
        QTest::newRow("PLU map block 5") << buildFrame(cmdPluMap, 5, pluMapRequestPayload(5))
                                         << frameFromHex("780500050000");
        QTest::newRow("extra test request") << buildFrame(cmdSession, paramExtraTest, extraTestPayload())
                                            << frameFromHex("0e0a00beea");
        QTest::newRow("parameter little-endian") << buildFrame(0x0F, 0x1234) << frameFromHex("0f3412");
        QTest::newRow("parameter 0xFFFF") << buildFrame(0x0F, 0xFFFF) << frameFromHex("0fffff");
        // A 300-byte payload keeps only its first 256 bytes, so the 3-byte header plus the payload
        // fills the frame exactly and no zero padding follows.
        QTest::newRow("payload cut to 256 bytes")
            << buildFrame(0x79, 1, QByteArray(300, 'x')) << QByteArray::fromHex("790100") + QByteArray(256, 'x');
    }
    void requests()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, expected);
        // Every built frame has exactly 259 bytes, whatever the payload length.
        QCOMPARE(frame.size(), 259);
        QCOMPARE(frame.toHex(), expected.toHex());
    }

    void payloadWidths()
    {
        // The payloads themselves, without the zero bytes a frame adds.
        QCOMPARE(sessionStartPayload(QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9))).toHex(),
                 QByteArray("00000000250307140509"));
        // The session end payload is always four BCD bytes, so 1 gives 00 00 00 01.
        QCOMPARE(sessionEndPayload(1).toHex(), QByteArray("00000001"));
        // The PLU map payload holds only the three low bytes, lowest first: 0x030201 gives 01 02
        // 03.
        QCOMPARE(pluMapRequestPayload(0x030201).toHex(), QByteArray("010203"));
    }

    // The driver builds one frame after another in the same buffer.
    void writeIntoBuffer()
    {
        // The 0x55 fill shows that writeHeader and writePayload overwrite only the bytes they
        // write. The size stays frameSize, and everything after the payload keeps the old fill.
        QByteArray buffer(frameSize, '\x55');
        writeHeader(buffer, 0x0E, 0x0102);
        writePayload(buffer, QByteArray::fromHex("aabb"));
        QCOMPARE(buffer.left(8).toHex(), QByteArray("0e0201aabb555555"));
        QCOMPARE(buffer.size(), frameSize);

        QByteArray empty;
        // On an empty buffer, writeHeader grows it to the 3 header bytes, and writePayload then
        // appends without padding to a full frame.
        writeHeader(empty, 0x67, 0);
        QCOMPARE(empty.toHex(), QByteArray("670000"));
        writePayload(empty, QByteArray::fromHex("01"));
        QCOMPARE(empty.toHex(), QByteArray("67000001"));
    }

    // fitToFrame zero-pads a short buffer and cuts a long one to frameSize. An empty buffer
    // becomes a full frame of zeros.
    void fitToFrame_data()
    {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty: all zero") << QByteArray() << QByteArray(frameSize, '\0');
        QTest::newRow("short: padded") << QByteArray("abc") << QByteArray("abc") + QByteArray(256, '\0');
        QTest::newRow("long: cut") << QByteArray(300, 'z') << QByteArray(frameSize, 'z');
        QTest::newRow("exact: kept") << QByteArray(frameSize, 'q') << QByteArray(frameSize, 'q');
    }
    void fitToFrame()
    {
        QFETCH(QByteArray, buffer);
        QFETCH(QByteArray, expected);
        MLSFrames::fitToFrame(buffer);
        QCOMPARE(buffer, expected);
    }

    // A lone 02 is an acknowledgement. Three or more bytes starting 04 00 are a refusal. When
    // awaitingData is true, exactly frameSize bytes are a data answer, even if they start 04 00.
    // When it is false, a full frame starting 04 00 still counts as a refusal, and other full
    // frames count as data answers.
    void classify_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("awaitingData");
        QTest::addColumn<MAnswerKind>("kind");

        QTest::newRow("02") << QByteArray::fromHex("02") << false << MAnswerKind::Acknowledgement;
        QTest::newRow("02 02: no acknowledgement") << QByteArray::fromHex("0202") << false << MAnswerKind::Other;
        QTest::newRow("03") << QByteArray::fromHex("03") << false << MAnswerKind::Other;
        QTest::newRow("empty") << QByteArray() << false << MAnswerKind::Other;
        QTest::newRow("04 00: no refusal") << QByteArray::fromHex("0400") << false << MAnswerKind::Other;
        QTest::newRow("04 00 01") << QByteArray::fromHex("040001") << false << MAnswerKind::Refusal;
        QTest::newRow("04 00 06 02") << QByteArray::fromHex("04000602") << false << MAnswerKind::Refusal;
        QTest::newRow("05 00 01") << QByteArray::fromHex("050001") << false << MAnswerKind::Other;
        QTest::newRow("259 bytes") << frameFromHex("0e03") << false << MAnswerKind::DataAnswer;
        // One byte short of or over frameSize is not a data answer, even while data is awaited.
        QTest::newRow("258 bytes") << QByteArray(258, 'a') << true << MAnswerKind::Other;
        QTest::newRow("260 bytes") << QByteArray(260, 'a') << true << MAnswerKind::Other;
        QTest::newRow("259 bytes from 04, to a command") << frameFromHex("040001") << false << MAnswerKind::Refusal;
        QTest::newRow("259 bytes from 04, to a request") << frameFromHex("040001") << true << MAnswerKind::DataAnswer;
        QTest::newRow("short refusal while awaiting data") << QByteArray::fromHex("040002") << true
                                                           << MAnswerKind::Refusal;
        QTest::newRow("02 while awaiting data") << QByteArray::fromHex("02") << true << MAnswerKind::Acknowledgement;
    }
    void classify()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, awaitingData);
        QFETCH(MAnswerKind, kind);
        QCOMPARE(classifyAnswer(answer, awaitingData), kind);
    }

    // The code is bytes 1 and 2 read as a signed high byte and signed low byte, plus 29: 04 00 05
    // gives 5 + 29 = 34, and 04 01 00 gives 256 + 29 = 285. Any result of 0 or less becomes 30.
    void refusalCodes_data()
    {
        QTest::addColumn<QByteArray>("refusal");
        QTest::addColumn<int>("code");

        QTest::newRow("1: common internal scale error") << QByteArray::fromHex("040001") << 30;
        QTest::newRow("2") << QByteArray::fromHex("04000200") << 31;
        QTest::newRow("5") << QByteArray::fromHex("04000500") << 34;
        QTest::newRow("16") << QByteArray::fromHex("04001000") << 45;
        QTest::newRow("sub-code ignored outside print errors") << QByteArray::fromHex("04000309") << 32;
        // When bytes 1 and 2 give 6, byte 3 is a signed sub-code added to 34: 02 gives 36, and ff
        // gives 33.
        QTest::newRow("print error: remove label") << QByteArray::fromHex("04000602") << 36;
        QTest::newRow("print error 0: bad hardware") << QByteArray::fromHex("04000600") << 34;
        QTest::newRow("print error 9: change weight") << QByteArray::fromHex("04000609") << 43;
        // A missing sub-code byte counts as 0, giving 34. Bytes after the sub-code are ignored.
        QTest::newRow("print error, no sub-code byte") << QByteArray::fromHex("040006") << 34;
        QTest::newRow("print error, bytes after the sub-code") << QByteArray::fromHex("04000603ffff") << 37;
        QTest::newRow("high byte counts 256") << QByteArray::fromHex("04010000") << 285;
        QTest::newRow("signed sub-code") << QByteArray::fromHex("040006ff") << 33;
        QTest::newRow("refusal 0") << QByteArray::fromHex("040000") << 29;
        // e3 is read as -29, so -29 + 29 = 0, which falls back to 30.
        QTest::newRow("maps to 0") << QByteArray::fromHex("0400e3") << 30;
        QTest::newRow("maps below 0") << QByteArray::fromHex("0400e2") << 30;
        QTest::newRow("negative high byte") << QByteArray::fromHex("04ff00") << 30;
        // The sub-code de is -34, so 34 - 34 = 0, which also falls back to 30.
        QTest::newRow("print error mapping to 0") << QByteArray::fromHex("040006de") << 30;
        QTest::newRow("print error mapping below 0") << QByteArray::fromHex("04000680") << 30;
    }
    void refusalCodes()
    {
        QFETCH(QByteArray, refusal);
        QFETCH(int, code);
        QCOMPARE(refusalErrorCode(refusal), code);
    }

    void constants()
    {
        // Both fit the frames that carry them: eight and four packed-BCD digits.
        QVERIFY(MLSConstants::sessionCode >= 10000000u && MLSConstants::sessionCode <= 99999999u);
        QVERIFY(MLSConstants::firmwareUpdateCode >= 1000u && MLSConstants::firmwareUpdateCode <= 9999u);
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestLSFrames)
#include "tst_lsframes.moc"
