// The LS215 emulator itself, spoken to by a plain UDP client: the driver's tests rely on it
// to refuse every frame that breaks the wire format or comes outside a session, to lay out
// its answers at the byte offsets the driver reads (golden bytes written here), to spoil
// its answers exactly as asked and to keep track of the sessions.

#include "childprocess.h"
#include "tests/support/emulatortesting.h"
#include "tests/support/lsscaletesting.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(MLSScaleState)

namespace {

const QByteArray acknowledgement = QByteArray::fromHex("02");
const QByteArray violationRefusal = QByteArray::fromHex("040001");

using MClient = K7EmulatorTesting::MUdpClient;

// A 259-byte frame: command, parameter (low byte first), the payload from byte 3 on.
QByteArray frame(int aCommand, int aParameter, const QByteArray& aPayloadHex = QByteArray())
{
    QByteArray bytes(259, '\0');
    bytes[0] = char(aCommand);
    bytes[1] = char(aParameter & 0xFF);
    bytes[2] = char((aParameter >> 8) & 0xFF);
    const QByteArray payload = QByteArray::fromHex(aPayloadHex);
    bytes.replace(3, payload.size(), payload);
    return bytes;
}

// aFrame with byte aOffset set to aValue.
QByteArray withByte(QByteArray aFrame, int aOffset, int aValue)
{
    aFrame[aOffset] = char(aValue);
    return aFrame;
}

// The clock of K7LSTesting::fixedClock, 2025-03-07 14:05:09.
QByteArray sessionStart(const QByteArray& aClockHex = "250307140509")
{
    return frame(0x0E, 1, "00000000" + aClockHex);
}

QByteArray sessionEnd(const QByteArray& aCodeHex = "12345678")
{
    return frame(0x0E, 2, aCodeHex);
}

QByteArray identityRequest() { return frame(0x0E, 3, "FF0F00"); }
QByteArray addressRequest() { return frame(0x0E, 3, "FF03"); }
QByteArray statusRequest() { return frame(0x67, 0); }
QByteArray eventsRequest() { return frame(0x87, 0); }
QByteArray mapRequest(int aBlock) { return frame(0x78, aBlock, QByteArray::number(aBlock, 16).rightJustified(2, '0') + "0000"); }

// A 259-byte answer: aHex, then zero bytes.
QByteArray answer(const QByteArray& aHex)
{
    return QByteArray::fromHex(aHex).leftJustified(259, '\0');
}

// A 32-byte text field of the status answer: aText in hex, then spaces.
QByteArray textField(const QByteArray& aTextHex)
{
    return aTextHex + QByteArray("20").repeated(32 - aTextHex.size() / 2);
}

std::unique_ptr<MLSScaleEmulator> startWithClient(MClient& aClient, bool aOpenSession)
{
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
        QTest::addColumn<QString>("violation");
        QTest::newRow("258 bytes") << statusRequest().left(258) << true << "datagram of 258 bytes, not 259";
        QTest::newRow("260 bytes") << statusRequest() + '\0' << true << "datagram of 260 bytes, not 259";
        QTest::newRow("2 bytes: no header") << QByteArray::fromHex("6700") << true << "datagram of 2 bytes, not 259";
        QTest::newRow("request outside a session") << statusRequest() << false << "67/0 outside a session";
        QTest::newRow("command outside a session") << frame(0x0B, 1) << false << "0B/1 outside a session";
        QTest::newRow("session end outside a session") << sessionEnd() << false << "0E/2 outside a session";
        QTest::newRow("clock digit above 9") << sessionStart("25031A140509") << false
                                             << "session start clock: byte 9 is 0x1A, not packed BCD";
        QTest::newRow("clock month 13") << sessionStart("251307140509") << false
                                        << "session start: clock 25 13 07 14 05 09 is no date and time";
        QTest::newRow("clock 30 February") << sessionStart("250230140509") << false << "is no date and time";
        QTest::newRow("clock 24 hours") << sessionStart("250307240509") << false << "is no date and time";
        QTest::newRow("session start byte 3") << withByte(sessionStart(), 3, 0x01) << false
                                              << "session start: byte 3 is 0x01 where 0x00";
        QTest::newRow("session start byte 13") << withByte(sessionStart(), 13, 0x20) << false
                                               << "session start: byte 13 is 0x20 where 0x00";
        QTest::newRow("session code digit above 9") << sessionEnd("12345A78") << true
                                                    << "session end code: byte 5 is 0x5A, not packed BCD";
        QTest::newRow("session end byte 258") << withByte(sessionEnd(), 258, 0xFF) << true
                                              << "session end: byte 258 is 0xFF where 0x00";
        QTest::newRow("unknown command") << frame(0x55, 0) << true << "unknown command 0x55 parameter 0";
        QTest::newRow("0x0E parameter 5") << frame(0x0E, 5) << true << "unknown command 0x0E parameter 5";
        QTest::newRow("0x0E parameter 0x103") << frame(0x0E, 0x103, "FF0F00") << true << "unknown command 0x0E parameter 259";
        QTest::newRow("identity 0xFF 0x0F 0x01") << frame(0x0E, 3, "FF0F01") << true
                                                 << "identity request: byte 5 is 0x01 where 0x00";
        QTest::newRow("identity 0xFF 0x04") << frame(0x0E, 3, "FF04") << true << "identity request: byte 4 is 0x04 where 0x0F";
        QTest::newRow("identity without payload") << frame(0x0E, 3) << true << "identity request: byte 3 is 0x00 where 0xFF";
        QTest::newRow("identity with a stray byte") << withByte(identityRequest(), 100, 0x01) << true
                                                    << "identity request: byte 100 is 0x01 where 0x00";
        QTest::newRow("address with a third byte") << frame(0x0E, 3, "FF0300AA") << true
                                                   << "address request: byte 6 is 0xAA where 0x00";
        QTest::newRow("extra test 0xBE 0xEB") << frame(0x0E, 10, "BEEB") << true
                                              << "extra test request: byte 4 is 0xEB where 0xEA";
        QTest::newRow("status parameter 1") << frame(0x67, 1) << true << "status request: parameter 1 where 0";
        QTest::newRow("events with payload") << frame(0x87, 0, "01") << true << "events request: byte 3 is 0x01 where 0x00";
        QTest::newRow("PLU map block 6") << frame(0x78, 6, "060000") << true << "PLU map request: block 6 beyond 0 to 5";
        QTest::newRow("PLU map block 2 carrying 3") << frame(0x78, 2, "030000") << true
                                                    << "PLU map request: byte 3 is 0x03 where 0x02";
        QTest::newRow("PLU map block 1 as 24 bits big-endian") << frame(0x78, 1, "000001") << true
                                                               << "PLU map request: byte 3 is 0x00 where 0x01";
    }
    void refusesBadFrames()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(bool, inSession);
        QFETCH(QString, violation);
        MClient client;
        auto emulator = startWithClient(client, inSession);
        QVERIFY(emulator);

        QCOMPARE(client.exchange(datagram), violationRefusal);
        const QStringList violations = emulator->violations();
        QCOMPARE(violations.size(), 1);
        QVERIFY2(violations.first().contains(violation), qPrintable(violations.first()));
        const MLSFrameRecord record = emulator->frames().last();
        QCOMPARE(record.raw, datagram);
        QCOMPARE(record.violation, violations.first());
        QCOMPARE(record.inSession, inSession);
        // A refused frame changes nothing: the session is as it was, and a sound frame after
        // it is answered as usual.
        QCOMPARE(emulator->sessionOpen(), inSession);
        QCOMPARE(emulator->completedSessions(), 0);
        QCOMPARE(client.exchange(inSession ? statusRequest() : sessionStart()).size(), inSession ? 259 : 1);
        QCOMPARE(emulator->violations().size(), 1);
    }

    void acknowledgesCommands_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("parameter");
        QTest::newRow("range erase") << 0x0E << 4;
        QTest::newRow("64-byte PLU records") << 0x0B << 7;
        QTest::newRow("128-byte PLU records") << 0x7B << 0;
        QTest::newRow("extended-text block") << 0x79 << 1000;
        QTest::newRow("old message") << 0x62 << 5;
        QTest::newRow("new message chunk 3") << 0x73 << 0xC005;
        for (const int command : {0x09, 0x90, 0x00, 0x91})
            QTest::addRow("label 0x%02X", command) << command << 2;
        for (const int command : {0x03, 0x04, 0x05, 0x06, 0x95, 0x97, 0x98, 0x99, 0x9A})
            QTest::addRow("font 0x%02X", command) << command << 1;
        QTest::newRow("remote key") << 0x86 << 0;
        QTest::newRow("firmware start") << 0x0F << 0;
        QTest::newRow("firmware block") << 0x0F << 300;
        QTest::newRow("message-area erase") << 0x77 << 0;
    }
    void acknowledgesCommands()
    {
        QFETCH(int, command);
        QFETCH(int, parameter);
        MClient client;
        auto emulator = startWithClient(client, true);
        QVERIFY(emulator);
        QByteArray sent = frame(command, parameter, "0102030405");
        sent[258] = char(0xEE);
        QCOMPARE(client.exchange(sent), acknowledgement);
        QCOMPARE(emulator->violations(), QStringList());
        const MLSFrameRecord record = emulator->frames().last();
        QCOMPARE(record.command, command);
        QCOMPARE(record.parameter, parameter);
        QCOMPARE(record.payload, sent.mid(3));
        QVERIFY(record.inSession);
        QCOMPARE(emulator->commands().last(), QStringLiteral("%1/%2").arg(command, 2, 16, QLatin1Char('0')).toUpper().arg(parameter));
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<MLSScaleState>("state");
        QTest::addColumn<QByteArray>("expected");
        const MLSScaleState standard;

        // Markers, model "215B  ", kind 2, 4000 PLUs, extended text at 1000, firmware 2670 of
        // 2019-04-17, 64-byte records.
        QTest::newRow("identity, default") << identityRequest() << standard
                                           << answer("0E0300" "AA" "323135422020" "AA" "02" "00" "0FA0" "03E8" "00002670"
                                                     "2019" "04" "17" "40");
        MLSScaleState other;
        other.identityMarkers = false;
        other.modelChars = "LS5";
        other.kindCode = 18;
        other.maxPLUCount = 65535;
        other.extTextBase = 0x1234;
        other.firmwareNumber = 12345678;
        other.firmwareDate = QDate(2021, 12, 31);
        other.pluRecordIndicator = 128;
        other.extNameLength = 40;
        other.messageStructure = 1;
        QTest::newRow("identity, set") << identityRequest() << other
                                       << answer("0E0300" "00" "4C5335000000" "00" "12" "00" "FFFF" "1234" "12345678"
                                                 "2021" "12" "31" "80" "000000" "28" "0000" "01");
        other.firmwareNumber = 3000;
        QTest::newRow("identity, firmware 3.0") << identityRequest() << other
                                                << answer("0E0300" "00" "4C5335000000" "00" "12" "00" "FFFF" "1234" "00003000"
                                                          "2021" "12" "31" "80" "000000" "28" "0000" "01");

        QTest::newRow("address, default") << addressRequest() << standard << answer("0E0300" "7F000001" "20190417");
        other.ownAddress = QHostAddress(QStringLiteral("192.168.0.154"));
        other.serialBytes = QByteArray::fromHex("1A000001");
        QTest::newRow("address, set") << addressRequest() << other << answer("0E0300" "C0A8009A" "1A000001");

        QTest::newRow("status, default") << statusRequest() << standard
                                         << answer("670000" + QByteArray("00").repeated(32) + textField("") + textField("")
                                                   + textField("312E353030") + textField("") + textField("") + "000005DC" "01"
                                                   "00000000" "00");
        MLSScaleState status;
        status.statusBytes = QByteArray::fromHex("80000020");
        status.infoText1 = "ABC";
        status.infoNumberText = "42";
        status.weightText = "-------";
        status.infoText2 = QByteArray(40, 'x');
        status.infoText3 = "z";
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
        events.eventBytes = QByteArray::fromHex("2503071405098123" "2412310000000001");
        QTest::newRow("events, two") << eventsRequest() << events << answer("870000" "2503071405098123" "2412310000000001");

        MLSScaleState map;
        for (int block = 0; block < 6; ++block) {
            map.pluMap[256 * block] = char(block + 1);
            map.pluMap[256 * block + 255] = char(0xF0 + block);
        }
        for (int block = 0; block < 6; ++block) {
            QByteArray expected = answer("78" + QByteArray::number(block, 16).rightJustified(2, '0') + "00"
                                         + QByteArray::number(block + 1, 16).rightJustified(2, '0'));
            expected[258] = char(0xF0 + block);
            QTest::addRow("PLU map block %d", block) << mapRequest(block) << map << expected;
        }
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
        emulator->setState(state);
        QCOMPARE(expected.size(), 259);
        const QByteArray received = client.exchange(request);
        QCOMPARE(received.toHex(), expected.toHex());
        QCOMPARE(emulator->violations(), QStringList());
    }

    void extraTestAnswered()
    {
        MClient client;
        auto emulator = startWithClient(client, true);
        QVERIFY(emulator);
        const QByteArray received = client.exchange(frame(0x0E, 10, "BEEA"));
        QCOMPARE(received.size(), 259);
        QCOMPARE(received.left(3), QByteArray::fromHex("0E0A00"));
        QCOMPARE(emulator->violations(), QStringList());
    }

    void faults_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("subCode");
        // The answers to the faulty frame that come before the answer to the status request
        // sent after it, and those that come after that answer.
        QTest::addColumn<QList<QByteArray>>("before");
        QTest::addColumn<QList<QByteArray>>("after");
        using L = QList<QByteArray>;
        const QByteArray events = eventsRequest();
        const QByteArray key = frame(0x86, 0);
        const QByteArray eventsAnswer = answer("870000");
        QTest::newRow("silence, request") << events << int(MLSFault::Silence) << -1 << L{} << L{};
        QTest::newRow("silence, command") << key << int(MLSFault::Silence) << -1 << L{} << L{};
        QTest::newRow("refusal with sub-code") << key << int(MLSFault::Refuse) << 2 << L{QByteArray::fromHex("04010602")} << L{};
        QTest::newRow("refusal without sub-code") << events << int(MLSFault::Refuse) << -1 << L{QByteArray::fromHex("040106")} << L{};
        QTest::newRow("short answer") << events << int(MLSFault::ShortAnswer) << -1 << L{eventsAnswer.left(258)} << L{};
        QTest::newRow("short acknowledgement") << key << int(MLSFault::ShortAnswer) << -1 << L{QByteArray()} << L{};
        QTest::newRow("long answer") << events << int(MLSFault::LongAnswer) << -1 << L{eventsAnswer + '\0'} << L{};
        QTest::newRow("long acknowledgement") << key << int(MLSFault::LongAnswer) << -1 << L{QByteArray::fromHex("0202")} << L{};
        QTest::newRow("two-byte refusal") << events << int(MLSFault::TwoByteRefusal) << -1 << L{QByteArray::fromHex("0400")} << L{};
        QTest::newRow("late answer") << events << int(MLSFault::Late) << -1 << L{} << L{eventsAnswer};
        QTest::newRow("late acknowledgement") << key << int(MLSFault::Late) << -1 << L{} << L{acknowledgement};
        QTest::newRow("duplicate answer") << events << int(MLSFault::Duplicate) << -1 << L{eventsAnswer, eventsAnswer} << L{};
        QTest::newRow("duplicate acknowledgement") << key << int(MLSFault::Duplicate) << -1 << L{acknowledgement, acknowledgement}
                                                   << L{};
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
        fault.command = quint8(request.at(0));
        fault.parameter = 0;
        fault.refusalCode = 0x0106;
        fault.subCode = subCode;
        // Long enough that the status request sent right after is surely answered first.
        fault.pauseMs = 500;
        emulator->addFault(fault);

        client.send(request);
        client.send(statusRequest());
        QList<QByteArray> seen;
        for (;;) {
            QByteArray received;
            QVERIFY2(client.receive(received), "the status request was not answered");
            if (received.size() == 259 && received.at(0) == 0x67)
                break;
            seen.append(received);
        }
        QCOMPARE(seen, before);
        seen.clear();
        for (int i = 0; i < after.size(); ++i) {
            QByteArray received;
            QVERIFY(client.receive(received));
            seen.append(received);
        }
        QCOMPARE(seen, after);

        QCOMPARE(emulator->violations(), QStringList());
        QCOMPARE(emulator->frameCount(), 3);
        // The fault was for the first such frame only: the driver's next try goes through.
        QCOMPARE(client.exchange(request), request.at(0) == char(0x86) ? acknowledgement : answer("870000"));
    }

    void faultsOnSessionFrames_data()
    {
        QTest::addColumn<bool>("onEnd");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("taken");
        const QList<QPair<MLSFault::Kind, bool>> kinds{{MLSFault::Silence, false},     {MLSFault::Refuse, false},
                                                       {MLSFault::ShortAnswer, true},  {MLSFault::LongAnswer, true},
                                                       {MLSFault::TwoByteRefusal, true}, {MLSFault::Late, true},
                                                       {MLSFault::Duplicate, true}};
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
        auto emulator = startWithClient(client, onEnd);
        QVERIFY(emulator);
        MLSFault fault;
        fault.kind = MLSFault::Kind(kind);
        fault.command = 0x0E;
        fault.parameter = onEnd ? 2 : 1;
        fault.refusalCode = 9;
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
        const bool open = onEnd ? !taken : taken;
        QCOMPARE(received.size(), open ? 259 : 3);
        QCOMPARE(emulator->sessionOpen(), open);
        QCOMPARE(emulator->completedSessions(), onEnd && taken ? 1 : 0);
        QCOMPARE(emulator->lastSessionCode(), onEnd && taken ? Q_INT64_C(12345678) : Q_INT64_C(-1));
        QCOMPARE(emulator->lastSessionClock(), onEnd || taken ? K7LSTesting::fixedClock() : QDateTime());
    }

    void faultOccurrence_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("parameter");
        QTest::addColumn<int>("occurrence");
        QTest::addColumn<int>("count");
        // One letter per frame of the sequence status, status, events, status, status, map
        // block 0: A for the right answer, R for the refusal.
        QTest::addColumn<QString>("answers");
        QTest::newRow("second status") << 0x67 << 0 << 2 << 1 << "ARAAAA";
        QTest::newRow("second and third status") << 0x67 << 0 << 2 << 2 << "ARARAA";
        QTest::newRow("every status") << 0x67 << 0 << 0 << 1 << "RRARRA";
        QTest::newRow("every frame of 0x67") << 0x67 << -1 << 0 << 1 << "RRARRA";
        QTest::newRow("frames 3 to 5 of any command") << -1 << -1 << 3 << 3 << "AARRRA";
        QTest::newRow("every frame") << -1 << -1 << 0 << 1 << "RRRRRR";
        QTest::newRow("any block of the map") << 0x78 << -1 << 1 << 1 << "AAAAAR";
        QTest::newRow("map block 1 only") << 0x78 << 1 << 0 << 1 << "AAAAAA";
        QTest::newRow("count 0") << 0x67 << 0 << 1 << 0 << "AAAAAA";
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
            seen += received.size() == 259 && received.at(0) == request.at(0) ? QLatin1Char('A')
                    : received == QByteArray::fromHex("040001")                ? QLatin1Char('R')
                                                                               : QLatin1Char('?');
        }
        QCOMPARE(seen, answers);
        // Refused, not violations.
        QCOMPARE(emulator->violations(), QStringList());

        emulator->clearFaults();
        QCOMPARE(client.exchange(statusRequest()).size(), 259);
    }

    // Every fault counts every frame it matches, also one that another fault spoils.
    void faultsCountedEach()
    {
        MClient client;
        auto emulator = startWithClient(client, true);
        QVERIFY(emulator);
        MLSFault any;
        any.kind = MLSFault::Refuse;
        emulator->addFault(any);
        MLSFault secondStatus;
        secondStatus.kind = MLSFault::TwoByteRefusal;
        secondStatus.command = 0x67;
        secondStatus.occurrence = 2;
        emulator->addFault(secondStatus);
        QCOMPARE(client.exchange(statusRequest()), QByteArray::fromHex("040001"));
        QCOMPARE(client.exchange(statusRequest()), QByteArray::fromHex("0400"));
        QCOMPARE(client.exchange(statusRequest()).size(), 259);

        // clearRecords starts the counts again: the first frame after it is spoilt again.
        emulator->clearRecords();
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
        QCOMPARE(emulator->lastSessionCode(), Q_INT64_C(-1));
        QVERIFY(!emulator->lastSessionClock().isValid());

        QCOMPARE(client.exchange(sessionStart()), acknowledgement);
        QVERIFY(emulator->sessionOpen());
        QCOMPARE(emulator->lastSessionClock(), K7LSTesting::fixedClock());
        QCOMPARE(client.exchange(statusRequest()).size(), 259);
        // A start within a session starts a new one.
        QCOMPARE(client.exchange(sessionStart("991231235959")), acknowledgement);
        QCOMPARE(emulator->lastSessionClock(), QDateTime(QDate(2099, 12, 31), QTime(23, 59, 59)));
        QCOMPARE(emulator->completedSessions(), 0);
        QCOMPARE(client.exchange(sessionEnd("12345678")), acknowledgement);
        QVERIFY(!emulator->sessionOpen());
        QCOMPARE(emulator->completedSessions(), 1);
        QCOMPARE(emulator->lastSessionCode(), Q_INT64_C(12345678));
        QCOMPARE(client.exchange(statusRequest()), violationRefusal);

        QCOMPARE(client.exchange(sessionStart("000101000000")), acknowledgement);
        QCOMPARE(emulator->lastSessionClock(), QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
        QCOMPARE(client.exchange(sessionEnd("00000001")), acknowledgement);
        QCOMPARE(emulator->completedSessions(), 2);
        QCOMPARE(emulator->lastSessionCode(), Q_INT64_C(1));

        QList<bool> inSession;
        for (const MLSFrameRecord& record : emulator->frames())
            inSession.append(record.inSession);
        QCOMPARE(inSession, (QList<bool>{false, true, false, true, false, false, true}));
        QCOMPARE(emulator->commands(),
                 (QStringList{"0E/1", "67/0", "0E/1", "0E/2", "67/0", "0E/1", "0E/2"}));
        QCOMPARE(emulator->violations(), QStringList{"67/0 outside a session"});

        emulator->clearRecords();
        QCOMPARE(emulator->frameCount(), 0);
        QCOMPARE(emulator->completedSessions(), 0);
        QCOMPARE(emulator->lastSessionCode(), Q_INT64_C(-1));
        QVERIFY(emulator->violations().isEmpty());
    }

    void echoesEachDatagram()
    {
        auto emulator = std::make_unique<MLSScaleEmulator>();
        QMutex mutex;
        QStringList lines;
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
        client.send(eventsRequest());
        QCOMPARE(client.exchange(mapRequest(4)).size(), 259);
        QCOMPARE(client.exchange(sessionEnd()), acknowledgement);
        emulator->stop();

        QMutexLocker lock(&mutex);
        QCOMPARE(lines.size(), 5);
        const QList<QStringList> parts{{"0B/3", "no session", "violation: 0B/3 outside a session"},
                                       {"0E/1", "2025-03-07 14:05:09"},
                                       {"87/0", "in session", "[fault Silence]"},
                                       {"78/4", "in session", "block 4"},
                                       {"0E/2", "in session", "12345678"}};
        for (int i = 0; i < parts.size(); ++i) {
            QVERIFY2(lines.at(i).startsWith(parts.at(i).first() + QLatin1Char(' ')), qPrintable(lines.at(i)));
            for (const QString& part : parts.at(i))
                QVERIFY2(lines.at(i).contains(part), qPrintable(lines.at(i)));
        }
    }

    void bindsOnlyToLoopback_data() { K7EmulatorTesting::addLoopbackBindingRows(QStringLiteral("127.0.0.3")); }
    void bindsOnlyToLoopback() { K7EmulatorTesting::checkLoopbackBinding<MLSScaleEmulator>(); }

    void commandLine()
    {
        K7Test::RunningChild emulator;
        const quint16 port = K7Test::startScaleEmulator(emulator, QStringLiteral("ls"));
        QVERIFY2(port != 0, qPrintable(emulator.linesRead().join(QLatin1Char('\n'))));

        MClient client;
        QVERIFY(client.open(port));
        QCOMPARE(client.exchange(statusRequest()), violationRefusal);
        QCOMPARE(client.exchange(sessionStart()), acknowledgement);
        QCOMPARE(client.exchange(identityRequest()).mid(17, 4), QByteArray::fromHex("00002670"));
        QCOMPARE(client.exchange(statusRequest()).size(), 259);
        QCOMPARE(client.exchange(sessionEnd("20250307")), acknowledgement);
        QVERIFY(!emulator.waitForLine(QRegularExpression(QStringLiteral("^0E/2 .*20250307")), 30000).isEmpty());

        K7EmulatorTesting::checkSummaryOnStop(emulator,
                                              {QStringLiteral("  requests: 5 (67/0 2, 0E/1 1, 0E/3 1, 0E/2 1)"),
                                               QStringLiteral("  violations: 1"),
                                               QStringLiteral("    67/0 outside a session"),
                                               QStringLiteral("  sessions completed: 1"),
                                               QStringLiteral("  last session code: 20250307")});
    }
};

QTEST_GUILESS_MAIN(TestLSEmulator)
#include "tst_lsemulator.moc"
