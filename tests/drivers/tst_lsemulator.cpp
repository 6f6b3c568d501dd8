// The LS215 emulator itself, spoken to by a plain UDP client: the driver's tests rely on it
// to refuse every frame that breaks the wire format or comes outside a session, to lay out
// its answers at the byte offsets the driver reads (golden bytes written here), to spoil
// its answers exactly as asked, to keep track of the sessions and to decode what the
// commands carry (frames written here in hex, after the record and message layouts and
// their worked examples), refusing what no sound driver sends.

#include "childprocess.h"
#include "tests/support/emulatortesting.h"
#include "tests/support/lsscaletesting.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTextCodec>
#include <QtTest>

#include <memory>

// Registers MLSScaleState with Qt's meta-type system. answers_data can then make it a data column
// with QTest::addColumn, and answers can read it back with QFETCH; neither call compiles for an
// unregistered type.
Q_DECLARE_METATYPE(MLSScaleState)

namespace {

// The one-byte answer to every command frame the emulator accepts. Requests (identity, address,
// status, events, map) are instead answered with 259 bytes, so several tests tell the two kinds of
// answer apart by size alone.
const QByteArray acknowledgement = QByteArray::fromHex("02");
// The three-byte answer to a frame that breaks the rules. It is a refusal: 0x04, then a 16-bit
// code high byte first, here 1; faults() shows code 0x0106 coming out as 04 01 06. A Refuse fault
// with its default code gives these same bytes (faultOccurrence), so tests tell a violation from
// an injected refusal through violations(), not through the bytes.
const QByteArray violationRefusal = QByteArray::fromHex("040001");

using MClient = K7EmulatorTesting::MUdpClient;

// A 259-byte frame: command, parameter (low byte first), the payload from byte 3 on.
QByteArray frame(int aCommand, int aParameter, const QByteArray& aPayloadHex = QByteArray())
{
    // Starts from 259 zero bytes, so every byte the caller leaves alone is zero. The emulator
    // checks those unused bytes, which is why setting one stray byte with withByte is enough to
    // get a frame refused.
    QByteArray bytes(259, '\0');
    bytes[0] = char(aCommand);
    // The parameter goes low byte first at offset 1, high byte at offset 2. For example, 0x4005
    // (16389) goes out as 05 40, which is how newMessageFrames numbers chunk 1 of message 5.
    bytes[1] = char(aParameter & 0xFF);
    bytes[2] = char((aParameter >> 8) & 0xFF);
    const QByteArray payload = QByteArray::fromHex(aPayloadHex);
    // The payload overwrites from byte 3 on. replace swaps exactly payload.size() bytes, so a
    // payload of up to 256 bytes keeps the frame at 259 bytes; a longer one would make the frame
    // grow.
    bytes.replace(3, payload.size(), payload);
    return bytes;
}

// aFrame with byte aOffset set to aValue.
QByteArray withByte(QByteArray aFrame, int aOffset, int aValue)
{
    // Sets one byte past what the helpers build. Examples are the last byte, 258, to show the
    // whole payload is recorded, or a byte the emulator requires to stay zero.
    aFrame[aOffset] = char(aValue);
    return aFrame;
}

// The clock of K7LSTesting::fixedClock, 2025-03-07 14:05:09.
QByteArray sessionStart(const QByteArray& aClockHex = "250307140509")
{
    // The payload is four zero bytes at 3..6, then six packed-BCD clock bytes at 7..12: year (two
    // digits), month, day, hour, minute, second. keepsSessions reads "991231235959" as 2099-12-31
    // 23:59:59 and "000101000000" as 2000-01-01 00:00. Byte 13 must stay zero.
    return frame(0x0E, 1, "00000000" + aClockHex);
}

QByteArray sessionEnd(const QByteArray& aCodeHex = "12345678")
{
    // The session code is four packed-BCD bytes at 3..6, read as the decimal number they spell.
    // "12345678" becomes lastSessionCode 12345678, and "00000001" becomes 1.
    return frame(0x0E, 2, aCodeHex);
}

// The identity and address requests share command 0x0E with parameter 3. Byte 4 chooses between
// them (0x0F or 0x03), and the identity form also needs byte 5 to be zero.
QByteArray identityRequest() { return frame(0x0E, 3, "FF0F00"); }
QByteArray addressRequest() { return frame(0x0E, 3, "FF03"); }
// Status and events requests carry no payload. A non-zero parameter or any non-zero payload byte
// gets them refused.
QByteArray statusRequest() { return frame(0x67, 0); }
QByteArray eventsRequest() { return frame(0x87, 0); }
// The map block number goes in the parameter and again as the single byte 3, followed by two zero
// bytes; block 2 is 78 02 00 02 00 00. The emulator refuses a byte 3 that differs from the
// parameter, and any block above 5.
QByteArray mapRequest(int aBlock) { return frame(0x78, aBlock, QByteArray::number(aBlock, 16).rightJustified(2, '0') + "0000"); }

// A 259-byte answer: aHex, then zero bytes.
QByteArray answer(const QByteArray& aHex)
{
    // Golden answers are compared in full, so the zero bytes after the written head are checked as
    // well.
    return QByteArray::fromHex(aHex).leftJustified(259, '\0');
}

// A 32-byte text field of the status answer: aText in hex, then spaces.
QByteArray textField(const QByteArray& aTextHex)
{
    // Each hex pair is one byte, so "414243" gives 3 bytes and 29 spaces. A text of 32 bytes or
    // more gets no spaces, because repeated() with a count below 1 returns an empty array.
    return aTextHex + QByteArray("20").repeated(32 - aTextHex.size() / 2);
}

// aText in hex.
QByteArray hex(const QByteArray& aText)
{
    // Test data is built as hex text throughout, so readable names and texts go through this
    // helper before being joined to hex fields.
    return aText.toHex();
}

// A 36-byte name field in hex: aName, then spaces.
QByteArray nameHex(const QByteArray& aName)
{
    // Pads with spaces (0x20) to 36 characters. leftJustified does not cut by default, so a name
    // longer than 36 would make the record longer than its size.
    return hex(aName.leftJustified(36, ' '));
}

// Record bytes 36..63 in hex where they do not matter: PLU aNumber, label 0, no discount,
// dep 1, bar code type 7, price 1.00, unit 1, shelf life 0 (0x00 0x80), message 0, the
// add-in's date area, no tare, the number as the code.
QByteArray plainFields(int aNumber)
{
    // Six decimal digits used as hex digits, so the number travels as three packed-BCD bytes: 123
    // becomes 00 01 23.
    const QByteArray number = QByteArray::number(aNumber).rightJustified(6, '0');
    // Byte counts are 3+1+1+1+1+4+1+2+2+4+3+5 = 28, so with the 36-byte name the record is exactly
    // 64 bytes. The offsets are: number 36..38, label 39, discount 40, dep 41, bar code type 42,
    // price 43..46, unit 47, shelf life 48..49, message 50..51, date area 52..55, tare area 56..58
    // and code 59..63. pluViolations names the same bytes 38, 41, 46 and 63.
    return number + "01" "00" "01" "07" "00000100" "01" "0080" "0000" "00000005" "000000" "0000" + number;
}

// A 64-byte record in hex.
QByteArray record64(const QByteArray& aName, int aNumber)
{
    return nameHex(aName) + plainFields(aNumber);
}

// A 128-byte record in hex: the name field, the fields, aSecondName and zero bytes.
QByteArray record128(const QByteArray& aName, int aNumber, const QByteArray& aSecondName = QByteArray())
{
    // The first 64 bytes are the short record, then the second name part and zero bytes up to 128
    // in all. A second part over 64 bytes would make the repeat count negative, giving no padding
    // and a record longer than 128.
    return nameHex(aName) + plainFields(aNumber) + hex(aSecondName) + QByteArray("00").repeated(64 - aSecondName.size());
}

// aHex with the bytes from aOffset on replaced by aBytesHex.
QByteArray patched(QByteArray aHex, int aOffset, const QByteArray& aBytesHex)
{
    // aOffset counts bytes but the text is hex, so the position is doubled. The replaced length
    // equals the new text's length, so the record keeps its size; patched(plain, 38, "2A")
    // rewrites hex characters 76 and 77.
    return aHex.replace(2 * aOffset, aBytesHex.size(), aBytesHex);
}

QByteArray zeros(int aCount)
{
    return QByteArray("00").repeated(aCount);
}

// The 16 lines of a message, all empty.
QList<QByteArray> emptyLines()
{
    QList<QByteArray> lines;
    for (int i = 0; i < 16; ++i)
        lines.append(QByteArray());
    return lines;
}

// The four 0x73 frames of new-structure message aNumber (aMessage: 1024 bytes).
QList<QByteArray> newMessageFrames(int aNumber, const QByteArray& aMessage)
{
    QList<QByteArray> frames;
    for (int chunk = 0; chunk < 4; ++chunk)
        frames.append(frame(0x73, aNumber | chunk << 14, aMessage.mid(256 * chunk, 256).toHex()));
    return frames;
}

// A new-structure message: the head, aTextHex, spaces to 1024 bytes.
QByteArray newMessage(const QByteArray& aTextHex)
{
    // Seven head bytes, then the text, then spaces to 1024 bytes; the emulator refuses zero-byte
    // padding. With CR LF, "Contains nuts" and 15 more CR LF, the text takes 2 + 13 + 30 = 45
    // bytes. Padding therefore starts at byte 52, where refusesBadContent's zero-padded row is
    // refused.
    return QByteArray::fromHex("00040700000000" + aTextHex).leftJustified(1024, ' ');
}

// The short form of a message whose line 0 is "Contains nuts" and lines 1 to 15 empty:
// lines 1 to 7 start at 22, 24, ... 34.
QByteArray containsNutsShortForm()
{
    return "16181A1C1E2022" + hex("Contains nuts") + QByteArray("0D0A").repeated(16);
}

// A label header payload: type byte, 448 by 320 dots (or aSizeHex), slot 0 present with
// coordinates 0x0010 and 0x0020 and values 3, 4, 5, then aMoreSlotsHex and zero bytes.
QByteArray labelHeader(const QByteArray& aTypeHex, const QByteArray& aSizeHex = "C0014001", const QByteArray& aMoreSlotsHex = QByteArray())
{
    // The type byte is at payload 0. Width and height follow at 1..4 as 16-bit little-endian
    // values (C0 01 is 448, 40 01 is 320), then three zero bytes, then 8-byte slots, of which
    // labels() shows 31. Slot 0 here is presence 01, coordinates 10 00 and 20 00, and values 03 04
    // 05. An absent slot must be all zero.
    return aTypeHex + aSizeHex + "000000" "0110002000030405" + aMoreSlotsHex;
}

// A 256-byte chunk of the byte aByteHex.
QByteArray chunkOf(const QByteArray& aByteHex)
{
    // A full 256-byte payload, so each label chunk fills its frame. A distinct byte per chunk lets
    // the joined bitmap show the chunks' order.
    return aByteHex.repeated(256);
}

// The firmware file of 8449 bytes whose blocks 32 and 33 the tests send: block 32 holds
// 0x80, 0x81, ... 0xFF, 0x00, ... 0x7F with the version bytes 0x85 0x02 at file offsets
// 8445 and 8446 (size - 4 and size - 3), block 33 the one byte 0xC3. Their signed bytes add
// up to -561, 0xFDCF as 16 bits (worked out apart from the emulator).
QByteArray firmwareBlock32()
{
    // 0x80 + i wraps when stored as a char: i = 127 gives 0xFF, i = 128 gives 0x00 and i = 255
    // gives 0x7F. These are the signed byte values the emulator adds up.
    QByteArray block;
    for (int i = 0; i < 256; ++i)
        block.append(char(0x80 + i));
    // Block n starts at file offset 256 n, so block 32 starts at 8192 and indexes 253 and 254 are
    // offsets 8445 and 8446. Block 33's single byte is offset 8448, which makes the 8449 bytes.
    block[253] = char(0x85);
    block[254] = char(0x02);
    return block;
}

std::unique_ptr<MLSScaleEmulator> startWithClient(MClient& aClient, bool aOpenSession)
{
    // Returns null if the emulator does not start, if the client cannot open its port, or if the
    // session start is not answered with exactly 0x02. Callers QVERIFY the pointer before using
    // it.
    auto emulator = K7LSTesting::startEmulator();
    if (!emulator || !aClient.open(emulator->port()))
        return nullptr;
    if (aOpenSession && aClient.exchange(sessionStart()) != acknowledgement)
        return nullptr;
    return emulator;
}

} // namespace

class TestLSEmulator : public QObject
{
    Q_OBJECT
private slots:
    void refusesBadFrames_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("inSession");
        // The violation is matched as a substring of the recorded text. A row may therefore give
        // only the tail, as the 30 February and 24 hours rows do.
        QTest::addColumn<QString>("violation");
        // 258 and 260 bytes are one off the fixed size in each direction. The 2-byte row is
        // refused for its size with the same wording, although its first bytes look like a status
        // request.
        QTest::newRow("258 bytes") << statusRequest().left(258) << true << "datagram of 258 bytes, not 259";
        QTest::newRow("260 bytes") << statusRequest() + '\0' << true << "datagram of 260 bytes, not 259";
        QTest::newRow("2 bytes: no header") << QByteArray::fromHex("6700") << true << "datagram of 2 bytes, not 259";
        // Outside a session, requests, commands and even a session end are refused; only a session
        // start is taken.
        QTest::newRow("request outside a session") << statusRequest() << false << "67/0 outside a session";
        QTest::newRow("command outside a session") << frame(0x0B, 1) << false << "0B/1 outside a session";
        QTest::newRow("session end outside a session") << sessionEnd() << false << "0E/2 outside a session";
        // Byte 9 is the day: "25031A140509" puts 0x1A there, whose low nibble is above 9. The rows
        // after it are valid BCD but not a real date or time, so the clock is also checked as a
        // calendar date.
        QTest::newRow("clock digit above 9") << sessionStart("25031A140509") << false
                                             << "session start clock: byte 9 is 0x1A, not packed BCD";
        QTest::newRow("clock month 13") << sessionStart("251307140509") << false
                                        << "session start: clock 25 13 07 14 05 09 is no date and time";
        QTest::newRow("clock 30 February") << sessionStart("250230140509") << false << "is no date and time";
        QTest::newRow("clock 24 hours") << sessionStart("250307240509") << false << "is no date and time";
        // Byte 3 is the first of the four leading zero bytes, and byte 13 comes right after the
        // clock. Both rows run outside a session, so the start is judged on its own.
        QTest::newRow("session start byte 3") << withByte(sessionStart(), 3, 0x01) << false
                                              << "session start: byte 3 is 0x01 where 0x00";
        QTest::newRow("session start byte 13") << withByte(sessionStart(), 13, 0x20) << false
                                               << "session start: byte 13 is 0x20 where 0x00";
        // "12345A78" puts 0x5A in byte 5, the third code byte. This row runs in a session, so the
        // end is not refused first for coming outside one.
        QTest::newRow("session code digit above 9") << sessionEnd("12345A78") << true
                                                    << "session end code: byte 5 is 0x5A, not packed BCD";
        QTest::newRow("session end byte 258") << withByte(sessionEnd(), 258, 0xFF) << true
                                              << "session end: byte 258 is 0xFF where 0x00";
        QTest::newRow("unknown command") << frame(0x55, 0) << true << "unknown command 0x55 parameter 0";
        QTest::newRow("0x0E parameter 5") << frame(0x0E, 5) << true << "unknown command 0x0E parameter 5";
        // 0x103 has the identity parameter 3 as its low byte, and the payload is a valid identity
        // payload. This row therefore shows that both parameter bytes are read: 259 is an unknown
        // parameter.
        QTest::newRow("0x0E parameter 0x103") << frame(0x0E, 0x103, "FF0F00") << true << "unknown command 0x0E parameter 259";
        QTest::newRow("identity 0xFF 0x0F 0x01") << frame(0x0E, 3, "FF0F01") << true
                                                 << "identity request: byte 5 is 0x01 where 0x00";
        QTest::newRow("identity 0xFF 0x04") << frame(0x0E, 3, "FF04") << true << "identity request: byte 4 is 0x04 where 0x0F";
        QTest::newRow("identity without payload") << frame(0x0E, 3) << true << "identity request: byte 3 is 0x00 where 0xFF";
        // Byte 100 lies well past the three identity bytes, yet it is refused. Every payload byte
        // a frame does not use must stay zero.
        QTest::newRow("identity with a stray byte") << withByte(identityRequest(), 100, 0x01) << true
                                                    << "identity request: byte 100 is 0x01 where 0x00";
        QTest::newRow("address with a third byte") << frame(0x0E, 3, "FF0300AA") << true
                                                   << "address request: byte 6 is 0xAA where 0x00";
        // Parameter 10 is the extra test, whose payload must be BE EA, as in extraTestAnswered. BE
        // EB is refused at byte 4.
        QTest::newRow("extra test 0xBE 0xEB") << frame(0x0E, 10, "BEEB") << true
                                              << "extra test request: byte 4 is 0xEB where 0xEA";
        QTest::newRow("status parameter 1") << frame(0x67, 1) << true << "status request: parameter 1 where 0";
        QTest::newRow("events with payload") << frame(0x87, 0, "01") << true << "events request: byte 3 is 0x01 where 0x00";
        // The map has six blocks, 0 to 5, of 256 bytes each; answers_data reads all of them.
        QTest::newRow("PLU map block 6") << frame(0x78, 6, "060000") << true << "PLU map request: block 6 beyond 0 to 5";
        QTest::newRow("PLU map block 2 carrying 3") << frame(0x78, 2, "030000") << true
                                                    << "PLU map request: byte 3 is 0x03 where 0x02";
        // "000001" writes the block as a 24-bit big-endian number. The emulator wants it as the
        // single byte 3, so it finds 0x00 there.
        QTest::newRow("PLU map block 1 as 24 bits big-endian") << frame(0x78, 1, "000001") << true
                                                               << "PLU map request: byte 3 is 0x00 where 0x01";
    }
    // Each row sends one datagram, after a session start only when the row asks for one. It then
    // checks that exactly one violation was logged and that it is recorded with the raw bytes and
    // the session state of the moment.
    void refusesBadFrames()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(bool, inSession);
        QFETCH(QString, violation);
        MClient client;
        auto emulator = startWithClient(client, inSession);
        QVERIFY(emulator);

        // A broken frame is answered with the refusal, and exactly one violation is logged, so one
        // frame never gives rise to two complaints.
        QCOMPARE(client.exchange(datagram), violationRefusal);
        const QStringList violations = emulator->violations();
        QCOMPARE(violations.size(), 1);
        QVERIFY2(violations.first().contains(violation), qPrintable(violations.first()));
        // frames() keeps refused frames too, with the datagram byte for byte, even when its length
        // is wrong.
        const MLSFrameRecord record = emulator->frames().last();
        QCOMPARE(record.raw, datagram);
        QCOMPARE(record.violation, violations.first());
        QCOMPARE(record.inSession, inSession);
        // A refused frame changes nothing: the session is as it was, and a sound frame after
        // it is answered as usual.
        QCOMPARE(emulator->sessionOpen(), inSession);
        QCOMPARE(emulator->completedSessions(), 0);
        // The follow-up frame is one that each state accepts. In a session that is a status
        // request, answered with 259 bytes; outside one it is a session start, answered with the
        // 1-byte acknowledgement.
        QCOMPARE(client.exchange(inSession ? statusRequest() : sessionStart()).size(), inSession ? 259 : 1);
        // The count is still one, so the follow-up frame was not refused.
        QCOMPARE(emulator->violations().size(), 1);
    }

    // A sound frame of every command is acknowledged and recorded as it came.
    void acknowledgesCommands_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("range erase") << frame(0x0E, 4, "0004FF07");
        QTest::newRow("64-byte PLU records") << frame(0x0B, 0, record64("Milk", 1));
        QTest::newRow("128-byte PLU records") << frame(0x7B, 0, record128("Milk", 1) + record128("Tea", 2));
        // Byte 258 is set to 0xEE so the check on record.payload (bytes 3..258) shows the frame's
        // last byte is kept.
        QTest::newRow("extended-text block") << withByte(frame(0x79, 1000, "0102030405"), 258, 0xEE);
        QTest::newRow("old message") << frame(0x62, 5, containsNutsShortForm());
        QTest::newRow("new message chunk 0") << newMessageFrames(5, newMessage(hex("A") + QByteArray("0D0A").repeated(16))).first();
        QTest::newRow("label header 0x09") << frame(0x09, 248, labelHeader("00"));
        QTest::newRow("label header 0x90") << frame(0x90, 2, labelHeader("08"));
        // Pairs of font command and the number of its first chunk. A font upload that starts at
        // any other chunk is refused (refusesBadContent), so each row starts where fonts_data
        // starts.
        const QList<QPair<int, int>> fonts{{0x03, 256}, {0x04, 272}, {0x05, 960}, {0x06, 0}, {0x95, 0},
                                           {0x97, 0},   {0x98, 0},   {0x99, 0},   {0x9A, 0}};
        for (const auto& font : fonts)
            QTest::addRow("font 0x%02X", font.first) << withByte(frame(font.first, font.second, "0102030405"), 258, 0xEE);
        // Payload 68 00 is key 104 with value 0, as remoteKeys decodes it.
        QTest::newRow("remote key") << frame(0x86, 0, "6800");
        // The firmware start carries version bytes 0x85 0x02 and then 0x57 ('W'), the byte
        // refusesBadContent requires at byte 5.
        QTest::newRow("firmware start") << frame(0x0F, 0, "850257");
        // The message-area erase carries the extended-text range bytes 30 03 F4 03 and a zero
        // byte, just as clearGoods sends it.
        QTest::newRow("message-area erase") << frame(0x77, 0, "3003F40300");
    }
    void acknowledgesCommands()
    {
        QFETCH(QByteArray, sent);
        MClient client;
        auto emulator = startWithClient(client, true);
        QVERIFY(emulator);
        QCOMPARE(client.exchange(sent), acknowledgement);
        QCOMPARE(emulator->violations(), QStringList());
        const MLSFrameRecord record = emulator->frames().last();
        const int command = quint8(sent.at(0));
        // The parameter is read low byte first, matching the order frame() writes it, so
        // record.parameter can be compared directly.
        const int parameter = quint8(sent.at(1)) | quint8(sent.at(2)) << 8;
        QCOMPARE(record.command, command);
        QCOMPARE(record.parameter, parameter);
        QCOMPARE(record.payload, sent.mid(3));
        QVERIFY(record.inSession);
        // A commands() entry is the command as two upper-case hex digits, a slash and the
        // parameter in decimal. 0x0B with 0 gives "0B/0", and 0x73 with 0x4005 gives "73/16389".
        QCOMPARE(emulator->commands().last(), QStringLiteral("%1/%2").arg(command, 2, 16, QLatin1Char('0')).toUpper().arg(parameter));
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<MLSScaleState>("state");
        QTest::addColumn<QByteArray>("expected");
        // A default-constructed state is what the emulator answers with until setState changes it.
        const MLSScaleState standard;

        // Markers, model "215B  ", kind 2, 4000 PLUs, extended text at 1000, firmware 2670 of
        // 2019-04-17, 64-byte records.
        QTest::newRow("identity, default") << identityRequest() << standard
                                           << answer("0E0300" "AA" "323135422020" "AA" "02" "00" "0FA0" "03E8" "00002670"
                                                     "2019" "04" "17" "40");
        MLSScaleState other;
        // With the markers off, both bytes that held 0xAA become zero.
        other.identityMarkers = false;
        // A model shorter than six bytes is padded with zero bytes, not spaces: "LS5" gives 4C 53
        // 35 00 00 00.
        other.modelChars = "LS5";
        other.kindCode = 18;
        other.maxPLUCount = 65535;
        other.extTextBase = 0x1234;
        other.firmwareNumber = 12345678;
        other.firmwareDate = QDate(2021, 12, 31);
        // After the record-size byte come three zero bytes, the extended name length (40 as 0x28),
        // two zero bytes and the message structure byte.
        other.pluRecordIndicator = 128;
        other.extNameLength = 40;
        other.messageStructure = 1;
        QTest::newRow("identity, set") << identityRequest() << other
                                       << answer("0E0300" "00" "4C5335000000" "00" "12" "00" "FFFF" "1234" "12345678"
                                                 "2021" "12" "31" "80" "000000" "28" "0000" "01");
        // 3000 goes out as 00 00 30 00, so the number is written in packed BCD, not in binary.
        other.firmwareNumber = 3000;
        QTest::newRow("identity, firmware 3.0") << identityRequest() << other
                                                << answer("0E0300" "00" "4C5335000000" "00" "12" "00" "FFFF" "1234" "00003000"
                                                          "2021" "12" "31" "80" "000000" "28" "0000" "01");

        QTest::newRow("address, default") << addressRequest() << standard << answer("0E0300" "7F000001" "20190417");
        other.ownAddress = QHostAddress(QStringLiteral("192.168.0.154"));
        other.serialBytes = QByteArray::fromHex("1A000001");
        QTest::newRow("address, set") << addressRequest() << other << answer("0E0300" "C0A8009A" "1A000001");

        // The status answer is laid out as 32 status bytes and five 32-byte text fields, then the
        // raw weight as a signed 32-bit big-endian number. A stability byte, the tare in grams in
        // the same 32-bit form and one extra flag byte follow. By default the weight is 00 00 05
        // DC (1500), the stability 1 and the tare 0.
        QTest::newRow("status, default") << statusRequest() << standard
                                         << answer("670000" + QByteArray("00").repeated(32) + textField("") + textField("")
                                                   + textField("312E353030") + textField("") + textField("") + "000005DC" "01"
                                                   "00000000" "00");
        MLSScaleState status;
        // statusBytes fills only the start of the 32-byte status area; the other 28 bytes stay
        // zero.
        status.statusBytes = QByteArray::fromHex("80000020");
        status.infoText1 = "ABC";
        status.infoNumberText = "42";
        status.weightText = "-------";
        // Forty bytes do not fit the field, so they are cut to 32 with no space padding. The
        // expected answer therefore writes 32 'x' bytes directly rather than using textField.
        status.infoText2 = QByteArray(40, 'x');
        status.infoText3 = "z";
        // Negative numbers go out in two's complement: -1500 as FF FF FA 24 and tare -250 as FF FF
        // FF 06.
        status.weightRaw = -1500;
        status.stability = 0;
        status.tareGrams = -250;
        status.extFlag = 1;
        QTest::newRow("status, set") << statusRequest() << status
                                     << answer("670000" "80000020" + QByteArray("00").repeated(28) + textField("414243")
                                               + textField("3432") + textField("2D2D2D2D2D2D2D") + QByteArray("78").repeated(32)
                                               + textField("7A") + "FFFFFA24" "00" "FFFFFF06" "01");

        QTest::newRow("events, none") << eventsRequest() << standard << answer("870000");
        MLSScaleState events;
        // Event bytes are copied as given after the 3-byte head. With no events, the answer is
        // only the head and zero bytes.
        events.eventBytes = QByteArray::fromHex("2503071405098123" "2412310000000001");
        QTest::newRow("events, two") << eventsRequest() << events << answer("870000" "2503071405098123" "2412310000000001");

        MLSScaleState map;
        // Only the first and last byte of each 256-byte block are marked, so a block read from the
        // wrong offset, or shifted by one, shows at once.
        for (int block = 0; block < 6; ++block) {
            map.pluMap[256 * block] = char(block + 1);
            map.pluMap[256 * block + 255] = char(0xF0 + block);
        }
        for (int block = 0; block < 6; ++block) {
            // The answer head is 0x78, the block number and 0x00, followed by that block's 256 map
            // bytes from byte 3 on. Byte 258 is the block's last byte.
            QByteArray expected = answer("78" + QByteArray::number(block, 16).rightJustified(2, '0') + "00"
                                         + QByteArray::number(block + 1, 16).rightJustified(2, '0'));
            expected[258] = char(0xF0 + block);
            QTest::addRow("PLU map block %d", block) << mapRequest(block) << map << expected;
        }
        // A 1300-byte map ends inside block 5, which would cover bytes 1280..1535. So 20 bytes of
        // 0x55 are sent, and zeros stand for the rest.
        QTest::newRow("PLU map block 5 of a short map") << mapRequest(5) << [] {
            MLSScaleState shortMap;
            shortMap.pluMap = QByteArray(1300, char(0x55));
            return shortMap;
        }() << answer("780500" + QByteArray("55").repeated(20));
    }
    void answers()
    {
        QFETCH(QByteArray, request);
        QFETCH(MLSScaleState, state);
        QFETCH(QByteArray, expected);
        MClient client;
        auto emulator = startWithClient(client, true);
        QVERIFY(emulator);
        // setState comes after the session start, so only the request below is answered from the
        // row's state.
        emulator->setState(state);
        // Checks the golden bytes themselves first. A row built to the wrong size then fails here,
        // not as a puzzling byte difference.
        QCOMPARE(expected.size(), 259);
        const QByteArray received = client.exchange(request);
        // Compared as hex so that a failure prints readable bytes.
        QCOMPARE(received.toHex(), expected.toHex());
        QCOMPARE(emulator->violations(), QStringList());
    }

    void extraTestAnswered()
    {
        MClient client;
        auto emulator = startWithClient(client, true);
        QVERIFY(emulator);
        // BE EA is the only extra-test payload the emulator takes. Its answer is checked only for
        // its size and its head 0E 0A 00.
        const QByteArray received = client.exchange(frame(0x0E, 10, "BEEA"));
        QCOMPARE(received.size(), 259);
        QCOMPARE(received.left(3), QByteArray::fromHex("0E0A00"));
        QCOMPARE(emulator->violations(), QStringList());
    }

    void faults_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("kind");
        // -1 means the refusal carries no sub-code byte at all.
        QTest::addColumn<int>("subCode");
        // The answers to the faulty frame that come before the answer to the status request
        // sent after it, and those that come after that answer.
        QTest::addColumn<QList<QByteArray>>("before");
        QTest::addColumn<QList<QByteArray>>("after");
        using L = QList<QByteArray>;
        const QByteArray events = eventsRequest();
        const QByteArray key = frame(0x86, 0);
        const QByteArray eventsAnswer = answer("870000");
        // With Silence nothing comes for the frame, neither before nor after the status answer.
        QTest::newRow("silence, request") << events << int(MLSFault::Silence) << -1 << L{} << L{};
        QTest::newRow("silence, command") << key << int(MLSFault::Silence) << -1 << L{} << L{};
        // A refusal is 0x04, then the refusal code high byte first (0x0106, set in faults()), then
        // the sub-code byte if there is one.
        QTest::newRow("refusal with sub-code") << key << int(MLSFault::Refuse) << 2 << L{QByteArray::fromHex("04010602")} << L{};
        QTest::newRow("refusal without sub-code") << events << int(MLSFault::Refuse) << -1 << L{QByteArray::fromHex("040106")} << L{};
        // A late refusal comes only after the pause, so it arrives after the status answer.
        QTest::newRow("late refusal") << key << int(MLSFault::LateRefusal) << 2 << L{} << L{QByteArray::fromHex("04010602")};
        // A short answer loses its last byte: a request answer becomes 258 bytes, and the one-byte
        // acknowledgement becomes an empty datagram.
        QTest::newRow("short answer") << events << int(MLSFault::ShortAnswer) << -1 << L{eventsAnswer.left(258)} << L{};
        QTest::newRow("short acknowledgement") << key << int(MLSFault::ShortAnswer) << -1 << L{QByteArray()} << L{};
        // A long answer gains one zero byte; the long acknowledgement is 02 02.
        QTest::newRow("long answer") << events << int(MLSFault::LongAnswer) << -1 << L{eventsAnswer + '\0'} << L{};
        QTest::newRow("long acknowledgement") << key << int(MLSFault::LongAnswer) << -1 << L{QByteArray::fromHex("0202")} << L{};
        // The two-byte refusal is just 04 00, whatever refusal code the fault holds.
        QTest::newRow("two-byte refusal") << events << int(MLSFault::TwoByteRefusal) << -1 << L{QByteArray::fromHex("0400")} << L{};
        // Late answers arrive only after the pause. The status request sent after the frame is
        // answered first.
        QTest::newRow("late answer") << events << int(MLSFault::Late) << -1 << L{} << L{eventsAnswer};
        QTest::newRow("late acknowledgement") << key << int(MLSFault::Late) << -1 << L{} << L{acknowledgement};
        QTest::newRow("duplicate answer") << events << int(MLSFault::Duplicate) << -1 << L{eventsAnswer, eventsAnswer} << L{};
        QTest::newRow("duplicate acknowledgement") << key << int(MLSFault::Duplicate) << -1 << L{acknowledgement, acknowledgement}
                                                   << L{};
        // A late copy delivers the answer at once and the same answer again after the pause.
        QTest::newRow("late copy of an answer") << events << int(MLSFault::LateCopy) << -1 << L{eventsAnswer} << L{eventsAnswer};
        // With AnswerLost the scale acts on the frame but nothing comes back.
        // faultsOnSessionFrames counts it among the kinds whose frame is taken.
        QTest::newRow("answer lost") << events << int(MLSFault::AnswerLost) << -1 << L{} << L{};
        QTest::newRow("acknowledgement lost") << key << int(MLSFault::AnswerLost) << -1 << L{} << L{};
    }
    void faults()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, kind);
        QFETCH(int, subCode);
        QFETCH(QList<QByteArray>, before);
        QFETCH(QList<QByteArray>, after);
        MClient client;
        auto emulator = startWithClient(client, true);
        QVERIFY(emulator);
        MLSFault fault;
        fault.kind = MLSFault::Kind(kind);
        // Faults match on command and parameter. Parameter 0 fits both the events request and the
        // key frame used here.
        fault.command = quint8(request.at(0));
        fault.parameter = 0;
        // Code 0x0106 differs from the violation refusal's code 1, so the refusal rows expect 04
        // 01 06 and can't be confused with a violation.
        fault.refusalCode = 0x0106;
        fault.subCode = subCode;
        // Long enough that the status request sent right after is surely answered first.
        fault.pauseMs = 500;
        emulator->addFault(fault);

        // Both frames go out without waiting, so the answers arrive in the order the emulator
        // sends them. That order is what separates "before" from "after".
        client.send(request);
        client.send(statusRequest());
        QList<QByteArray> seen;
        // Collects every datagram up to the first 259-byte answer headed 0x67. If receive fails,
        // the status request was never answered.
        for (;;) {
            QByteArray received;
            QVERIFY2(client.receive(received), "the status request was not answered");
            if (received.size() == 259 && received.at(0) == 0x67)
                break;
            seen.append(received);
        }
        QCOMPARE(seen, before);
        seen.clear();
        // Reads exactly as many datagrams as the row expects after the status answer.
        for (int i = 0; i < after.size(); ++i) {
            QByteArray received;
            QVERIFY(client.receive(received));
            seen.append(received);
        }
        QCOMPARE(seen, after);

        QCOMPARE(emulator->violations(), QStringList());
        // Three frames were seen: the session start, the faulty frame and the status request. A
        // frame counts even when its answer is silenced, delayed or lost.
        QCOMPARE(emulator->frameCount(), 3);
        // The fault was for the first such frame only: the driver's next try goes through.
        QCOMPARE(client.exchange(request), request.at(0) == char(0x86) ? acknowledgement : answer("870000"));
    }

    // A frame held back until it meets the port closed: the scale never hears it, the sender
    // is told that nothing listens once the pause is over, and the port takes the next frame
    // at once.
    void unreachable()
    {
        MClient client;
        auto emulator = startWithClient(client, true);
        QVERIFY(emulator);
        MLSFault fault;
        fault.kind = MLSFault::Unreachable;
        // The fault matches status requests. pauseMs is how long the frame is held before it meets
        // the closed port.
        fault.command = 0x67;
        // Long enough to see it held back first.
        fault.pauseMs = 500;
        emulator->addFault(fault);

        // Sends the status request and checks that the client hears "nothing listens" only once
        // the pause has passed.
        K7EmulatorTesting::checkToldNothingListens(client, *emulator, statusRequest(), fault.pauseMs);
        // Only the session start is recorded, because the held frame never reached the scale.
        QCOMPARE(emulator->commands(), QStringList {"0E/1"});
        // A status request sent right after gets its full answer, so the port takes frames again
        // at once.
        QCOMPARE(client.exchange(statusRequest()).size(), 259);
        QCOMPARE(emulator->commands(), (QStringList {"0E/1", "67/0"}));
        QCOMPARE(emulator->violations(), QStringList());
    }

    void faultsOnSessionFrames_data()
    {
        QTest::addColumn<bool>("onEnd");
        QTest::addColumn<int>("kind");
        // taken says whether the scale acts on the frame, opening or closing the session as if it
        // had answered normally. Silence, Refuse, Drop and LateRefusal leave the frame untaken;
        // the other kinds only spoil the answer.
        QTest::addColumn<bool>("taken");
        const QList<QPair<MLSFault::Kind, bool>> kinds{{MLSFault::Silence, false},     {MLSFault::Refuse, false},
                                                       {MLSFault::ShortAnswer, true},  {MLSFault::LongAnswer, true},
                                                       {MLSFault::TwoByteRefusal, true}, {MLSFault::Late, true},
                                                       {MLSFault::Duplicate, true},    {MLSFault::LateCopy, true},
                                                       {MLSFault::Drop, false},        {MLSFault::AnswerLost, true},
                                                       {MLSFault::LateRefusal, false}};
        for (const auto& kind : kinds) {
            QTest::addRow("start, fault %d", int(kind.first)) << false << int(kind.first) << kind.second;
            QTest::addRow("end, fault %d", int(kind.first)) << true << int(kind.first) << kind.second;
        }
    }
    void faultsOnSessionFrames()
    {
        QFETCH(bool, onEnd);
        QFETCH(int, kind);
        QFETCH(bool, taken);
        MClient client;
        // An end fault needs an open session first, so startWithClient opens one only for those
        // rows.
        auto emulator = startWithClient(client, onEnd);
        QVERIFY(emulator);
        MLSFault fault;
        fault.kind = MLSFault::Kind(kind);
        fault.command = 0x0E;
        fault.parameter = onEnd ? 2 : 1;
        // Code 9 gives 04 00 09, not the violation refusal's 04 00 01. The wait loop below
        // therefore does not stop at the fault's own refusal.
        fault.refusalCode = 9;
        // A short pause keeps the Late and LateCopy rows quick. Their late datagrams are skipped
        // by the loop, like every other answer to the faulty frame.
        fault.pauseMs = 50;
        emulator->addFault(fault);
        client.send(onEnd ? sessionEnd() : sessionStart());
        // The status request tells whether the session is open, and marks where the answers
        // to the faulty frame end.
        client.send(statusRequest());
        QByteArray received;
        do {
            QVERIFY(client.receive(received));
        } while (received != violationRefusal && !(received.size() == 259 && received.at(0) == 0x67));
        // A taken start opens the session and a taken end closes it. Drop on the start leaves it
        // closed, so the status is refused in 3 bytes; Silence on the end leaves it open, so the
        // status gets 259.
        const bool open = onEnd ? !taken : taken;
        QCOMPARE(received.size(), open ? 259 : 3);
        QCOMPARE(emulator->sessionOpen(), open);
        // A frame lost on its way never reached the scale: it is not among those it saw.
        QCOMPARE(emulator->frameCount(), (onEnd ? 1 : 0) + (kind == MLSFault::Drop ? 0 : 1) + 1);
        // Only a taken end completes a session and records its code. The clock is that of the last
        // start taken, always fixedClock here, and stays invalid when no start was taken.
        QCOMPARE(emulator->completedSessions(), onEnd && taken ? 1 : 0);
        QCOMPARE(emulator->lastSessionCode(), onEnd && taken ? Q_INT64_C(12345678) : Q_INT64_C(-1));
        QCOMPARE(emulator->lastSessionClock(), onEnd || taken ? K7LSTesting::fixedClock() : QDateTime());
    }

    void faultOccurrence_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("parameter");
        QTest::addColumn<int>("occurrence");
        // Command and parameter -1 match anything. occurrence counts matching frames from 1, with
        // 0 meaning every match, and count is how many consecutive matches from that occurrence
        // are refused.
        QTest::addColumn<int>("count");
        // One letter per frame of the sequence status, status, events, status, status, map
        // block 0: A for the right answer, R for the refusal.
        QTest::addColumn<QString>("answers");
        // The status frames are positions 1, 2, 4 and 5 of the sequence, so occurrence 2 with
        // count 1 refuses position 2: "ARAAAA".
        QTest::newRow("second status") << 0x67 << 0 << 2 << 1 << "ARAAAA";
        // Matches 2 and 3 are positions 2 and 4, giving "ARARAA". The events request between them
        // does not match, so it is not counted.
        QTest::newRow("second and third status") << 0x67 << 0 << 2 << 2 << "ARARAA";
        // Occurrence 0 refuses every match; count 1 does not limit it.
        QTest::newRow("every status") << 0x67 << 0 << 0 << 1 << "RRARRA";
        QTest::newRow("every frame of 0x67") << 0x67 << -1 << 0 << 1 << "RRARRA";
        // Counting starts at addFault, so the earlier session start does not count. Frames 3 to 5
        // of any command are therefore positions 3, 4 and 5.
        QTest::newRow("frames 3 to 5 of any command") << -1 << -1 << 3 << 3 << "AARRRA";
        QTest::newRow("every frame") << -1 << -1 << 0 << 1 << "RRRRRR";
        QTest::newRow("any block of the map") << 0x78 << -1 << 1 << 1 << "AAAAAR";
        // The only map request asks for block 0, so a fault on parameter 1 never matches.
        QTest::newRow("map block 1 only") << 0x78 << 1 << 0 << 1 << "AAAAAA";
        QTest::newRow("count 0") << 0x67 << 0 << 1 << 0 << "AAAAAA";
        // Occurrence 5 needs a fifth status frame, and only four are sent.
        QTest::newRow("beyond the frames sent") << 0x67 << 0 << 5 << 3 << "AAAAAA";
    }
    void faultOccurrence()
    {
        QFETCH(int, command);
        QFETCH(int, parameter);
        QFETCH(int, occurrence);
        QFETCH(int, count);
        QFETCH(QString, answers);
        MClient client;
        auto emulator = startWithClient(client, true);
        QVERIFY(emulator);
        MLSFault fault;
        fault.kind = MLSFault::Refuse;
        fault.command = command;
        fault.parameter = parameter;
        fault.occurrence = occurrence;
        fault.count = count;
        emulator->addFault(fault);
        QString seen;
        const QList<QByteArray> sequence{statusRequest(), statusRequest(), eventsRequest(), statusRequest(), statusRequest(), mapRequest(0)};
        for (const QByteArray& request : sequence) {
            const QByteArray received = client.exchange(request);
            // '?' marks any other answer, so a failing comparison shows which position went wrong.
            seen += received.size() == 259 && received.at(0) == request.at(0) ? QLatin1Char('A')
                    : received == QByteArray::fromHex("040001")                ? QLatin1Char('R')
                                                                               : QLatin1Char('?');
        }
        QCOMPARE(seen, answers);
        // Refused, not violations.
        QCOMPARE(emulator->violations(), QStringList());

        // Once the faults are cleared none applies, as the full status answer after it shows.
        emulator->clearFaults();
        QCOMPARE(client.exchange(statusRequest()).size(), 259);
    }

    // Every fault counts every frame it matches, also one that another fault spoils.
    void faultsCountedEach()
    {
        MClient client;
        auto emulator = startWithClient(client, true);
        QVERIFY(emulator);
        // A fault with only its kind set. The exchanges below show it refusing the first frame
        // after it was added and no frame after that.
        MLSFault any;
        any.kind = MLSFault::Refuse;
        emulator->addFault(any);
        MLSFault secondStatus;
        secondStatus.kind = MLSFault::TwoByteRefusal;
        secondStatus.command = 0x67;
        secondStatus.occurrence = 2;
        emulator->addFault(secondStatus);
        // Trace: status 1 is the "any" fault's match and is refused with 04 00 01. Status 2 is the
        // status fault's second match and gets 04 00, and it also counts as the "any" fault's
        // second match. Status 3 fits neither fault's chosen occurrence and is answered.
        QCOMPARE(client.exchange(statusRequest()), QByteArray::fromHex("040001"));
        QCOMPARE(client.exchange(statusRequest()), QByteArray::fromHex("0400"));
        QCOMPARE(client.exchange(statusRequest()).size(), 259);

        // clearRecords starts the counts again: the first frame after it is spoilt again.
        emulator->clearRecords();
        // After the reset, the "any" fault refuses the session start as its first match again. No
        // session opens, and the refusal is not logged as a violation.
        QCOMPARE(client.exchange(sessionStart()), QByteArray::fromHex("040001"));
        QCOMPARE(emulator->violations(), QStringList());
        QVERIFY(!emulator->sessionOpen());
    }

    void keepsSessions()
    {
        MClient client;
        auto emulator = startWithClient(client, false);
        QVERIFY(emulator);
        QVERIFY(!emulator->sessionOpen());
        // Before any session has ended, the code reads -1 and the clock is invalid.
        QCOMPARE(emulator->lastSessionCode(), Q_INT64_C(-1));
        QVERIFY(!emulator->lastSessionClock().isValid());

        QCOMPARE(client.exchange(sessionStart()), acknowledgement);
        QVERIFY(emulator->sessionOpen());
        QCOMPARE(emulator->lastSessionClock(), K7LSTesting::fixedClock());
        QCOMPARE(client.exchange(statusRequest()).size(), 259);
        // A start within a session starts a new one.
        QCOMPARE(client.exchange(sessionStart("991231235959")), acknowledgement);
        // The two-digit year 99 is read as 2099.
        QCOMPARE(emulator->lastSessionClock(), QDateTime(QDate(2099, 12, 31), QTime(23, 59, 59)));
        // A start inside an open session replaces that session and does not count it as completed.
        QCOMPARE(emulator->completedSessions(), 0);
        QCOMPARE(client.exchange(sessionEnd("12345678")), acknowledgement);
        QVERIFY(!emulator->sessionOpen());
        QCOMPARE(emulator->completedSessions(), 1);
        QCOMPARE(emulator->lastSessionCode(), Q_INT64_C(12345678));
        // After the end, a status request is outside a session and refused. This is the only
        // violation of the run.
        QCOMPARE(client.exchange(statusRequest()), violationRefusal);

        QCOMPARE(client.exchange(sessionStart("000101000000")), acknowledgement);
        QCOMPARE(emulator->lastSessionClock(), QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
        QCOMPARE(client.exchange(sessionEnd("00000001")), acknowledgement);
        QCOMPARE(emulator->completedSessions(), 2);
        QCOMPARE(emulator->lastSessionCode(), Q_INT64_C(1));

        QList<bool> inSession;
        for (const MLSFrameRecord& record : emulator->frames())
            inSession.append(record.inSession);
        // The session starts are recorded with inSession false, including the third frame, which
        // came while a session was open. Session ends are recorded as in session, and the refused
        // status between the two sessions as outside one.
        QCOMPARE(inSession, (QList<bool>{false, true, false, true, false, false, true}));
        QCOMPARE(emulator->commands(),
                 (QStringList{"0E/1", "67/0", "0E/1", "0E/2", "67/0", "0E/1", "0E/2"}));
        // violations() holds the text of each refused frame, in the same "command/parameter" form
        // commands() uses.
        QCOMPARE(emulator->violations(), QStringList{"67/0 outside a session"});

        // clearRecords empties the frame log and the violations, and resets the session count and
        // the last code.
        emulator->clearRecords();
        QCOMPARE(emulator->frameCount(), 0);
        QCOMPARE(emulator->completedSessions(), 0);
        QCOMPARE(emulator->lastSessionCode(), Q_INT64_C(-1));
        QVERIFY(emulator->violations().isEmpty());
    }

    void echoesEachDatagram()
    {
        // Constructed directly rather than through startWithClient, so the echo is set before
        // start() and every datagram from the first one is echoed.
        auto emulator = std::make_unique<MLSScaleEmulator>();
        QMutex mutex;
        QStringList lines;
        // The echo may run on a thread other than this one, so lines is only touched under the
        // mutex.
        emulator->setEcho([&mutex, &lines](const QString& aLine) {
            QMutexLocker lock(&mutex);
            lines.append(aLine);
        });
        QVERIFY(emulator->start());
        MLSFault fault;
        fault.kind = MLSFault::Silence;
        fault.command = 0x87;
        emulator->addFault(fault);
        MClient client;
        QVERIFY(client.open(emulator->port()));
        QCOMPARE(client.exchange(frame(0x0B, 3)), violationRefusal);
        QCOMPARE(client.exchange(sessionStart()), acknowledgement);
        // Events requests are silenced, so the frame is sent without waiting; an exchange would
        // wait for an answer that never comes.
        client.send(eventsRequest());
        QCOMPARE(client.exchange(mapRequest(4)).size(), 259);
        QCOMPARE(client.exchange(frame(0x0B, 0, record64("A", 1) + record64("B", 2))), acknowledgement);
        QCOMPARE(client.exchange(sessionEnd()), acknowledgement);
        // Stopped before lines is read, so all six echoes have been delivered.
        emulator->stop();

        QMutexLocker lock(&mutex);
        QCOMPARE(lines.size(), 6);
        // Each line starts with command/parameter and a space. The others name the session state
        // and end with the decoded content, the fault or the violation; for the session start,
        // only the clock is checked.
        const QList<QStringList> parts{{"0B/3", "no session", "violation: 0B/3 outside a session"},
                                       {"0E/1", "2025-03-07 14:05:09"},
                                       {"87/0", "in session", "[fault Silence]"},
                                       {"78/4", "in session", "block 4"},
                                       {"0B/0", "in session", "PLU records (64 bytes): 1, 2"},
                                       {"0E/2", "in session", "12345678"}};
        for (int i = 0; i < parts.size(); ++i) {
            QVERIFY2(lines.at(i).startsWith(parts.at(i).first() + QLatin1Char(' ')), qPrintable(lines.at(i)));
            for (const QString& part : parts.at(i))
                QVERIFY2(lines.at(i).contains(part), qPrintable(lines.at(i)));
        }
    }

    // Every field of a record, with the byte values of the record layout's worked examples.
    void pluRecordFields_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QByteArray>("recordHex");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("labelNumber");
        QTest::addColumn<int>("discount");
        QTest::addColumn<int>("dep");
        QTest::addColumn<int>("barCodeType");
        // The price is read as packed-BCD hundredths, so 00 00 12 50 is 1250.
        QTest::addColumn<qint64>("price");
        QTest::addColumn<int>("unitByte");
        QTest::addColumn<int>("shelfLife");
        QTest::addColumn<bool>("shelfLifeMarked");
        QTest::addColumn<int>("messageNumber");
        QTest::addColumn<QByteArray>("dateAreaHex");
        QTest::addColumn<QByteArray>("tareAreaHex");
        QTest::addColumn<qint64>("code");

        // Milk, LF, fresh travels as Milk//fresh and 25 spaces; label 2; discount -5 as
        // 0x85; price 12.5 as 00 00 12 50; shelf life 364 as 6C 01; 2025-03-07 14:30 in
        // hours as 83 5E 46 00.
        QTest::newRow("64: Milk//fresh")
            << 0x0B << nameHex("Milk//fresh") + "000123" "04" "85" "07" "09" "00001250" "21" "6C01" "0300" "835E4600" "000250" "0000012345"
            << "Milk//fresh" << 123 << 2 << -5 << 7 << 9 << Q_INT64_C(1250) << 0x21 << 364 << false << 3 << QByteArray("835E4600")
            << QByteArray("000250") << Q_INT64_C(12345);
        // Discount 20 as 0x50; shelf life -12 as 0C 80; the date form A5 03 07 00.
        QTest::newRow("64: discount 20, shelf life -12")
            << 0x0B << nameHex("Bread") + "000001" "01" "50" "99" "0D" "00999999" "00" "0C80" "FFFF" "A5030700" "012345" "9999999999"
            << "Bread" << 1 << 0 << 20 << 99 << 13 << Q_INT64_C(999999) << 0 << -12 << true << 65535 << QByteArray("A5030700")
            << QByteArray("012345") << Q_INT64_C(9999999999);
        // Shelf life 0 as 00 80; two label bits name no label.
        QTest::newRow("64: shelf life 0, two label bits")
            << 0x0B << nameHex("") + "999999" "03" "00" "00" "00" "00000000" "00" "0080" "0000" "00000005" "000000" "0000000000"
            << "" << 999999 << -1 << 0 << 0 << 0 << Q_INT64_C(0) << 0 << 0 << true << 0 << QByteArray("00000005")
            << QByteArray("000000") << Q_INT64_C(0);
        // Six bytes that decode from Windows-1251 to the Cyrillic name. plainFields supplies label
        // byte 01 (label 0), discount 0, dep 1, bar code type 7, price 100 hundredths, unit 1,
        // shelf life 0 marked, message 0 and code 42.
        QTest::newRow("64: Windows-1251 name")
            << 0x0B << nameHex(QByteArray::fromHex("CCEEEBEEEAEE")) + plainFields(42) << QString::fromUtf8("Молоко") << 42 << 0 << 0 << 1
            << 7 << Q_INT64_C(100) << 1 << 0 << true << 0 << QByteArray("00000005") << QByteArray("000000") << Q_INT64_C(42);
        // A full 36-byte first part and the 8-byte second part join into one 44-character name.
        // This is still not a long-name record.
        QTest::newRow("128: name and second part")
            << 0x7B << record128("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 7, "and more") << "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789and more"
            << 7 << 0 << 0 << 1 << 7 << Q_INT64_C(100) << 1 << 0 << true << 0 << QByteArray("00000005") << QByteArray("000000") << Q_INT64_C(7);
        // With no second part, the name is the first part without its space padding.
        QTest::newRow("128: short name") << 0x7B << record128("Tea", 8) << "Tea" << 8 << 0 << 0 << 1 << 7 << Q_INT64_C(100) << 1 << 0
                                         << true << 0 << QByteArray("00000005") << QByteArray("000000") << Q_INT64_C(8);
    }
    void pluRecordFields()
    {
        QFETCH(int, command);
        QFETCH(QByteArray, recordHex);
        QFETCH(QString, name);
        QFETCH(int, number);
        QFETCH(int, labelNumber);
        QFETCH(int, discount);
        QFETCH(int, dep);
        QFETCH(int, barCodeType);
        QFETCH(qint64, price);
        QFETCH(int, unitByte);
        QFETCH(int, shelfLife);
        QFETCH(bool, shelfLifeMarked);
        QFETCH(int, messageNumber);
        QFETCH(QByteArray, dateAreaHex);
        QFETCH(QByteArray, tareAreaHex);
        QFETCH(qint64, code);
        // 0x7B carries 128-byte records; every other row here uses 0x0B with 64-byte records.
        const int size = command == 0x7B ? 128 : 64;
        const QByteArray record = QByteArray::fromHex(recordHex);
        QCOMPARE(record.size(), size);
        MClient client;
        auto emulator = startWithClient(client, true);
        QVERIFY(emulator);

        // One record per frame; the zero bytes after it end the records.
        QCOMPARE(client.exchange(frame(command, 0, recordHex)), acknowledgement);
        QCOMPARE(emulator->violations(), QStringList());
        const QMap<int, MLSPluRecord> plus = emulator->plus();
        // Records are kept by PLU number, so one record gives exactly one key.
        QCOMPARE(plus.keys(), QList<int>{number});
        const MLSPluRecord plu = plus.first();
        QCOMPARE(plu.recordSize, size);
        QCOMPARE(plu.raw, record);
        // nameField keeps the raw 36 bytes, padding included, while name is decoded and trimmed.
        QCOMPARE(plu.nameField, record.left(36));
        QCOMPARE(plu.name, name);
        // nameBytes must equal name encoded in Windows-1251, the codec the emulator decodes names
        // with.
        QCOMPARE(plu.nameBytes, QTextCodec::codecForName("Windows-1251")->fromUnicode(name));
        QVERIFY(!plu.longName);
        QCOMPARE(plu.number, number);
        // labelByte is the raw byte 39, and labelNumber its decoded form. In these rows 0x04 gives
        // 2, 0x01 gives 0 and 0x03 (two label bits) gives -1.
        QCOMPARE(plu.labelByte, int(quint8(record.at(39))));
        QCOMPARE(plu.labelNumber, labelNumber);
        QCOMPARE(plu.discount, discount);
        QCOMPARE(plu.dep, dep);
        QCOMPARE(plu.barCodeType, barCodeType);
        QCOMPARE(plu.priceHundredths, price);
        QCOMPARE(plu.unitByte, unitByte);
        // Shelf life is two bytes, low first: 6C 01 gives 364 unmarked, 0C 80 gives -12 marked,
        // and 00 80 gives 0 marked.
        QCOMPARE(plu.shelfLife, shelfLife);
        QCOMPARE(plu.shelfLifeMarked, shelfLifeMarked);
        // The message number is two bytes, low first: 03 00 gives 3, and FF FF gives 65535.
        QCOMPARE(plu.messageNumber, messageNumber);
        // The date and tare areas are kept raw and compared as upper-case hex.
        QCOMPARE(plu.dateArea.toHex().toUpper(), dateAreaHex);
        QCOMPARE(plu.tareArea.toHex().toUpper(), tareAreaHex);
        // The code is five packed-BCD bytes, so 9999999999 needs a 64-bit value.
        QCOMPARE(plu.code, code);
        QCOMPARE(plu.violation, QString());
    }

    // Frames of records within sessions: the counter of 64-byte frames starts at 0 with
    // each session, a last frame is filled up with zero bytes, 128-byte frames all go as
    // parameter 0, and a frame sent again after its acknowledgement got lost counts once.
    void pluFrameSequence()
    {
        MClient client;
        auto emulator = startWithClient(client, true);
        QVERIFY(emulator);
        // Four 64-byte records fill the 256-byte payload exactly. The fifth record therefore goes
        // in frame counter 1, padded with zero bytes.
        QCOMPARE(client.exchange(frame(0x0B, 0, record64("A", 1) + record64("B", 2) + record64("C", 3) + record64("D", 4))), acknowledgement);
        MLSFault lost;
        lost.kind = MLSFault::ShortAnswer;
        lost.command = 0x0B;
        // Only the frame with counter 1 is hit. ShortAnswer cuts its one-byte acknowledgement to
        // an empty datagram.
        lost.parameter = 1;
        emulator->addFault(lost);
        const QByteArray last = frame(0x0B, 1, record64("E", 5));
        QCOMPARE(client.exchange(last), QByteArray());
        // The frame is resent with the same counter. It is accepted rather than refused as a
        // repeated counter, and PLU 5 is kept once.
        QCOMPARE(client.exchange(last), acknowledgement);
        QCOMPARE(client.exchange(sessionEnd()), acknowledgement);
        QCOMPARE(emulator->plus().keys(), (QList<int>{1, 2, 3, 4, 5}));

        // The new session restarts the 64-byte frame counter, so the later 0x0B frame uses 0 again
        // without being refused.
        QCOMPARE(client.exchange(sessionStart()), acknowledgement);
        QCOMPARE(client.exchange(frame(0x7B, 0, record128("F", 6) + record128("G", 7))), acknowledgement);
        // The second 0x7B frame uses parameter 0 again: 128-byte frames carry no counter.
        QCOMPARE(client.exchange(frame(0x7B, 0, record128("H", 8))), acknowledgement);
        // PLU 1 sent again replaces the earlier record, so keys stay unique and the later name
        // wins.
        QCOMPARE(client.exchange(frame(0x0B, 0, record64("I", 9) + record64("A again", 1))), acknowledgement);
        QCOMPARE(client.exchange(sessionEnd()), acknowledgement);
        QCOMPARE(emulator->violations(), QStringList());
        const QMap<int, MLSPluRecord> plus = emulator->plus();
        QCOMPARE(plus.keys(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
        QCOMPARE(plus.value(8).recordSize, 128);
        QCOMPARE(plus.value(1).name, QStringLiteral("A again"));
        QCOMPARE(emulator->completedSessions(), 2);
    }

    // A record that no sound driver writes refuses its frame; the record is kept with what
    // is wrong with it.
    void pluViolations_data()
    {
        QTest::addColumn<QList<QByteArray>>("frames");
        QTest::addColumn<QString>("violation");
        using L = QList<QByteArray>;
        // PLU 123 with its fields from plainFields; the rows change single bytes of it with
        // patched.
        const QByteArray plain = record64("X", 123);
        QTest::newRow("counter skips 1") << L{frame(0x0B, 0, record64("A", 1)), frame(0x0B, 2, record64("B", 2))}
                                         << "0B/2: frame counter 2 where 1";
        QTest::newRow("counter starts at 1") << L{frame(0x0B, 1, plain)} << "0B/1: frame counter 1 where 0";
        QTest::newRow("128-byte records, parameter 1") << L{frame(0x7B, 1, record128("X", 1))} << "7B/1: parameter 1 where 0";
        // Byte 38 is the number's last BCD byte, and 0x2A has a nibble above 9. The violation
        // still names the PLU the emulator read, 129.
        QTest::newRow("number digit A") << L{frame(0x0B, 0, patched(plain, 38, "2A"))}
                                        << "0B/0: record 0 (PLU 129): number: byte 38 is 0x2A, not two decimal digits";
        QTest::newRow("dep 0xA0") << L{frame(0x0B, 0, patched(plain, 41, "A0"))}
                                  << "0B/0: record 0 (PLU 123): dep: byte 41 is 0xA0, not two decimal digits";
        QTest::newRow("price digit F") << L{frame(0x0B, 0, patched(plain, 46, "5F"))}
                                       << "0B/0: record 0 (PLU 123): price: byte 46 is 0x5F, not two decimal digits";
        QTest::newRow("code digit B") << L{frame(0x0B, 0, patched(plain, 63, "0B"))}
                                      << "0B/0: record 0 (PLU 123): code: byte 63 is 0x0B, not two decimal digits";
        // Zero bytes follow "Milk" from byte 4 on, where the name must go on as text or space
        // padding.
        QTest::newRow("name padded with zero bytes") << L{frame(0x0B, 0, hex("Milk") + zeros(32) + plainFields(123))}
                                                     << "0B/0: record 0 (PLU 123): name: byte 4 is 0x00 where text or space padding belongs";
        QTest::newRow("name with a line feed") << L{frame(0x0B, 0, record64("Milk\nfresh", 123))}
                                               << "0B/0: record 0 (PLU 123): name: byte 4 is a line feed, which travels as //";
        // A name field starting 00 00 is a long-name reference: length 00 64 (100), block 02 BD
        // (701), then zeros. 6 + 29 bytes brings it to byte 35, where 0x20 stands.
        QTest::newRow("long name reference with a stray byte")
            << L{frame(0x0B, 0, "0000" "0064" "02BD" + zeros(29) + "20" + plainFields(123))}
            << "0B/0: record 0 (PLU 123): long name reference: byte 35 is 0x20 where 0x00";
        // A length of 36 would fit the name field itself, so a reference must give 37 to 246.
        QTest::newRow("long name reference of 36 bytes") << L{frame(0x0B, 0, "0000" "0024" "02BC" + zeros(30) + plainFields(123))}
                                                         << "0B/0: record 0 (PLU 123): long name reference: length 36 outside 37 to 246";
        // The second name part "ab" takes bytes 64..65 and ends with a zero byte at 66. Every byte
        // after it must be zero, but byte 67 is 0x63.
        QTest::newRow("second name part with a byte after its end")
            << L{frame(0x7B, 0, nameHex("X") + plainFields(123) + hex("ab") + "00" "63" + zeros(60))}
            << "7B/0: record 0 (PLU 123): after the second name part: byte 67 is 0x63 where 0x00";
        // An all-zero record ends the records, so a record after it is refused.
        QTest::newRow("record after an empty one") << L{frame(0x0B, 0, record64("A", 1) + zeros(64) + record64("C", 3))}
                                                   << "0B/0: record 2 after an empty one";
        // A frame whose payload holds no record at all is refused.
        QTest::newRow("no record") << L{frame(0x0B, 0)} << "0B/0: no record";
    }
    void pluViolations()
    {
        QFETCH(QList<QByteArray>, frames);
        QFETCH(QString, violation);
        MClient client;
        auto emulator = startWithClient(client, true);
        QVERIFY(emulator);
        // Every frame but the last must be acknowledged; the last one is refused.
        for (int i = 0; i < frames.size() - 1; ++i)
            QCOMPARE(client.exchange(frames.at(i)), acknowledgement);
        QCOMPARE(client.exchange(frames.last()), violationRefusal);
        QCOMPARE(emulator->violations(), QStringList{violation});
        QCOMPARE(emulator->frames().last().violation, violation);
        int spoilt = 0;
        for (const MLSPluRecord& plu : emulator->plus()) {
            if (!plu.violation.isEmpty()) {
                QVERIFY2(violation.endsWith(plu.violation), qPrintable(plu.violation));
                ++spoilt;
            }
        }
        // A violation naming "(PLU n)" belongs to one record, which keeps its own part of the
        // text. Frame-level violations, such as a wrong counter, leave every record without one.
        QCOMPARE(spoilt, violation.contains(QLatin1String("(PLU ")) ? 1 : 0);
    }

    // Long names on 64-byte records, with the worked example: a 100-byte name after one
    // earlier long name, extended text from block 700, points to block 701 (00 64 02 BD),
    // whose block holds 00 66, three zero bytes, 8, 00 64, the name and CR LF. The session
    // end is refused while a long name's block is missing or does not fit.
    void longNames_data()
    {
        QTest::addColumn<QByteArray>("block701");
        QTest::addColumn<bool>("blocksFirst");
        QTest::addColumn<QString>("endViolation");
        const QByteArray name = QByteArray("Long name ").repeated(10);
        // The block holds length + 2 (0x66 = 102), three zero bytes, marker 08, the length 0x64,
        // the name and CR LF: 2 + 3 + 1 + 2 + 100 + 2 = 110 bytes.
        const QByteArray right = "0066" "000000" "08" "0064" + hex(name) + "0D0A";
        QTest::newRow("blocks after the records") << right << false << QString();
        QTest::newRow("blocks before the records") << right << true << QString();
        // Block 701 is never sent, so the session end is refused.
        QTest::newRow("block 701 missing") << QByteArray() << false << "0E/2: PLU 2: extended block 701 did not come";
        // Both length fields are one too high (103 and 101), and the name gets a trailing space
        // before CR LF. The two mismatches are reported together, joined by "; ".
        QTest::newRow("block 701 for 101 bytes") << "0067" "000000" "08" "0065" + hex(name) + "200D0A" << false
                                                 << "0E/2: PLU 2: extended block 701: bytes 0-1 (the length + 2) is 103 where 102; "
                                                    "bytes 6-7 (the length) is 101 where 100";
        // Without CR LF, bytes 108..109 (after 8 head bytes and 100 name bytes) are zeros.
        QTest::newRow("block 701 without CR LF") << "0066" "000000" "08" "0064" + hex(name) << false
                                                 << "0E/2: PLU 2: extended block 701: bytes 108-109 are not CR LF";
        QTest::newRow("block 701 with marker 9") << "0066" "000000" "09" "0064" + hex(name) + "0D0A" << false
                                                 << "0E/2: PLU 2: extended block 701: head: byte 5 is 0x09 where 0x08";
    }
    void longNames()
    {
        QFETCH(QByteArray, block701);
        QFETCH(bool, blocksFirst);
        QFETCH(QString, endViolation);
        const QByteArray name40 = QByteArray("Forty bytes of a name ").leftJustified(40, '.');
        const QByteArray name100 = QByteArray("Long name ").repeated(10);
        MClient client;
        auto emulator = startWithClient(client, true);
        QVERIFY(emulator);
        // Block 700 holds PLU 1's 40-byte name: 0x2A = 42 = 40 + 2, and the length field is 0x28.
        const QList<QByteArray> blocks{frame(0x79, 700, "002A" "000000" "08" "0028" + hex(name40) + "0D0A"), frame(0x79, 701, block701)};
        const auto sendBlocks = [&] {
            QCOMPARE(client.exchange(blocks.at(0)), acknowledgement);
            if (!block701.isEmpty())
                QCOMPARE(client.exchange(blocks.at(1)), acknowledgement);
        };
        if (blocksFirst)
            sendBlocks();
        // Two references in one frame: PLU 1 points to block 700 (02 BC) with length 40, and PLU 2
        // to block 701 (02 BD) with length 100.
        QCOMPARE(client.exchange(frame(0x0B, 0, "0000" "0028" "02BC" + zeros(30) + plainFields(1) + "0000" "0064" "02BD" + zeros(30) + plainFields(2))),
                 acknowledgement);
        if (!blocksFirst) {
            // A record whose block has not come yet is kept with an empty name and an extProblem
            // saying so.
            const MLSPluRecord waiting = emulator->plus().value(2);
            QVERIFY(waiting.longName);
            QVERIFY(!waiting.extNameJoined);
            QCOMPARE(waiting.extProblem, QStringLiteral("extended block 701 did not come"));
            QCOMPARE(waiting.name, QString());
            sendBlocks();
        }

        // This copy is taken before the session end. The later checks on it show that names are
        // joined as soon as both record and block are in, and that the end only refuses what is
        // still missing or wrong.
        const QMap<int, MLSPluRecord> plus = emulator->plus();
        QCOMPARE(plus.value(1).longNameLength, 40);
        QCOMPARE(plus.value(1).extBlock, 700);
        QVERIFY(plus.value(1).extNameJoined);
        QCOMPARE(plus.value(1).nameBytes, name40);
        QCOMPARE(plus.value(2).longNameLength, 100);
        QCOMPARE(plus.value(2).extBlock, 701);
        // extTextBlocks keeps blocks by number, and only the blocks actually sent.
        QCOMPARE(emulator->extTextBlocks().keys(), block701.isEmpty() ? QList<int>{700} : (QList<int>{700, 701}));
        if (endViolation.isEmpty()) {
            QCOMPARE(client.exchange(sessionEnd()), acknowledgement);
            QCOMPARE(emulator->violations(), QStringList());
            QVERIFY(plus.value(2).extNameJoined);
            QCOMPARE(plus.value(2).name, QString::fromLatin1(name100));
            QCOMPARE(plus.value(2).extProblem, QString());
        } else {
            QCOMPARE(client.exchange(sessionEnd()), violationRefusal);
            QCOMPARE(emulator->violations(), QStringList{endViolation});
            // A refused session end leaves the session open.
            QVERIFY(emulator->sessionOpen());
            QVERIFY(!plus.value(2).extNameJoined);
            QVERIFY2(endViolation.endsWith(plus.value(2).extProblem), qPrintable(plus.value(2).extProblem));
        }
    }

    // A long name is read from its block as the block is now: extended text written later
    // over it (a message upload numbering its blocks from the same base) spoils the name.
    void longNameFollowsItsBlock()
    {
        const QByteArray name = QByteArray("Long name ").repeated(10);
        MClient client;
        auto emulator = startWithClient(client, true);
        QVERIFY(emulator);
        // First session: PLU 1 refers to block 700 with length 100, and block 700 then matches
        // that reference.
        for (const QByteArray& sent : {frame(0x0B, 0, "0000" "0064" "02BC" + zeros(30) + plainFields(1)),
                                       frame(0x79, 700, "0066" "000000" "08" "0064" + hex(name) + "0D0A"), sessionEnd()})
            QCOMPARE(client.exchange(sent), acknowledgement);
        QCOMPARE(emulator->plus().value(1).name, QString::fromLatin1(name));

        // The second session writes block 700 again, this time with a message entry head (011A,
        // 02BC, a line at 70 of 200 bytes). PLU 1 is re-read against the new block.
        for (const QByteArray& sent : {sessionStart(), frame(0x79, 700, "011A" "02BC" "004600C8"), sessionEnd()})
            QCOMPARE(client.exchange(sent), acknowledgement);
        // The mismatch is not logged as a violation: the second session end is still acknowledged.
        QCOMPARE(emulator->violations(), QStringList());
        const MLSPluRecord plu = emulator->plus().value(1);
        QVERIFY(!plu.extNameJoined);
        QCOMPARE(plu.name, QString());
        // Every checked field now differs: 0x011A = 282 stands where 102 should, byte 2 is 0x02,
        // byte 5 is 0x46, and bytes 6..7 give 200.
        QCOMPARE(plu.extProblem, QStringLiteral("extended block 700: bytes 0-1 (the length + 2) is 282 where 102; "
                                                "head: byte 2 is 0x02 where 0x00; head: byte 5 is 0x46 where 0x08; "
                                                "bytes 6-7 (the length) is 200 where 100"));
    }

    void oldShortMessages_data()
    {
        QTest::addColumn<QByteArray>("payloadHex");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<bool>("cut");
        QList<QByteArray> nuts = emptyLines();
        nuts[0] = "Contains nuts";
        QTest::newRow("line 0 only") << containsNutsShortForm() << nuts << false;
        // Lines of 35 bytes: line 7 would start at 266, beyond 233, so its byte is '0'; the
        // text is cut at the payload's end, 27 bytes into line 6.
        const QByteArray line = QByteArray(35, 'x');
        // The offsets 2C 51 76 9B C0 E5 are 44, 81, 118, 155, 192 and 229, that is 7 plus 37 for
        // each 35-byte line with its CR LF. 7 + 6 × 37 = 229, and 27 more bytes end the 256-byte
        // payload.
        QTest::newRow("cut at 256 bytes") << "2C51769BC0E530" + (hex(line) + "0D0A").repeated(6) + hex(line.left(27))
                                          << QList<QByteArray>{line, line, line, line, line, line, line.left(27)} << true;
    }
    void oldShortMessages()
    {
        QFETCH(QByteArray, payloadHex);
        QFETCH(QList<QByteArray>, lines);
        QFETCH(bool, cut);
        MClient client;
        auto emulator = startWithClient(client, true);
        QVERIFY(emulator);
        // The message number travels as the parameter; 9 becomes the key in messages().
        QCOMPARE(client.exchange(frame(0x62, 9, payloadHex)), acknowledgement);
        QCOMPARE(client.exchange(sessionEnd()), acknowledgement);
        QCOMPARE(emulator->violations(), QStringList());
        QCOMPARE(emulator->messages().keys(), QList<int>{9});
        const MLSMessageRecord message = emulator->messages().value(9);
        QCOMPARE(message.form, MLSMessageRecord::OldShort);
        QCOMPARE(message.lines, lines);
        QCOMPARE(message.cut, cut);
        // offsetBytes keeps the seven offset bytes as sent.
        QCOMPARE(message.offsetBytes, QByteArray::fromHex(payloadHex.left(14)));
        QCOMPARE(message.lineEnd, QByteArray("\r\n"));
    }

    // The long form of message 7: line 0 of 200 bytes, line 1 of 50, the rest empty; the
    // length total is 250 and the frame and entry say 250 + 32 = 0x011A. The entry, from
    // block 1000 on, takes two blocks: its line table starts line 0 at 70 and each next
    // line 2 bytes after the end of the one before; the text ends at 352.
    void oldLongMessages_data()
    {
        QTest::addColumn<QByteArray>("frameLength");
        QTest::addColumn<bool>("secondBlock");
        QTest::addColumn<QString>("endViolation");
        QTest::newRow("whole entry") << QByteArray("011A") << true << QString();
        QTest::newRow("second block missing") << QByteArray("011A") << false
                                              << "0E/2: message 7: extended block 1000: its block 1001 did not come";
        QTest::newRow("frame length 283") << QByteArray("011B") << true
                                          << "0E/2: message 7: extended block 1000: bytes 0-1 (the length total + 32) is 282 where 283";
    }
    void oldLongMessages()
    {
        QFETCH(QByteArray, frameLength);
        QFETCH(bool, secondBlock);
        QFETCH(QString, endViolation);
        const QByteArray entry = QByteArray::fromHex(
            "011A" "03E8" "004600C8" "01100032" "01440000" "01460000" "01480000" "014A0000" "014C0000" "014E0000" "01500000"
            "01520000" "01540000" "01560000" "01580000" "015A0000" "015C0000" "015E0000" "0000"
            + hex(QByteArray(200, 'a')) + "0D0A" + hex(QByteArray(50, 'b')) + "0D0A" + QByteArray("0D0A").repeated(14)).leftJustified(512, '\0');
        MClient client;
        auto emulator = startWithClient(client, true);
        QVERIFY(emulator);
        // The long-form 0x62 payload is two zero bytes, the length field and the block number 03
        // E8.
        QCOMPARE(client.exchange(frame(0x62, 7, "0000" + frameLength + "03E8")), acknowledgement);
        QCOMPARE(client.exchange(frame(0x79, 1000, entry.left(256).toHex())), acknowledgement);
        if (secondBlock)
            QCOMPARE(client.exchange(frame(0x79, 1001, entry.mid(256).toHex())), acknowledgement);
        // This copy is taken before the session end. The message's lines are joined as soon as
        // block 1001 has come.
        const MLSMessageRecord message = emulator->messages().value(7);
        QCOMPARE(message.form, MLSMessageRecord::OldLong);
        QCOMPARE(message.extBlock, 1000);
        // The length field of the 0x62 frame is kept as sent, even when it disagrees with the
        // entry's own length.
        QCOMPARE(message.lengthField, frameLength.toInt(nullptr, 16));
        if (!endViolation.isEmpty()) {
            QCOMPARE(client.exchange(sessionEnd()), violationRefusal);
            QCOMPARE(emulator->violations(), QStringList{endViolation});
            QVERIFY(!message.extJoined);
            QVERIFY(message.lines.isEmpty());
            return;
        }
        QCOMPARE(client.exchange(sessionEnd()), acknowledgement);
        QCOMPARE(emulator->violations(), QStringList());
        QVERIFY(message.extJoined);
        QList<QByteArray> lines = emptyLines();
        lines[0] = QByteArray(200, 'a');
        lines[1] = QByteArray(50, 'b');
        QCOMPARE(message.lines, lines);
    }

    // The worked example: line 1 is the 13 bytes Contains nuts, the rest empty; chunk
    // parameters n, n | 0x4000, n | 0x8000, n | 0xC000.
    void newStructureMessages_data()
    {
        QTest::addColumn<QByteArray>("textHex");
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::newRow("CR LF ends") << "0D0A" + hex("Contains nuts") + QByteArray("0D0A").repeated(15) << QByteArray("\r\n");
        QTest::newRow("LF ends") << "0A" + hex("Contains nuts") + QByteArray("0A").repeated(15) << QByteArray("\n");
    }
    void newStructureMessages()
    {
        QFETCH(QByteArray, textHex);
        QFETCH(QByteArray, lineEnd);
        const QByteArray message = newMessage(textHex);
        QCOMPARE(message.size(), 1024);
        MClient client;
        auto emulator = startWithClient(client, true);
        QVERIFY(emulator);
        const QList<QByteArray> frames = newMessageFrames(5, message);
        // Chunk 3 of message 5 has the head 73 05 C0: parameter 0xC005, low byte first.
        QCOMPARE(frames.at(3).left(3), QByteArray::fromHex("7305C0"));
        for (const QByteArray& chunk : frames) {
            // A message appears in messages() only once all four chunks are in, so this check runs
            // before each chunk is sent.
            QVERIFY(!emulator->messages().contains(5));
            QCOMPARE(client.exchange(chunk), acknowledgement);
        }
        QCOMPARE(client.exchange(sessionEnd()), acknowledgement);
        QCOMPARE(emulator->violations(), QStringList());
        // Entry 0 is the session start, so entries 1..4 are the four chunks, with their parameters
        // in decimal.
        QCOMPARE(emulator->commands().mid(1, 4), (QStringList{"73/5", "73/16389", "73/32773", "73/49157"}));
        const MLSMessageRecord decoded = emulator->messages().value(5);
        QCOMPARE(decoded.form, MLSMessageRecord::New);
        QList<QByteArray> lines = emptyLines();
        lines[1] = "Contains nuts";
        QCOMPARE(decoded.lines, lines);
        QCOMPARE(decoded.lineEnd, lineEnd);
        QVERIFY(!decoded.cut);
        // raw keeps all 1024 bytes, head and padding included.
        QCOMPARE(decoded.raw, message);
    }

    // Labels by their header: label 1 travels as type 9 with 0x90/3 and chunks 0x91/3, 259,
    // 515; labels 6 and 7 share the header 0x09/251, their type bytes tell them apart, and
    // their chunks start at 768 and 864.
    void labels_data()
    {
        QTest::addColumn<QList<QByteArray>>("frames");
        QTest::addColumn<QList<int>>("types");
        QTest::addColumn<int>("headerCommand");
        QTest::addColumn<QByteArray>("bitmap");
        using L = QList<QByteArray>;
        const QByteArray aa = chunkOf("AA");
        const QByteArray bb = chunkOf("BB");
        const QByteArray cc = chunkOf("CC");
        // Label 1 is header 0x90 with parameter 3, and chunks 0x91 at 3, 259 and 515 (3 + 256 k).
        // The bitmap is the three chunks in order.
        QTest::newRow("label 1") << L{frame(0x90, 3, labelHeader("09")), frame(0x91, 3, aa), frame(0x91, 259, bb), frame(0x91, 515, cc)}
                                 << QList<int>{9} << 0x90 << QByteArray::fromHex(aa + bb + cc);
        QTest::newRow("label 6") << L{frame(0x09, 251, labelHeader("06")), frame(0x00, 768, aa), frame(0x00, 769, bb)} << QList<int>{6}
                                 << 0x09 << QByteArray::fromHex(aa + bb);
        // A second 0x09/251 header with type byte 7 starts a new label, whose chunk is 864. Both
        // labels are kept, and the checks look at label 7.
        QTest::newRow("labels 6 and 7") << L{frame(0x09, 251, labelHeader("06")), frame(0x00, 768, aa), frame(0x09, 251, labelHeader("07")),
                                             frame(0x00, 864, cc)}
                                        << QList<int>{6, 7} << 0x09 << QByteArray::fromHex(cc);
        // A header alone gives an empty bitmap and 0 chunks.
        QTest::newRow("label 0, no bitmap") << L{frame(0x09, 248, labelHeader("00"))} << QList<int>{0} << 0x09 << QByteArray();
    }
    void labels()
    {
        QFETCH(QList<QByteArray>, frames);
        QFETCH(QList<int>, types);
        QFETCH(int, headerCommand);
        QFETCH(QByteArray, bitmap);
        MClient client;
        auto emulator = startWithClient(client, true);
        QVERIFY(emulator);
        for (const QByteArray& sent : frames)
            QCOMPARE(client.exchange(sent), acknowledgement);
        QCOMPARE(client.exchange(sessionEnd()), acknowledgement);
        QCOMPARE(emulator->violations(), QStringList());
        const QMap<int, MLSLabelRecord> labels = emulator->labels();
        QCOMPARE(labels.keys(), types);
        const MLSLabelRecord label = labels.value(types.last());
        QCOMPARE(label.type, types.last());
        QCOMPARE(label.headerCommand, headerCommand);
        QCOMPARE(label.widthDots, 448);
        QCOMPARE(label.heightDots, 320);
        // There are always 31 slots. Slot 0 is the one labelHeader fills, and the last slot is
        // eight zero bytes.
        QCOMPARE(label.elementSlots.size(), 31);
        QCOMPARE(label.elementSlots.first(), QByteArray::fromHex("0110002000030405"));
        QCOMPARE(label.elementSlots.last(), QByteArray(8, '\0'));
        QCOMPARE(label.bitmap, bitmap);
        QCOMPARE(label.chunks, bitmap.size() / 256);
    }

    // Each range erase empties what it covers, and the message-area erases are counted:
    // the goods clearing as the driver sends it, then clearRecords.
    void rangeErases_data()
    {
        QTest::addColumn<QByteArray>("rangeHex");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<QList<int>>("left");  // PLUs, messages, extended-text blocks
        // The range is two 16-bit little-endian numbers: 00 04 is 1024 and FF 07 is 2047.
        QTest::newRow("1024 to 2047: the PLUs") << QByteArray("0004FF07") << 1024 << 2047 << QList<int>{0, 1, 1};
        // 80 00 is 128 and 7F 01 is 383.
        QTest::newRow("128 to 383: the messages") << QByteArray("80007F01") << 128 << 383 << QList<int>{1, 0, 1};
        // 30 03 is 816 and F4 03 is 1012, so extended block 1000 lies inside the range.
        QTest::newRow("816 to 1012: the extended text") << QByteArray("3003F403") << 816 << 1012 << QList<int>{1, 1, 0};
        // 1..10 empties none of the three kinds, although PLU 1 exists; the erase is recorded all
        // the same.
        QTest::newRow("another range") << QByteArray("01000A00") << 1 << 10 << QList<int>{1, 1, 1};
    }
    void rangeErases()
    {
        QFETCH(QByteArray, rangeHex);
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(QList<int>, left);
        MClient client;
        auto emulator = startWithClient(client, true);
        QVERIFY(emulator);
        // Everything is uploaded in one session, and the erase is sent in the next.
        const QList<QByteArray> upload{frame(0x0B, 0, record64("Milk", 1)), frame(0x62, 9, containsNutsShortForm()),
                                       frame(0x79, 1000, "0102"), sessionEnd(), sessionStart(), frame(0x0E, 4, rangeHex),
                                       sessionEnd()};
        for (const QByteArray& sent : upload)
            QCOMPARE(client.exchange(sent), acknowledgement);
        QCOMPARE(emulator->violations(), QStringList());
        QCOMPARE((QList<int>{emulator->plus().size(), emulator->messages().size(), emulator->extTextBlocks().size()}), left);
        QCOMPARE(emulator->rangeErases().size(), 1);
        QCOMPARE(emulator->rangeErases().first().first, first);
        QCOMPARE(emulator->rangeErases().first().last, last);
    }

    void clearGoods()
    {
        MClient client;
        auto emulator = startWithClient(client, true);
        QVERIFY(emulator);
        // The three range erases are sent the way the driver sends them (PLUs, messages, extended
        // text). A remote key and a label are uploaded too.
        QList<QByteArray> frames{frame(0x0B, 0, record64("Milk", 1)), frame(0x62, 9, containsNutsShortForm()), frame(0x79, 1000, "0102"),
                                 frame(0x86, 0, "6800"), frame(0x09, 248, labelHeader("00")), sessionEnd(), sessionStart(),
                                 frame(0x0E, 4, "0004FF07"), frame(0x0E, 4, "80007F01"), frame(0x0E, 4, "3003F403")};
        // Six times without clearing the buffer: each still holds the last range.
        for (int i = 0; i < 6; ++i)
            frames.append(frame(0x77, 0, "3003F40300"));
        frames.append(sessionEnd());
        for (const QByteArray& sent : frames)
            QCOMPARE(client.exchange(sent), acknowledgement);
        QCOMPARE(emulator->violations(), QStringList());
        QVERIFY(emulator->plus().isEmpty());
        QVERIFY(emulator->messages().isEmpty());
        QVERIFY(emulator->extTextBlocks().isEmpty());
        QStringList ranges;
        for (const MLSRangeErase& erase : emulator->rangeErases())
            ranges.append(QStringLiteral("%1..%2").arg(erase.first).arg(erase.last));
        QCOMPARE(ranges, (QStringList{"1024..2047", "128..383", "816..1012"}));
        // Each of the six message-area erases is counted, even with the same bytes repeated.
        QCOMPARE(emulator->messageAreaErases(), 6);
        // What the erases do not cover stays.
        QCOMPARE(emulator->labels().size(), 1);
        QCOMPARE(emulator->remoteKeys().size(), 1);

        emulator->clearRecords();
        QVERIFY(emulator->rangeErases().isEmpty());
        QCOMPARE(emulator->messageAreaErases(), 0);
        QVERIFY(emulator->labels().isEmpty());
        QVERIFY(emulator->remoteKeys().isEmpty());
    }

    // Keys in order; the same key sent twice is pressed twice.
    void remoteKeys()
    {
        MClient client;
        auto emulator = startWithClient(client, true);
        QVERIFY(emulator);
        // FF FE turns remote mode on and FF FF turns it off. Otherwise byte 3 is the key and byte
        // 4 the value: 68 00 is key 104 with value 0, and 10 01 is key 16 with value 1.
        for (const char* payload : {"FFFE", "6800", "1001", "1001", "7B00", "FFFF"})
            QCOMPARE(client.exchange(frame(0x86, 0, payload)), acknowledgement);
        QCOMPARE(client.exchange(sessionEnd()), acknowledgement);
        QCOMPARE(emulator->violations(), QStringList());
        QStringList keys;
        for (const MLSRemoteKey& key : emulator->remoteKeys())
            keys.append(key.modeSwitch ? QStringLiteral("remote %1").arg(key.remoteOn ? "on" : "off") : QStringLiteral("%1=%2").arg(key.key).arg(key.value));
        QCOMPARE(keys, (QStringList{"remote on", "104=0", "16=1", "16=1", "123=0", "remote off"}));
    }

    // A font is joined from its chunks, numbered from the command's first chunk; a new
    // upload of it starts again with its first chunk.
    void fonts_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("firstChunk");
        QTest::addColumn<int>("chunks");
        // Fonts 0x03, 0x04 and 0x05 number their chunks from 256, 272 and 960; every other font
        // command starts at 0.
        QTest::newRow("8x16, 0x03") << 0x03 << 256 << 2;
        QTest::newRow("8x24, 0x04") << 0x04 << 272 << 3;
        QTest::newRow("16x32, 0x05") << 0x05 << 960 << 1;
        for (const int command : {0x06, 0x95, 0x97, 0x98, 0x99, 0x9A})
            QTest::addRow("0x%02X", command) << command << 0 << 2;
    }
    void fonts()
    {
        QFETCH(int, command);
        QFETCH(int, firstChunk);
        QFETCH(int, chunks);
        MClient client;
        auto emulator = startWithClient(client, true);
        QVERIFY(emulator);
        QByteArray expected;
        for (int chunk = 0; chunk < chunks; ++chunk) {
            // Chunk c is 256 bytes of 0x11 × (c + 1), that is 11, 22 and 33 for up to three
            // chunks, so each chunk differs from the others.
            const QByteArray payload = QByteArray::number(0x11 * (chunk + 1), 16).repeated(256);
            expected += QByteArray::fromHex(payload);
            QCOMPARE(client.exchange(frame(command, firstChunk + chunk, payload)), acknowledgement);
        }
        QCOMPARE(client.exchange(sessionEnd()), acknowledgement);
        QCOMPARE(emulator->violations(), QStringList());
        QCOMPARE(emulator->fonts().keys(), QList<int>{command});
        MLSFontRecord font = emulator->fonts().value(command);
        QCOMPARE(font.command, command);
        QCOMPARE(font.firstChunk, firstChunk);
        QCOMPARE(font.chunks, chunks);
        QCOMPARE(font.data, expected);

        QCOMPARE(client.exchange(sessionStart()), acknowledgement);
        // A new upload of a single chunk replaces the whole font. Its payload's zero bytes fill
        // the 256 bytes.
        QCOMPARE(client.exchange(frame(command, firstChunk, "EE")), acknowledgement);
        QCOMPARE(client.exchange(sessionEnd()), acknowledgement);
        font = emulator->fonts().value(command);
        QCOMPARE(font.chunks, 1);
        QCOMPARE(font.data, QByteArray::fromHex("EE").leftJustified(256, '\0'));
    }

    // The firmware file of 8449 bytes (firmwareBlock32): start frame 0x85 0x02 'W', blocks 32
    // and 33, the second carrying the sum in its last two bytes, the end frame the sum. No
    // session end follows.
    void firmware_data()
    {
        QTest::addColumn<QByteArray>("carriedHex");
        QTest::addColumn<QByteArray>("endHex");
        QTest::addColumn<QString>("violation");
        // The sum is carried low byte first, so CF FD is 0xFDCF.
        QTest::newRow("right sum") << QByteArray("CFFD") << QByteArray("CFFD") << QString();
        QTest::newRow("end sum one off") << QByteArray("CFFD") << QByteArray("D0FD")
                                         << "0F/1: the end frame's sum 0xFDD0 where 0xFDCF (block 33 carries 0xFDCF)";
        // The row named for bytes added unsigned carries 0x7FCF. The emulator finds no two bytes
        // that make that value from the signed sum 0xFDCF, and refuses the end frame.
        QTest::newRow("bytes added unsigned") << QByteArray("CF7F") << QByteArray("CF7F")
                                              << "0F/1: block 33 carries the sum 0x7FCF, which no two bytes make of the sum 0xFDCF of the bytes before it";
        // Block 33 carries zero. The end frame's correct sum is then refused, because it differs
        // from what block 33 carries.
        QTest::newRow("no sum in the last block") << QByteArray("0000") << QByteArray("CFFD")
                                                  << "0F/1: the end frame's sum 0xFDCF where 0x0000 (block 33 carries 0x0000)";
    }
    void firmware()
    {
        QFETCH(QByteArray, carriedHex);
        QFETCH(QByteArray, endHex);
        QFETCH(QString, violation);
        MClient client;
        auto emulator = startWithClient(client, true);
        QVERIFY(emulator);
        // Block 33 carries C3 at byte 3 and the row's sum in bytes 257 and 258, low byte first.
        const QByteArray block33 = withByte(withByte(frame(0x0F, 33, "C3"), 257, QByteArray::fromHex(carriedHex).at(0)), 258,
                                            QByteArray::fromHex(carriedHex).at(1));
        QCOMPARE(client.exchange(frame(0x0F, 0, "850257")), acknowledgement);
        QCOMPARE(client.exchange(frame(0x0F, 32, firmwareBlock32().toHex())), acknowledgement);
        QCOMPARE(client.exchange(block33), acknowledgement);
        // The upload is not ended until the end frame comes.
        QVERIFY(!emulator->firmware().ended);
        QCOMPARE(client.exchange(frame(0x0F, 1, endHex)), violation.isEmpty() ? acknowledgement : violationRefusal);
        QCOMPARE(emulator->violations(), violation.isEmpty() ? QStringList() : QStringList{violation});

        const MLSFirmwareRecord firmware = emulator->firmware();
        QVERIFY(firmware.started);
        QCOMPARE(firmware.versionLow, 0x85);
        QCOMPARE(firmware.versionHigh, 0x02);
        QCOMPARE(firmware.blocks, (QList<int>{32, 33}));
        // data joins the block payloads: block 32's 256 bytes and block 33's 256, which include
        // its zero bytes and the carried sum.
        QCOMPARE(firmware.data, firmwareBlock32() + block33.mid(3));
        QVERIFY(!firmware.trailerMark);
        QVERIFY(firmware.ended);
        // endSum reads the end payload low byte first, so "D0FD" gives 0xFDD0.
        QCOMPARE(firmware.endSum, (endHex.right(2) + endHex.left(2)).toInt(nullptr, 16));
        QCOMPARE(firmware.checksumBlock, 33);
        // byteSum is the signed sum of the file's bytes before the carried sum: -561, which is
        // 0xFDCF in 16 bits.
        QCOMPARE(firmware.byteSum, 0xFDCF);
        QCOMPARE(firmware.checksumOk, violation.isEmpty());
        QVERIFY2(violation.endsWith(firmware.violation), qPrintable(firmware.violation));

        // The upload ends without a session end: the session stays as it was, and the next
        // operation starts its own.
        QVERIFY(emulator->sessionOpen());
        QCOMPARE(emulator->completedSessions(), 0);
        QCOMPARE(client.exchange(sessionStart()), acknowledgement);
        QCOMPARE(client.exchange(sessionEnd()), acknowledgement);
        QCOMPARE(emulator->violations().size(), violation.isEmpty() ? 0 : 1);
    }

    // A file with the trailer mark of 249 blocks and 246 bytes: block j (32 to 248) holds
    // 256 bytes of j & 0x7F, block 249 240 bytes of 0x11, then 'N' 'Z', the version bytes
    // 0x85 0x02 and 0x77 0x66. Block 247 carries the sum up to it, 0xB400; blocks 248 and
    // 249 go as 298 and 299; the end frame carries 0x3CFC (both worked out apart from the
    // emulator).
    void firmwareWithTrailerMark()
    {
        MClient client;
        auto emulator = startWithClient(client, true);
        QVERIFY(emulator);
        QCOMPARE(client.exchange(frame(0x0F, 0, "850257")), acknowledgement);
        // Blocks 32 through 249 make 218 blocks.
        for (int block = 32; block <= 249; ++block) {
            QByteArray payload = block < 249 ? QByteArray(256, char(block & 0x7F))
                                             : QByteArray(240, char(0x11)) + QByteArray::fromHex("4E5A85027766");
            // Block 247's last two bytes carry 0xB400, low byte first.
            if (block == 247)
                payload.replace(254, 2, QByteArray::fromHex("00B4"));
            // Blocks 248 and 249 go out with parameters 298 and 299.
            const int parameter = block >= 248 ? block + 50 : block;
            QCOMPARE(client.exchange(frame(0x0F, parameter, payload.toHex())), acknowledgement);
        }
        // FC 3C is 0x3CFC, the sum the file's comment gives.
        QCOMPARE(client.exchange(frame(0x0F, 1, "FC3C")), acknowledgement);
        QCOMPARE(emulator->violations(), QStringList());
        const MLSFirmwareRecord firmware = emulator->firmware();
        QVERIFY(firmware.trailerMark);
        QCOMPARE(firmware.blocks.size(), 218);
        QCOMPARE(firmware.blocks.last(), 249);
        QCOMPARE(firmware.checksumBlock, 247);
        QCOMPARE(firmware.carriedSum, 0xB400);
        QVERIFY(firmware.checksumOk);
        // Entry 0 is the session start and entry 1 the firmware start, so block b sits at b - 30
        // and block 248 at 218.
        QCOMPARE(emulator->commands().mid(218, 2), (QStringList{"0F/298", "0F/299"}));
    }

    // What no sound driver sends refuses its frame (the last of each row, sent after a
    // session start; the others are acknowledged).
    void refusesBadContent_data()
    {
        QTest::addColumn<QList<QByteArray>>("frames");
        QTest::addColumn<QString>("violation");
        using L = QList<QByteArray>;
        const QList<QByteArray> nuts = newMessageFrames(5, newMessage("0D0A" + hex("Contains nuts") + QByteArray("0D0A").repeated(15)));

        QTest::newRow("old short: offset byte one off") << L{frame(0x62, 9, patched(containsNutsShortForm(), 0, "17"))}
                                                        << "62/9: message 9: short form: offset byte 0 is 0x17 where 0x16 (line 1)";
        // The byte position counts from the frame's start: 3 + 7 offset bytes + 13 text bytes + 6
        // bytes of three line ends = 29.
        QTest::newRow("old short: zero bytes before the 16th line end")
            << L{frame(0x62, 9, "16183030303030" + hex("Contains nuts") + QByteArray("0D0A").repeated(3))}
            << "62/9: message 9: short form: 3 of 16 line ends before the zero bytes at byte 29";
        QTest::newRow("old short: all lines empty") << L{frame(0x62, 9, "090B0D0F111315" + QByteArray("0D0A").repeated(16))}
                                                    << "62/9: message 9: all 16 lines empty: such a message is not sent";
        // The length field 0x0100 = 256 is the length total + 32, so the total is 224.
        QTest::newRow("old long: length total 224") << L{frame(0x62, 9, "0000" "0100" "03E8")}
                                                    << "62/9: message 9: long form: length total 224 is not above 233, which the short form carries";
        // Byte 9 counts from the frame's start: 3 + 6 payload bytes.
        QTest::newRow("old long: a stray byte") << L{frame(0x62, 9, "0000" "011A" "03E8" "01")}
                                                << "62/9: message 9: long form: byte 9 is 0x01 where 0x00";
        QTest::newRow("new: chunk 1 first") << L{nuts.at(1)} << "73/16389: chunk 1 of message 5 where chunk 0 of a message";
        QTest::newRow("new: chunk 2 before chunk 1") << L{nuts.at(0), nuts.at(2)}
                                                     << "73/32773: chunk 2 of message 5 where chunk 1 of message 5";
        QTest::newRow("new: chunk 1 of another message") << L{nuts.at(0), frame(0x73, 6 | 0x4000)}
                                                         << "73/16390: chunk 1 of message 6 where chunk 1 of message 5";
        // Chunk 0 of message 6 arrives while message 5 still lacks chunks 2 and 3.
        QTest::newRow("new: chunk 0 of the next message too early") << L{nuts.at(0), nuts.at(1), frame(0x73, 6, nuts.at(0).mid(3).toHex())}
                                                                    << "73/6: message 5 came with 2 of its 4 chunks only";
        QTest::newRow("new: session end after two chunks") << L{nuts.at(0), nuts.at(1), sessionEnd()}
                                                           << "0E/2: message 5 came with 2 of its 4 chunks only";
        const QByteArray zeroPadded = QByteArray::fromHex("00040700000000" "0D0A" + hex("Contains nuts") + QByteArray("0D0A").repeated(15))
                                          .leftJustified(1024, '\0');
        QTest::newRow("new: padded with zero bytes") << newMessageFrames(5, zeroPadded)
                                                     << "73/49157: message 5: padding: byte 52 is 0x00 where a space belongs";
        // replace sets head byte 2 from 0x07 to 0x08. With all lines empty, two problems are
        // reported together, on the last chunk.
        QTest::newRow("new: head 00 04 08") << newMessageFrames(5, newMessage(QByteArray("0D0A").repeated(16)).replace(2, 1, "\x08"))
                                            << "73/49157: message 5: head: byte 2 is 0x08 where 0x07; all 16 lines empty: such a message is not sent";
        QTest::newRow("new: 15 line ends") << newMessageFrames(5, newMessage(hex("A") + QByteArray("0D0A").repeated(15)))
                                           << "73/49157: message 5: 15 of 16 line ends before the space padding";
        QTest::newRow("new: LF in a message of CR LF ends")
            << newMessageFrames(5, newMessage("0D0A" "0A" + QByteArray("0D0A").repeated(15)))
            << "73/49157: message 5: line 1 ends otherwise than line 0";
        QTest::newRow("new: length total 1003") << newMessageFrames(5, newMessage(hex(QByteArray(1003, 'x')) + QByteArray("0D0A").repeated(7)))
                                                << "73/49157: message 5: length total 1003 + 23 is above 1024";

        // Type 9 belongs in a 0x90 header, as label 1 in labels_data shows.
        QTest::newRow("label: type 9 in a 0x09 header") << L{frame(0x09, 252, labelHeader("09"))}
                                                        << "09/252: label 9 header: type 9 belongs in a 0x90 header";
        QTest::newRow("label: type 9 with parameter 4") << L{frame(0x90, 4, labelHeader("09"))}
                                                        << "90/4: label 9 header: the parameter of type 9 is 4 where 3";
        // C1 01 is 449, which is not a multiple of 8 and so not a whole number of bytes.
        QTest::newRow("label: 449 dots wide") << L{frame(0x90, 3, labelHeader("09", "C1014001"))}
                                              << "90/3: label 9 header: 449 by 320 dots is not whole bytes";
        // zeros(8) makes slot 1 all zero (absent). "0010" then makes slot 2 start with presence 00
        // but a non-zero byte.
        QTest::newRow("label: absent slot not zero") << L{frame(0x90, 3, labelHeader("09", "C0014001", zeros(8) + "0010"))}
                                                     << "90/3: label 9 header: slot 2: absent but not zero";
        QTest::newRow("label: presence byte 2") << L{frame(0x90, 3, labelHeader("09", "C0014001", "02"))}
                                                << "90/3: label 9 header: slot 1: presence byte 0x02 where 0 or 1";
        // The chunk with parameter 259 is chunk 1; chunk 0 (parameter 3) must come first.
        QTest::newRow("label: chunk 1 first") << L{frame(0x90, 3, labelHeader("09")), frame(0x91, 259, chunkOf("AA"))}
                                              << "91/259: label chunk where 91/3 (label 9, chunk 0)";
        QTest::newRow("label: chunk of label 7 after the header of 6")
            << L{frame(0x09, 251, labelHeader("06")), frame(0x00, 864)} << "00/864: label chunk where 00/768 (label 6, chunk 0)";
        QTest::newRow("label: chunk without a header") << L{frame(0x00, 768)} << "00/768: label chunk without a label header in the session";
        // A header's chunks must come in the same session as the header.
        QTest::newRow("label: chunk after the header's session")
            << L{frame(0x90, 3, labelHeader("09")), sessionEnd(), sessionStart(), frame(0x91, 3)}
            << "91/3: label chunk without a label header in the session";

        // F4 03 is 1012 as the first and 30 03 is 816 as the last.
        QTest::newRow("erase: first above last") << L{frame(0x0E, 4, "F4033003")} << "0E/4: range erase: first 1012 above last 816";
        QTest::newRow("erase: byte 7 set") << L{frame(0x0E, 4, "0004FF0701")} << "0E/4: range erase: byte 7 is 0x01 where 0x00";
        QTest::newRow("message-area erase, parameter 1") << L{frame(0x77, 1)} << "77/1: parameter 1 where 0";
        QTest::newRow("key: byte 5 set") << L{frame(0x86, 0, "680001")} << "86/0: remote key: byte 5 is 0x01 where 0x00";
        QTest::newRow("key: parameter 1") << L{frame(0x86, 1, "6800")} << "86/1: parameter 1 where 0";

        // Font 0x04 starts at chunk 272, so 271 is below it.
        QTest::newRow("font: chunk below the first") << L{frame(0x04, 271)} << "04/271: font chunk 271 below the font's first, 272";
        QTest::newRow("font: chunk skipped") << L{frame(0x03, 256), frame(0x03, 258)} << "03/258: font chunk 258 where 257";
        QTest::newRow("font: not from its first chunk") << L{frame(0x05, 961)} << "05/961: font chunk 961 where 960";
        // The chunk sequence restarts with each session, so chunk 1 after a new start is refused.
        QTest::newRow("font: on in the next session") << L{frame(0x06, 0), sessionEnd(), sessionStart(), frame(0x06, 1)}
                                                      << "06/1: font chunk 1 where 0";

        QTest::newRow("firmware: block before the start") << L{frame(0x0F, 32)} << "0F/32: firmware block without an upload started";
        QTest::newRow("firmware: end without a start") << L{frame(0x0F, 1)} << "0F/1: firmware end without an upload started";
        QTest::newRow("firmware: block 34 first") << L{frame(0x0F, 0, "850257"), frame(0x0F, 34)} << "0F/34: firmware block 34 where 32";
        QTest::newRow("firmware: start without W") << L{frame(0x0F, 0, "850258")} << "0F/0: start: byte 5 is not 'W'";
        // A firmware file makes at least 2 blocks; the end here follows only one.
        QTest::newRow("firmware: end after one block") << L{frame(0x0F, 0, "850257"), frame(0x0F, 32, "01"), frame(0x0F, 1, "0100")}
                                                       << "0F/1: end after 1 blocks, where a firmware file makes 2 at least";
        // A session start drops an unfinished firmware upload, so the next block is refused.
        QTest::newRow("firmware: in the next session") << L{frame(0x0F, 0, "850257"), sessionStart(), frame(0x0F, 32)}
                                                       << "0F/32: firmware block without an upload started";
    }
    void refusesBadContent()
    {
        QFETCH(QList<QByteArray>, frames);
        QFETCH(QString, violation);
        MClient client;
        auto emulator = startWithClient(client, true);
        QVERIFY(emulator);
        for (int i = 0; i < frames.size() - 1; ++i)
            QCOMPARE(client.exchange(frames.at(i)), acknowledgement);
        QCOMPARE(client.exchange(frames.last()), violationRefusal);
        QCOMPARE(emulator->violations(), QStringList{violation});
        QCOMPARE(emulator->frames().last().violation, violation);
    }

    void bindsOnlyToLoopback_data() { K7EmulatorTesting::addLoopbackBindingRows(QStringLiteral("127.0.0.3")); }
    void bindsOnlyToLoopback() { K7EmulatorTesting::checkLoopbackBinding<MLSScaleEmulator>(); }

    void commandLine()
    {
        K7Test::RunningChild emulator;
        // Runs the emulator as a child process of kind "ls". Port 0 means it did not start, and
        // its output lines are then printed.
        const quint16 port = K7Test::startScaleEmulator(emulator, QStringLiteral("ls"));
        QVERIFY2(port != 0, qPrintable(emulator.linesRead().join(QLatin1Char('\n'))));

        MClient client;
        QVERIFY(client.open(port));
        QCOMPARE(client.exchange(statusRequest()), violationRefusal);
        QCOMPARE(client.exchange(sessionStart()), acknowledgement);
        // Bytes 17..20 of the identity answer are the firmware number: 3 head bytes + 14 bytes
        // before it. By default they are 00 00 26 70.
        QCOMPARE(client.exchange(identityRequest()).mid(17, 4), QByteArray::fromHex("00002670"));
        QCOMPARE(client.exchange(statusRequest()).size(), 259);
        QCOMPARE(client.exchange(frame(0x0B, 0, record64("Milk", 1) + record64("Tea", 2))), acknowledgement);
        QCOMPARE(client.exchange(frame(0x86, 0, "6800")), acknowledgement);
        // A session code of 20250307 is accepted as eight BCD digits and shows up in the echo and
        // the summary.
        QCOMPARE(client.exchange(sessionEnd("20250307")), acknowledgement);
        // Waits up to 30 seconds for the session end's echo line before the process is stopped.
        QVERIFY(!emulator.waitForLine(QRegularExpression(QStringLiteral("^0E/2 .*20250307")), 30000).isEmpty());

        // The summary counts seven requests. Session frames are split by parameter, other commands
        // are not, and the refused status request is included.
        K7EmulatorTesting::checkSummaryOnStop(emulator,
                                              {QStringLiteral("  requests: 7 (67 2, 0E/1 1, 0E/3 1, 0B 1, 86 1, 0E/2 1)"),
                                               QStringLiteral("  violations: 1"),
                                               QStringLiteral("    67/0 outside a session"),
                                               QStringLiteral("  sessions completed: 1"),
                                               QStringLiteral("  last session code: 20250307"),
                                               QStringLiteral("  PLUs: 2"),
                                               QStringLiteral("  messages: 0"),
                                               QStringLiteral("  labels: 0"),
                                               QStringLiteral("  ext blocks: 0"),
                                               QStringLiteral("  keys: 1"),
                                               QStringLiteral("  fonts: 0"),
                                               QStringLiteral("  firmware: none")});
    }
};

QTEST_GUILESS_MAIN(TestLSEmulator)
#include "tst_lsemulator.moc"
