// What the LS215 driver uploads, checked in the frames the emulated scale receives: goods in
// both record sizes, long names and long messages in the extended-text area (and that one
// upload's names and messages never share a block), message numbers as the goods refer to
// them, both message structures, label templates with their headers and bitmap chunks,
// erasing, remote keys, tare entry, fonts and firmware, each with its failure paths. A
// property check feeds the goods encoder extreme values and watches the record boundaries.

#include "aclaserrors.h"
#include "driverclock.h"
#include "lsconstants.h"
#include "lsdrivertimings.h"
#include "lsscaleemulator.h"
#include "scalelsdriver.h"
#include "tests/support/capture.h"
#include "tests/support/drivertesting.h"
#include "tests/support/lsscaletesting.h"
#include "tests/support/testfiles.h"

#include "paths.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <functional>
#include <limits>
#include <memory>

// Drives MScaleLSDriver against an MLSScaleEmulator reached through a loopback port and checks the
// frames the emulator records, both by "command/parameter" label and by payload bytes. init starts
// a fresh emulator for each test. A test may change the emulator's state through changeState or
// inject MLSFault refusals and silences. Each test builds a driver whose settings come from an ini
// file written just for it, then runs driver calls and compares commands, errors, traces and
// completed sessions. cleanup then demands no protocol violations and 259 raw bytes for every
// frame. Builders supply goods, 16-line messages, label templates with a hand-worked header, and a
// sentinel record for the property check.
Q_DECLARE_METATYPE(MLSFault)

namespace {

using namespace K7LSTesting;
using namespace K7Test;
using Frames = QList<MLSFrameRecord>;
using Message = MScaleLSDriver::MMessage;
using Operation = std::function<bool(MScaleLSDriver&)>;

// These are the frames every upload session the driver opens starts with, written as labelsOf
// writes them: the command as two upper-case hex digits, then the decimal parameter.
const QStringList uploadSessionStart {"0E/1", "0E/3", "0E/3", "67/0", "87/0"};
// Every message upload reads these frames after its session start and before any message frame, as
// the message session lists below show.
const QStringList pluMapReads {"78/0", "78/1", "78/2", "78/3", "78/4", "78/5"};
const QStringList sessionEnd {"0E/2"};

// The fault refuses the aOccurrence-th frame matching the command and parameter, with refusal code
// 1. clearGoodsFailure passes 3 to refuse the third erase frame, and setTareWeight passes 2 for
// the second key.
MLSFault refusal(int aCommand, int aParameter, int aOccurrence = 1)
{
    MLSFault made;
    made.kind = MLSFault::Refuse;
    made.command = aCommand;
    made.parameter = aParameter;
    made.occurrence = aOccurrence;
    made.refusalCode = 1;
    return made;
}

MLSFault silence(int aCommand, int aParameter)
{
    // Under this fault the emulator does not answer the matching frame. The tests expect driver
    // error 2 from it, where a refusal gives 30.
    MLSFault made;
    made.kind = MLSFault::Silence;
    made.command = aCommand;
    made.parameter = aParameter;
    made.count = 3;
    return made;
}

MAclasPLU plu(int aNumber, const QString& aName, int aMessageNumber = 0)
{
    MAclasPLU made;
    made.number = aNumber;
    made.name = aName;
    made.messageNumber = aMessageNumber;
    return made;
}

// Line aFirst onwards as given, the rest of the 16 lines empty.
Message message(const QList<QByteArray>& aLines, int aFirst = 0)
{
    Message lines;
    for (int i = 0; i < 16; ++i)
        lines.append(i >= aFirst && i - aFirst < aLines.size() ? aLines.at(i - aFirst) : QByteArray());
    return lines;
}

QByteArray zeros(int aSize)
{
    return QByteArray(aSize, '\0');
}

// The sentinel goods item of the property check and its record, written out by hand: name
// "Milk//fresh" and 25 spaces, number 001234, label bit 1, discount 20 as 100 - 20, department
// 05, bar-code type 7, price 0000 12.50, unit 1, shelf life 364, message 2, the auxiliary area
// with code 5, tare 250 g with ice 0 (firmware 2.670), code 20 0000 1234.
MAclasPLU sentinelPlu()
{
    // The name's newline comes out as "//" in the record. Its message number 2 is what the
    // record's message field must show.
    MAclasPLU made = plu(1234, QStringLiteral("Milk\nfresh"), 2);
    made.labelNumber = 1;
    made.discount = 20;
    made.dep = 5;
    made.barCodeType = 7;
    made.price = 12.5;
    made.weightUnit = 1;
    made.tare = 0.25;
    made.code = 2000001234;
    return made;
}

QByteArray sentinelRecord()
{
    // 36 bytes of name and 28 of fields make exactly 64 bytes, so leftJustified in the property
    // check adds 64 zero bytes only for 128-byte records. Two-byte fields such as shelf life
    // 0x016c = 364 are sent low byte first.
    return QByteArray("Milk//fresh") + QByteArray(25, ' ')
           + QByteArray::fromHex("001234 02 50 05 07 00001250 01 6c01 0200 00000005 0000fa 2000001234");
}

// A label template of version 2: "AL", the 480-byte block (type, width and height in dots,
// slots 0, 1, 4 and 30 present, slot 2 absent but not blank; slot i byte k = 15i + k + 1),
// then aTail.
QByteArray labelFile(int aType, int aWidthDots, int aHeightDots, const QByteArray& aTail)
{
    // Width and height go low byte first at bytes 1 to 4. For example, 450 dots is 0xC2 0x01.
    // Slots of 15 bytes start at byte 5, so slot 30 ends at byte 469, inside the 480.
    QByteArray block(480, '\0');
    block[0] = char(aType);
    block[1] = char(aWidthDots & 0xFF);
    block[2] = char(aWidthDots >> 8);
    block[3] = char(aHeightDots & 0xFF);
    block[4] = char(aHeightDots >> 8);
    // Slot 2 is filled like the others here; the next step then zeroes only its first byte.
    for (const int slot : {0, 1, 2, 4, 30}) {
        for (int k = 0; k < 15; ++k)
            block[5 + 15 * slot + k] = char(15 * slot + k + 1);
    }
    block[5 + 15 * 2] = 0;
    return QByteArray("AL") + block + aTail;
}

// The header payload of that template: the slots' 8 bytes worked out by hand from the byte
// pattern (present, bytes 1-4, byte 9, byte 11, then byte 13 for slots 1 and 4, byte 7 for
// the others).
QByteArray labelHeader(int aType, const QByteArray& aSizeHex)
{
    // The header is 1 type byte, the 4 size bytes, 3 zero bytes, then 31 slots of 8: 8 + 248 = 256
    // bytes, one full frame. aSizeHex "c0016000" reads low byte first as 448 and 96.
    QByteArray header = QByteArray(1, char(aType)) + QByteArray::fromHex(aSizeHex) + zeros(3);
    header += QByteArray::fromHex("01020304050a0c08");  // slot 0
    header += QByteArray::fromHex("0111121314191b1d");  // slot 1 (name)
    header += zeros(16);                                // slots 2, 3
    header += QByteArray::fromHex("013e3f404146484a");  // slot 4 (total)
    header += zeros(8 * 25);                            // slots 5 to 29
    header += QByteArray::fromHex("01c4c5c6c7cccecA");  // slot 30
    return header;
}

QByteArray tailPattern(int aSize)
{
    return patternBytes(aSize, 3);
}

QStringList labelsOf(const Frames& aFrames)
{
    QStringList labels;
    for (const MLSFrameRecord& frame : aFrames)
        labels << QStringLiteral("%1/%2").arg(frame.command, 2, 16, QLatin1Char('0')).toUpper().arg(frame.parameter);
    return labels;
}

} // namespace

Q_DECLARE_METATYPE(Operation)

class TestLSDriverUploads : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<MLSDriverTimingsOverride> mTimings;
    std::unique_ptr<MDriverClockOverride> mClock;
    std::unique_ptr<MLSScaleEmulator> mEmulator;
    std::unique_ptr<QTemporaryDir> mDir;

    // aIni: the settings the driver reads once, when it is built.
    std::unique_ptr<MScaleLSDriver> newDriver(const QByteArray& aIni = QByteArray())
    {
        const QString iniPath = MFilesWorks::driverIniFile().absoluteFilePath();
        // An empty aIni writes nothing, and since init removed any leftover file the driver runs
        // on its defaults. A failed write returns null.
        if (!aIni.isEmpty() && !writeFile(iniPath, "[Common]\n" + aIni))
            return nullptr;
        auto driver = loopbackDriver<MScaleLSDriver>(mEmulator->port());
        // The file goes away as soon as the driver is built, so the next driver in the same test
        // does not inherit these settings.
        QFile::remove(iniPath);
        return driver;
    }

    void changeState(const std::function<void(MLSScaleState&)>& aChange)
    {
        // The emulator's state is read, changed and written back whole, so fields the change
        // leaves alone keep their values.
        MLSScaleState state = mEmulator->state();
        aChange(state);
        mEmulator->setState(state);
    }

    // The frames of one command, in order.
    Frames framesOf(int aCommand) const
    {
        Frames found;
        const Frames all = mEmulator->frames();
        for (const MLSFrameRecord& frame : all) {
            if (frame.command == aCommand)
                found << frame;
        }
        return found;
    }

    QString tempPath(const QString& aName) const
    {
        return mDir->filePath(aName);
    }

private slots:
    void initTestCase()
    {
        // These overrides stay in force while the members hold them, which is the whole test run:
        // fast timings and a fixed clock for every driver built.
        mTimings = std::make_unique<MLSDriverTimingsOverride>(fastTimings());
        mClock = std::make_unique<MDriverClockOverride>(MDriverClock {&fixedClock});
        // The ini directory must exist before newDriver can write a settings file into it.
        QDir().mkpath(MFilesWorks::driverIniFile().absolutePath());
    }

    void init()
    {
        // A file left behind by a failed test would otherwise change the settings of the next
        // driver.
        QFile::remove(MFilesWorks::driverIniFile().absoluteFilePath());
        mEmulator = startEmulator();
        QVERIFY(mEmulator);
        // The emulator is set to echo when asked before any driver connects.
        echoWhenAsked(*mEmulator);
        mDir = std::make_unique<QTemporaryDir>(temporaryTemplate());
        QVERIFY(mDir->isValid());
    }

    void cleanup()
    {
        // Checked after every test, whatever it did: the emulator saw no protocol violation, and
        // every frame it received was 259 raw bytes.
        QCOMPARE(mEmulator->violations(), QStringList());
        const Frames frames = mEmulator->frames();
        for (const MLSFrameRecord& frame : frames)
            QCOMPARE(frame.raw.size(), 259);
        // Dropping the emulator here lets the next init start from a clean state and an empty
        // frame log.
        mEmulator.reset();
    }

    // --- goods --------------------------------------------------------------------------

    void pluFrames_data()
    {
        QTest::addColumn<int>("indicator");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("recordFrames");
        QTest::addColumn<int>("recordSize");
        // An indicator of 64 gives 64-byte records on 0x0B with the parameter counting frames. An
        // indicator of 80 gives 128-byte records on 0x7B, where both frames carry parameter 0.
        QTest::newRow("5 records of 64 bytes") << 64 << 5 << QStringList {"0B/0", "0B/1"} << 64;
        QTest::newRow("3 records of 128 bytes (byte 25 = 80)") << 80 << 3 << QStringList {"7B/0", "7B/0"} << 128;
        QTest::newRow("4 records of 64 bytes: one full frame") << 64 << 4 << QStringList {"0B/0"} << 64;
    }
    void pluFrames()
    {
        QFETCH(int, indicator);
        QFETCH(int, count);
        QFETCH(QStringList, recordFrames);
        QFETCH(int, recordSize);
        changeState([&](MLSScaleState& aState) { aState.pluRecordIndicator = indicator; });
        auto driver = newDriver();
        for (int i = 0; i < count; ++i)
            driver->pluList() << plu(i + 1, QStringLiteral("Item %1").arg(i + 1));

        QVERIFY(driver->sendPLUs());
        QCOMPARE(driver->lastError(), 0);
        QCOMPARE(mEmulator->commands(), uploadSessionStart + recordFrames + sessionEnd);
        QCOMPARE(mEmulator->completedSessions(), 1);

        // Each record where its place in the list puts it; the last frame zero after its records.
        const Frames frames = mEmulator->frames().mid(uploadSessionStart.size(), recordFrames.size());
        // 256 / 64 = 4 records per frame, or 256 / 128 = 2.
        const int perFrame = 256 / recordSize;
        for (int i = 0; i < count; ++i) {
            const QByteArray name = QStringLiteral("Item %1").arg(i + 1).toLatin1();
            const QByteArray record = frames.at(i / perFrame).payload.mid((i % perFrame) * recordSize, recordSize);
            QCOMPARE(record.left(36), name + QByteArray(36 - name.size(), ' '));
            // Bytes 36 to 38 read in hex as the six decimal digits of the goods number; item 12
            // shows "000012".
            QCOMPARE(record.mid(36, 3).toHex(), QStringLiteral("%1").arg(i + 1, 6, 10, QLatin1Char('0')).toLatin1());
        }
        // For 5 records of 64 bytes, the last frame holds 5 - 4 = 1 record, so bytes 64 onwards
        // must be the 192 zeros. For 4 records, used is 256 and the zero tail is empty.
        const int used = (count - (frames.size() - 1) * perFrame) * recordSize;
        QCOMPARE(frames.last().payload.mid(used), zeros(256 - used));
    }

    void pluUploadFailures_data()
    {
        QTest::addColumn<QList<MLSFault>>("faults");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("trace");
        // Six goods make two 0x0B frames. Refusing the second yields error 30 and a trace naming
        // packet 1, while silence on the first yields error 2 and packet 0. A refused status read
        // fails before any goods frame, with no trace.
        QTest::newRow("second frame refused") << QList<MLSFault> {refusal(0x0B, 1)} << 30
                                              << QStringLiteral("Driver: Error send PLU data. Packet 1");
        QTest::newRow("first frame unanswered") << QList<MLSFault> {silence(0x0B, 0)} << 2
                                                << QStringLiteral("Driver: Error send PLU data. Packet 0");
        QTest::newRow("status read refused") << QList<MLSFault> {refusal(0x67, 0)} << 30 << QString();
    }
    void pluUploadFailures()
    {
        QFETCH(QList<MLSFault>, faults);
        QFETCH(int, error);
        QFETCH(QString, trace);
        for (const MLSFault& each : faults)
            mEmulator->addFault(each);
        auto driver = newDriver();
        for (int i = 0; i < 6; ++i)
            driver->pluList() << plu(i + 1, QStringLiteral("Item"));
        MDebugCapture debug;
        QVERIFY(!driver->sendPLUsAndMessages());
        QCOMPARE(driver->lastError(), error);
        // No session completes once a frame has failed.
        QCOMPARE(mEmulator->completedSessions(), 0);
        // Written without the debug switch: the failed frame is worth knowing about.
        QCOMPARE(debug.lines(), trace.isEmpty() ? QStringList() : QStringList {trace});
    }

    void noGoodsIsRefusedBeforeAnySession()
    {
        auto driver = newDriver();
        // Even with a message queued, an empty goods list is refused before a frame is sent.
        MScaleLSDriver::appendEmptyMessage(&driver->messageList());
        QVERIFY(!driver->sendPLUsAndMessages());
        QCOMPARE(driver->lastError(), int(MAclasErrors::NoPLUForTransfer));
        QVERIFY(!driver->sendPLUs());
        QCOMPARE(mEmulator->frameCount(), 0);
    }

    void zeroedFieldsAreTraced_data()
    {
        QTest::addColumn<bool>("debug");
        QTest::newRow("debug on") << true;
        QTest::newRow("debug off") << false;
    }
    void zeroedFieldsAreTraced()
    {
        QFETCH(bool, debug);
        auto driver = newDriver(debug ? "EnableDebug=true\n" : "EnableDebug=false\n");
        MAclasPLU wide = plu(7, QStringLiteral("Wide"));
        // A price of -1 and department 100 are out of range for their fields, so both are sent as
        // zero. The debug trace names them in one line, while item 8 gets no line.
        wide.price = -1;
        wide.dep = 100;
        driver->pluList() << wide << plu(8, QStringLiteral("Fine"));
        MDebugCapture trace;
        QVERIFY(driver->sendPLUs());
        const QStringList zeroed = trace.lines().filter(QStringLiteral("sent as zero"));
        QCOMPARE(zeroed, debug ? QStringList {QStringLiteral("Driver: PLU 7: sent as zero: dep, price")} : QStringList());
    }

    void progressLines_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("lines");
        // "\r" returns to the line start, so each count overwrites the last, and "\n" ends a
        // phase.
        QTest::newRow("goods and a message")
            << QStringLiteral("A") << QByteArray("\rSend PLU: 1 of 2\rSend PLU: 2 of 2\n\rSend message: 1 of 1\n");
        // A 40-character name is longer than the 36-byte name field, which adds an extended-text
        // phase with one block.
        QTest::newRow("a long name") << QString(40, QLatin1Char('L'))
                                     << QByteArray("\rSend PLU: 1 of 2\rSend PLU: 2 of 2\n\rSend ext text PLU: 1 of 1\n"
                                                   "\rSend message: 1 of 1\n");
    }
    void progressLines()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, lines);
        auto driver = newDriver("EnableShowProgress=true\nEnableLongText=true\n");
        driver->pluList() << plu(1, name, 1) << plu(2, QStringLiteral("B"));
        driver->messageList() << message({"Tea"});
        MStderrCapture err;
        QVERIFY(driver->sendPLUsAndMessages());
        QCOMPARE(err.text(), lines);
    }

    void messageTraces_data()
    {
        QTest::addColumn<int>("structure");
        QTest::addColumn<QStringList>("traces");
        // With the new structure, the 240-byte message goes as a 1024-byte entry in four 256-byte
        // packets, each traced before its data dump.
        QTest::newRow("new structure")
            << 1
            << QStringList {"Driver: Load messages with new structure.",
                            "Driver: RAW messages packet 0. Total size = 1024. Size packet = 256",
                            "Driver: RAW messages sended data:", "Driver: RAW messages packet 1. Total size = 1024. Size packet = 256",
                            "Driver: RAW messages sended data:", "Driver: RAW messages packet 2. Total size = 1024. Size packet = 256",
                            "Driver: RAW messages sended data:", "Driver: RAW messages packet 3. Total size = 1024. Size packet = 256",
                            "Driver: RAW messages sended data:"};
        QTest::newRow("old structure, long") << 0
                                             << QStringList {"Driver: Load messages with old structure.",
                                                             "Driver: Load messages with new packing method."};
    }
    void messageTraces()
    {
        QFETCH(int, structure);
        QFETCH(QStringList, traces);
        changeState([&](MLSScaleState& aState) { aState.messageStructure = structure; });
        auto driver = newDriver("EnableDebug=true\nEnableLongText=true\n");
        // One line of 240 bytes is long enough to need the long-text handling the traces name.
        driver->messageList() << message({QByteArray(240, 'm')});
        MStderrCapture err;
        QVERIFY(driver->sendMessages());
        const QList<QByteArray> lines = err.text().split('\n');
        QStringList driverLines;
        for (const QByteArray& line : lines) {
            if (line.startsWith("Driver: "))
                driverLines << QString::fromLatin1(line);
        }
        QCOMPARE(driverLines, traces);
        if (structure == 1)
            QVERIFY(lines.contains('\t' + (QByteArray::fromHex("730100 00040700000000") + QByteArray(240, 'm')
                                            + "\r\n\r\n\r\n\r\n\r").toHex(' ')));
    }

    // --- long names and messages in the extended-text area ------------------------------

    void longNameBlocks()
    {
        // Extended-text blocks are numbered from 700 here, so each long name's block number can be
        // read back from its record.
        changeState([](MLSScaleState& aState) { aState.extTextBase = 700; });
        auto driver = newDriver("EnableLongText=true\n");
        const QString forty(40, QLatin1Char('F'));
        const QString hundred(100, QLatin1Char('H'));
        driver->pluList() << plu(1, forty) << plu(2, QStringLiteral("Short")) << plu(3, hundred);
        QVERIFY(driver->sendPLUs());
        // All three 64-byte records fit one 0x0B frame. Only the two long names get a 0x79 block,
        // numbered 700 and 701 in list order, while "Short" gets none.
        QCOMPARE(mEmulator->commands(), (uploadSessionStart + QStringList {"0B/0", "79/700", "79/701"} + sessionEnd));

        const QByteArray records = framesOf(0x0B).first().payload;
        // Item 1's name field holds 0x28 = 40, its length, and 0x02bc = 700, its block. Item 3's
        // field holds 0x64 = 100 and block 0x02bd = 701.
        QCOMPARE(records.mid(0, 36).toHex(), QByteArray::fromHex("0000002802bc").append(zeros(30)).toHex());
        QCOMPARE(records.mid(128, 36).toHex(), QByteArray::fromHex("0000006402bd").append(zeros(30)).toHex());
        const Frames blocks = framesOf(0x79);
        // In a block, 0x0066 = 102 is the text with its CR LF, and 0x0064 = 100 the text alone.
        // The forty-character block is 6 + 2 + 40 + 2 = 50 bytes, checked by left(50).
        QCOMPARE(blocks.at(1).payload,
                 (QByteArray::fromHex("006600000008 0064") + hundred.toLatin1() + "\r\n").leftJustified(256, '\0'));
        QCOMPARE(blocks.at(0).payload.left(50),
                 QByteArray::fromHex("002a00000008 0028") + forty.toLatin1() + "\r\n");
    }

    void namesThenMessageBlocks_data()
    {
        QTest::addColumn<bool>("withGoods");
        QTest::addColumn<int>("firstMessageBlock");
        // With goods, the name takes block 700 in the first session, so the message starts at 701.
        // Sent alone, block numbering starts again from the base.
        QTest::newRow("one upload: the message after the name") << true << 701;
        QTest::newRow("messages alone: from the base") << false << 700;
    }
    void namesThenMessageBlocks()
    {
        QFETCH(bool, withGoods);
        QFETCH(int, firstMessageBlock);
        changeState([](MLSScaleState& aState) { aState.extTextBase = 700; });
        auto driver = newDriver("EnableLongText=true\n");
        driver->pluList() << plu(1, QString(100, QLatin1Char('N')), 1);
        // Four lines of 60 bytes: a total of 240, past the short form; the entry (70 bytes
        // of head, 4 x 62 and 12 empty lines) takes two blocks.
        driver->messageList() << message({QByteArray(60, 'a'), QByteArray(60, 'b'), QByteArray(60, 'c'), QByteArray(60, 'd')});
        QVERIFY(withGoods ? driver->sendPLUsAndMessages() : driver->sendMessages());
        QCOMPARE(driver->lastError(), 0);

        const QStringList messageFrames = QStringList {"62/1", QStringLiteral("79/%1").arg(firstMessageBlock),
                                                       QStringLiteral("79/%1").arg(firstMessageBlock + 1)};
        const QStringList messageSession = uploadSessionStart + pluMapReads + messageFrames + sessionEnd;
        if (withGoods)
            QCOMPARE(mEmulator->commands(), (uploadSessionStart + QStringList {"0B/0", "79/700"} + sessionEnd + messageSession));
        else
            QCOMPARE(mEmulator->commands(), messageSession);

        // Length total 240 + 32 = 0x0110, then the entry's first block.
        const QByteArray pointer = QByteArray::fromHex("00000110") + char(firstMessageBlock >> 8) + char(firstMessageBlock & 0xFF);
        QCOMPARE(framesOf(0x62).first().payload.toHex(), pointer.leftJustified(256, '\0').toHex());
        const Frames blocks = framesOf(0x79);
        const QByteArray entry = blocks.at(blocks.size() - 2).payload + blocks.last().payload;
        QCOMPARE(entry.left(12).toHex(), (QByteArray::fromHex("0110") + pointer.right(2) + QByteArray::fromHex("0046003c0084003c")).toHex());
        QCOMPARE(entry.mid(70, 62), QByteArray(60, 'a') + "\r\n");
    }

    // --- messages ----------------------------------------------------------------------

    void messageNumbersFollowTheGoods_data()
    {
        QTest::addColumn<bool>("newStructure");
        QTest::addColumn<QStringList>("messageFrames");
        QTest::newRow("old structure") << false << QStringList {"62/1", "62/2"};
        // Each new-structure parameter is the message number plus 16384 times the chunk index: 1,
        // 1 + 16384 = 16385, 32769, 49153, then the same for 2.
        QTest::newRow("new structure")
            << true << QStringList {"73/1", "73/16385", "73/32769", "73/49153", "73/2", "73/16386", "73/32770", "73/49154"};
    }
    void messageNumbersFollowTheGoods()
    {
        QFETCH(bool, newStructure);
        QFETCH(QStringList, messageFrames);
        changeState([&](MLSScaleState& aState) { aState.messageStructure = newStructure ? 1 : 0; });
        auto driver = newDriver();
        // A has no text; the add-in numbers B's and C's from 1 in list order.
        driver->pluList() << plu(1, QStringLiteral("A"), 0) << plu(2, QStringLiteral("B"), 1) << plu(3, QStringLiteral("C"), 2);
        driver->messageList() << message({"Bread"}) << message({"Cheese"});
        QVERIFY(driver->sendPLUsAndMessages());
        QCOMPARE(mEmulator->completedSessions(), 2);

        const QByteArray records = framesOf(0x0B).first().payload;
        // The message number sits at byte 50 of each 64-byte record, low byte first. Item B in the
        // second record shows 1 and item C in the third shows 2.
        QCOMPARE(records.mid(64 + 50, 2).toHex(), QByteArray("0100"));
        QCOMPARE(records.mid(128 + 50, 2).toHex(), QByteArray("0200"));
        QStringList sent;
        const QStringList all = mEmulator->commands();
        for (const QString& each : all) {
            if (each.startsWith(QLatin1String("62/")) || each.startsWith(QLatin1String("73/")))
                sent << each;
        }
        QCOMPARE(sent, messageFrames);
        if (!newStructure) {
            // The short form: where lines 1 to 7 start, then the lines with CR LF.
            QByteArray bread = QByteArray::fromHex("0e10121416181a") + "Bread\r\n";
            for (int i = 1; i < 16; ++i)
                bread += "\r\n";
            QCOMPARE(framesOf(0x62).first().payload, bread.leftJustified(256, '\0'));
            QVERIFY(framesOf(0x62).last().payload.startsWith(QByteArray::fromHex("0f11131517191b") + "Cheese\r\n"));
        }
    }

    void newStructureMessage_data()
    {
        QTest::addColumn<int>("firmware");
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::newRow("CR LF") << 2670 << QByteArray("\r\n");
        // With firmware number 6000 the lines end in LF alone; with 2670 they end in CR LF.
        QTest::newRow("LF from firmware 6") << 6000 << QByteArray("\n");
    }
    void newStructureMessage()
    {
        QFETCH(int, firmware);
        QFETCH(QByteArray, lineEnd);
        changeState([&](MLSScaleState& aState) {
            aState.messageStructure = 1;
            aState.firmwareNumber = quint32(firmware);
        });
        auto driver = newDriver();
        driver->messageList() << message({"Contains nuts"}, 1);
        QVERIFY(driver->sendMessages());
        const Frames chunks = framesOf(0x73);
        QCOMPARE(labelsOf(chunks), (QStringList {"73/1", "73/16385", "73/32769", "73/49153"}));
        QByteArray text = lineEnd + "Contains nuts" + lineEnd;
        for (int i = 2; i < 16; ++i)
            text += lineEnd;
        // 16 line ends in all, padded with spaces to 1017. With the 7-byte head that makes 1024,
        // exactly four 256-byte chunks.
        const QByteArray expected = QByteArray::fromHex("00040700000000") + text.leftJustified(1017, ' ');
        QCOMPARE(chunks.at(0).payload + chunks.at(1).payload + chunks.at(2).payload + chunks.at(3).payload, expected);
    }

    void emptyMessageUsesUpItsNumber()
    {
        auto driver = newDriver();
        driver->pluList() << plu(1, QStringLiteral("A"), 2);
        MScaleLSDriver::appendEmptyMessage(&driver->messageList());
        // The size check below shows a null list is left alone: only the two real appends count.
        MScaleLSDriver::appendEmptyMessage(nullptr);
        driver->messageList() << message({"Tea"});
        QCOMPARE(driver->messageList().size(), 2);
        // An empty message is 16 empty lines.
        QCOMPARE(driver->messageList().first(), Message(QVector<QByteArray>(16).toList()));
        QVERIFY(driver->sendPLUsAndMessages());
        QCOMPARE(framesOf(0x62).size(), 1);
        // The empty message is not sent, yet it takes number 1, so "Tea" goes as 62/2 where the
        // goods item points.
        QCOMPARE(framesOf(0x62).first().parameter, 2);
    }

    void noMessagesIsOneSession()
    {
        auto driver = newDriver();
        driver->pluList() << plu(1, QStringLiteral("A"));
        QVERIFY(driver->sendPLUsAndMessages());
        QCOMPARE(mEmulator->completedSessions(), 1);
        // With no messages, the combined call stops after the goods session and opens no message
        // session.
        QCOMPARE(mEmulator->commands(), uploadSessionStart + QStringList {"0B/0"} + sessionEnd);

        // Asked for directly, an empty list fails inside its session.
        QVERIFY(!driver->sendMessages());
        QCOMPARE(driver->lastError(), int(MAclasErrors::NoMessageForTransfer));
    }

    void messageLengthLimit_data()
    {
        QTest::addColumn<int>("textBytes");
        QTest::addColumn<bool>("sent");
        QTest::newRow("1001 bytes: 1024 with the head") << 1001 << true;
        QTest::newRow("1002 bytes: 1025") << 1002 << false;
    }
    void messageLengthLimit()
    {
        QFETCH(int, textBytes);
        QFETCH(bool, sent);
        auto driver = newDriver();
        QList<QByteArray> lines;
        for (int i = 0; i < 8; ++i)
            lines << QByteArray(125, char('a' + i));
        lines[0].append(QByteArray(textBytes - 1000, 'z'));
        driver->messageList() << message({"Before"}) << message(lines);
        QCOMPARE(driver->sendMessages(), sent);
        QCOMPARE(driver->lastError(), sent ? 0 : int(MAclasErrors::MaxLenMessage));
        // Closed by its session end either way; the message before it went.
        QCOMPARE(mEmulator->completedSessions(), 1);
        // When the second message is too long, the first has already gone as 62/1, and the session
        // still ends normally with 0E/2.
        QCOMPARE(labelsOf(framesOf(0x62)), (sent ? QStringList {"62/1", "62/2"} : QStringList {"62/1"}));
        QCOMPARE(mEmulator->commands().last(), QStringLiteral("0E/2"));
    }

    void messageNumberBeyondItsField_data()
    {
        QTest::addColumn<bool>("newStructure");
        QTest::addColumn<int>("number");
        QTest::addColumn<QStringList>("messageFrames");
        // The new structure leaves 14 bits for the number. 16383 fits, and its chunks are 16383 +
        // 16384k, up to 65535. 16384 does not fit, so nothing is sent.
        QTest::newRow("new structure: 16383 is the last") << true << 16383 << QStringList {"73/16383", "73/32767", "73/49151", "73/65535"};
        QTest::newRow("new structure: 16384") << true << 16384 << QStringList();
        QTest::newRow("old structure: 65535 is the last") << false << 65535 << QStringList {"62/65535"};
        QTest::newRow("old structure: 65536") << false << 65536 << QStringList();
    }
    void messageNumberBeyondItsField()
    {
        QFETCH(bool, newStructure);
        QFETCH(int, number);
        QFETCH(QStringList, messageFrames);
        changeState([&](MLSScaleState& aState) { aState.messageStructure = newStructure ? 1 : 0; });
        auto driver = newDriver();
        // Empty messages send nothing but use up their numbers.
        for (int i = 1; i < number; ++i)
            MScaleLSDriver::appendEmptyMessage(&driver->messageList());
        driver->messageList() << message({"Last"});
        const bool fits = !messageFrames.isEmpty();
        QCOMPARE(driver->sendMessages(), fits);
        QCOMPARE(driver->lastError(), fits ? 0 : int(MAclasErrors::MaxMessage));
        // Even when the number does not fit, the session opens, reads the map and closes, with no
        // message frame in between.
        QCOMPARE(mEmulator->commands(), uploadSessionStart + pluMapReads + messageFrames + sessionEnd);
        QCOMPARE(mEmulator->completedSessions(), 1);
    }

    void messageFrameRefused()
    {
        changeState([](MLSScaleState& aState) { aState.messageStructure = 1; });
        // 1 | 2 << 14 = 32769 is the third chunk of message 1.
        mEmulator->addFault(refusal(0x73, 1 | 2 << 14));
        auto driver = newDriver();
        driver->messageList() << message({"One"}) << message({"Two"});
        QVERIFY(!driver->sendMessages());
        QCOMPARE(driver->lastError(), 30);
        // The driver stops at the refused chunk, so "Two" never goes.
        QCOMPARE(labelsOf(framesOf(0x73)), (QStringList {"73/1", "73/16385", "73/32769"}));
        // No session end follows a refused message chunk.
        QVERIFY(mEmulator->sessionOpen());
    }

    // --- extreme goods keep their records in place ---------------------------------------

    void extremeValuesKeepRecordBoundaries_data()
    {
        QTest::addColumn<int>("indicator");
        QTest::addColumn<bool>("longText");
        QTest::newRow("64 bytes") << 64 << false;
        QTest::newRow("64 bytes, long text") << 64 << true;
        QTest::newRow("128 bytes") << 128 << false;
        QTest::newRow("128 bytes, long text") << 128 << true;
    }
    void extremeValuesKeepRecordBoundaries()
    {
        QFETCH(int, indicator);
        QFETCH(bool, longText);
        changeState([&](MLSScaleState& aState) {
            aState.pluRecordIndicator = indicator;
            aState.extNameLength = 255;
            // Names up to 255 bytes may go to extended text, but only blocks 65500 to 65535 fit in
            // 16 bits, so most long names must fall back to the name field.
            aState.extTextBase = 65500;
        });
        auto driver = newDriver(longText ? "EnableLongText=true\n" : "EnableLongText=false\n");

        constexpr int intMin = std::numeric_limits<int>::min();
        constexpr int intMax = std::numeric_limits<int>::max();
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        constexpr double inf = std::numeric_limits<double>::infinity();
        // The values sit on each side of field limits: one, two and three decimal digits, 8 and 16
        // bits, six digits, and the int extremes.
        const QList<int> ints {intMin, -32768, -101, -1, 0, 1, 7, 8, 99, 100, 101, 255, 256, 16383, 16384, 65535, 65536, 999999, 1000000, intMax};
        // The reals cover non-finite values, signed extremes, and values just under and over
        // rounding points such as 0.005 and 999999.995.
        const QList<double> reals {nan, inf, -inf, -1e300, -0.004, 0.0, 0.0049, 0.005, 99.95, 1e6 - 0.001, 999999.995, 1e300};
        const QList<qint64> codes {std::numeric_limits<qint64>::min(), -1, 0, 9999999999LL, 10000000000LL, std::numeric_limits<qint64>::max()};
        const QList<QDateTime> dates {QDateTime(), QDateTime(QDate(1999, 12, 31), QTime(23, 0)), QDateTime(QDate(2000, 1, 1), QTime(0, 0)),
                                      QDateTime(QDate(2099, 12, 31), QTime(23, 0)), QDateTime(QDate(3000, 1, 1), QTime(12, 0))};
        const QStringList names {QString(), QString(36, QLatin1Char('x')), QString(37, QLatin1Char('y')),
                                 QString(300, QChar(0x0416)), QStringLiteral("\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"),
                                 QString(246, QLatin1Char('w')) + QLatin1Char('\n')};

        QRandomGenerator random(20250307);
        // Picks a uniformly random element of whatever list it is given. The fixed seed makes the
        // 150 wild items the same on every run.
        const auto pick = [&random](const auto& aList) { return aList.at(int(random.bounded(aList.size()))); };
        const MAclasPLU sentinel = sentinelPlu();
        QList<MAclasPLU>& goods = driver->pluList();
        for (int i = 0; i < 150; ++i) {
            MAclasPLU wild;
            wild.name = pick(names);
            wild.number = pick(ints);
            wild.code = pick(codes);
            wild.barCodeType = pick(ints);
            wild.price = pick(reals);
            wild.weightUnit = pick(ints);
            wild.unitHighBits = pick(ints);
            wild.dep = pick(ints);
            wild.tare = pick(reals);
            wild.icePercent = pick(reals);
            wild.shelfLife = pick(ints);
            wild.auxCode = pick(ints);
            wild.messageNumber = pick(ints);
            wild.labelNumber = pick(ints);
            wild.discount = pick(ints);
            wild.auxValue = pick(reals);
            wild.auxKind = pick(ints);
            wild.date = pick(dates);
            // Every odd index holds the sentinel, so a wild record that spilled past its own bytes
            // would shift or overwrite the sentinel that follows.
            goods << wild << sentinel;
        }
        // The last default item makes 301 records, so the final frame is only partly filled and
        // its zero tail is checked too.
        goods << MAclasPLU();

        QVERIFY(driver->sendPLUs());
        const int size = indicator > 64 ? 128 : 64;
        const int perFrame = 256 / size;
        const Frames frames = framesOf(size == 128 ? 0x7B : 0x0B);
        // The frame count is 301 records divided by the records per frame, rounded up: 76 frames
        // of 4, or 151 of 2.
        QCOMPARE(frames.size(), (goods.size() + perFrame - 1) / perFrame);
        const QByteArray expected = sentinelRecord().leftJustified(size, '\0');
        for (int i = 1; i < goods.size(); i += 2) {
            // A record's frame and offset come from its index alone, so any record out of place
            // shows as a mismatch.
            const QByteArray record = frames.at(i / perFrame).payload.mid((i % perFrame) * size, size);
            if (record != expected)
                QFAIL(qPrintable(QStringLiteral("record %1: %2").arg(i).arg(QString::fromLatin1(record.toHex(' ')))));
        }
        const int used = (goods.size() - (frames.size() - 1) * perFrame) * size;
        QCOMPARE(frames.last().payload.mid(used), zeros(256 - used));
        // Long names past the 16-bit block numbers go cut to the name field instead.
        for (const MLSFrameRecord& block : framesOf(0x79))
            QVERIFY(block.parameter >= 65500);
    }

    // --- labels ------------------------------------------------------------------------

    void labelFrames_data()
    {
        QTest::addColumn<int>("labelNo");
        QTest::addColumn<int>("fileType");
        QTest::addColumn<int>("typeByte");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QStringList>("chunks");
        // For labels 0 to 5 the type byte is the label number plus 8, the header frame is 0x90
        // with the label number plus 2, and the chunks on 0x91 add 256 per chunk: 3, 259, 515.
        // Labels 6 and 7 use other frames. -1 takes the type from the file.
        QTest::newRow("1: type 9") << 1 << 3 << 9 << "90/3" << QStringList {"91/3", "91/259", "91/515"};
        QTest::newRow("0: type 8") << 0 << 3 << 8 << "90/2" << QStringList {"91/2", "91/258", "91/514"};
        QTest::newRow("5: type 13") << 5 << 3 << 13 << "90/7" << QStringList {"91/7", "91/263", "91/519"};
        QTest::newRow("6") << 6 << 3 << 6 << "09/251" << QStringList {"00/768", "00/769", "00/770"};
        QTest::newRow("7") << 7 << 3 << 7 << "09/251" << QStringList {"00/864", "00/865", "00/866"};
        QTest::newRow("-1: the file's type 2") << -1 << 2 << 2 << "09/249" << QStringList {"00/384", "00/385", "00/386"};
        QTest::newRow("-1: the file's type 10") << -1 << 10 << 10 << "90/4" << QStringList {"91/4", "91/260", "91/516"};
    }
    void labelFrames()
    {
        QFETCH(int, labelNo);
        QFETCH(int, fileType);
        QFETCH(int, typeByte);
        QFETCH(QString, header);
        QFETCH(QStringList, chunks);
        // 450 dots wide: 56 bytes, sent as 448; 100 dots high: 12 bytes, sent as 96.
        const QByteArray tail = tailPattern(600);
        const QString path = tempPath(QStringLiteral("label.lbl"));
        QVERIFY(writeFile(path, labelFile(fileType, 450, 100, tail)));
        auto driver = newDriver();
        QVERIFY(driver->sendLabel(path, labelNo));
        QCOMPARE(driver->lastError(), 0);
        QCOMPARE(mEmulator->commands(), uploadSessionStart + QStringList {header} + chunks + sessionEnd);

        const Frames frames = mEmulator->frames();
        const int first = uploadSessionStart.size();
        // c0 01 and 60 00, read low byte first, are 448 and 96, the width and height the header
        // carries.
        QCOMPARE(frames.at(first).payload.toHex(), labelHeader(typeByte, "c0016000").toHex());
        // Rows of 56 bytes or more go as they are: 600 bytes in three chunks.
        QCOMPARE(frames.at(first + 1).payload, tail.mid(0, 256));
        QCOMPARE(frames.at(first + 2).payload, tail.mid(256, 256));
        // 600 - 512 = 88 bytes are left for the last chunk, so 168 zeros fill it to 256.
        QCOMPARE(frames.at(first + 3).payload, tail.mid(512) + zeros(168));
    }

    void narrowLabelRowsAreWidened()
    {
        // 40 bytes wide, two rows: each followed by 16 zero bytes, 112 bytes in one chunk.
        const QByteArray tail = tailPattern(80);
        const QByteArray file = labelFile(3, 320, 16, tail);
        // The file is 2 + 480 + 80 bytes.
        QCOMPARE(file.size(), 562);
        auto driver = newDriver();
        QVERIFY(driver->sendLabelData(file, 1));
        const Frames chunks = framesOf(0x91);
        QCOMPARE(chunks.size(), 1);
        // Two widened rows are 2 x 56 = 112 bytes, leaving 144 zeros in the single chunk.
        QCOMPARE(chunks.first().payload, tail.mid(0, 40) + zeros(16) + tail.mid(40, 40) + zeros(16) + zeros(144));
    }

    void labelRefusedBeforeAnySession_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("labelNo");
        QTest::addColumn<int>("error");
        // 2 + 480 + 53 = 535 bytes is refused on size alone.
        QTest::newRow("535 bytes") << labelFile(3, 448, 8, tailPattern(53)) << 1 << int(MAclasErrors::ErrorFileSize);
        // 7 dots give 0 whole bytes of width.
        QTest::newRow("width 0") << labelFile(3, 7, 8, tailPattern(100)) << 1 << int(MAclasErrors::WrongLabelVersion);
        QTest::newRow("no template mark, block cut short") << QByteArray("XL").append(zeros(600)) << 1
                                                          << int(MAclasErrors::WrongLabelVersion);
        // 40 bytes wide: 1171 rows of 56 bytes make 257 chunks, whose numbers pass 16 bits.
        QTest::newRow("257 chunks for type 8") << labelFile(3, 320, 8, tailPattern(46840)) << 0
                                               << int(MAclasErrors::WrongLabelVersion);
    }
    void labelRefusedBeforeAnySession()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, labelNo);
        QFETCH(int, error);
        const QString path = tempPath(QStringLiteral("label.lbl"));
        QVERIFY(writeFile(path, file));
        auto driver = newDriver();
        QVERIFY(!driver->sendLabel(path, labelNo));
        QCOMPARE(driver->lastError(), error);
        QCOMPARE(mEmulator->frameCount(), 0);
    }

    void lastLabelChunkNumberThatFits()
    {
        // 1170 rows of 56 bytes: 256 chunks, the last numbered 2 + 255 x 256.
        auto driver = newDriver();
        QVERIFY(driver->sendLabelData(labelFile(3, 320, 8, tailPattern(46800)), 0));
        const Frames chunks = framesOf(0x91);
        QCOMPARE(chunks.size(), 256);
        // 1170 x 56 = 65520 bytes fill 256 chunks, the last numbered 2 + 255 x 256 = 65282.
        QCOMPARE(chunks.last().parameter, 65282);
    }

    void missingLabelFile()
    {
        auto driver = newDriver();
        QVERIFY(!driver->sendLabel(tempPath(QStringLiteral("none.lbl")), 1));
        QCOMPARE(driver->lastError(), int(MAclasErrors::NoExistsFile));
        // A missing file is caught before any frame is sent.
        QCOMPARE(mEmulator->frameCount(), 0);
    }

    void labelChunkRefused()
    {
        // 259 = 3 + 256, the second chunk of label 1.
        mEmulator->addFault(refusal(0x91, 259));
        auto driver = newDriver();
        QVERIFY(!driver->sendLabelData(labelFile(3, 448, 8, tailPattern(600)), 1));
        QCOMPARE(driver->lastError(), 30);
        // The driver sends nothing after the refused chunk.
        QCOMPARE(mEmulator->commands().last(), QStringLiteral("91/259"));
    }

    // --- erasing -----------------------------------------------------------------------

    void clearGoods_data()
    {
        QTest::addColumn<int>("messageStructure");
        QTest::addColumn<int>("messageAreaErases");
        QTest::newRow("old message structure") << 0 << 6;
        QTest::newRow("new message structure") << 1 << 0;
    }
    void clearGoods()
    {
        QFETCH(int, messageStructure);
        QFETCH(int, messageAreaErases);
        changeState([&](MLSScaleState& aState) { aState.messageStructure = messageStructure; });
        auto driver = newDriver();
        QVERIFY(driver->clearGoods());
        QCOMPARE(driver->lastError(), 0);
        // Every erase session sends three 0E/4 range frames. The old message structure adds six
        // 77/0 erases, and the new structure adds none.
        QStringList expected {"0E/1", "0E/3", "0E/4", "0E/4", "0E/4"};
        for (int i = 0; i < messageAreaErases; ++i)
            expected << QStringLiteral("77/0");
        QCOMPARE(mEmulator->commands(), expected + sessionEnd);

        const Frames frames = mEmulator->frames();
        QCOMPARE(frames.at(2).payload, QByteArray::fromHex("0004ff0700").leftJustified(256, '\0'));
        QCOMPARE(frames.at(3).payload, QByteArray::fromHex("80007f0100").leftJustified(256, '\0'));
        QCOMPARE(frames.at(4).payload, QByteArray::fromHex("3003f40300").leftJustified(256, '\0'));
        // The erase frames carry the last range still.
        for (const MLSFrameRecord& erase : framesOf(0x77))
            QCOMPARE(erase.payload, QByteArray::fromHex("3003f40300").leftJustified(256, '\0'));
    }

    void clearGoodsFailure()
    {
        // Refusing the third erase shows how many erases go out: exactly three, and the session is
        // left open.
        mEmulator->addFault(refusal(0x77, 0, 3));
        auto driver = newDriver();
        QVERIFY(!driver->clearGoods());
        QCOMPARE(driver->lastError(), 30);
        QCOMPARE(framesOf(0x77).size(), 3);
        QVERIFY(mEmulator->sessionOpen());
    }

    // --- remote keys -------------------------------------------------------------------

    void remoteKeys_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("remoteMode");
        // Each operation sends one 0x86 frame in a session of its own, with its bytes padded with
        // zeros to 256.
        QTest::newRow("tareScale1") << Operation([](MScaleLSDriver& aD) { return aD.tareScale1(); }) << QByteArray::fromHex("680000") << false;
        QTest::newRow("tareScale2") << Operation([](MScaleLSDriver& aD) { return aD.tareScale2(); }) << QByteArray::fromHex("560000") << false;
        QTest::newRow("resetPrinter") << Operation([](MScaleLSDriver& aD) { return aD.resetPrinter(); }) << QByteArray::fromHex("100100") << false;
        QTest::newRow("resetPrinterOff") << Operation([](MScaleLSDriver& aD) { return aD.resetPrinterOff(); }) << QByteArray::fromHex("100000") << false;
        QTest::newRow("remote mode on") << Operation([](MScaleLSDriver& aD) { return aD.setRemoteMode(true); }) << QByteArray::fromHex("fffe") << true;
        QTest::newRow("remote mode off") << Operation([](MScaleLSDriver& aD) { return aD.setRemoteMode(false); }) << QByteArray::fromHex("ffff") << false;
        // sendRemoteKey with value 5 sends the same payload as setRemoteMode(true) and turns the
        // driver's remote mode on.
        QTest::newRow("mode switch by value 5") << Operation([](MScaleLSDriver& aD) { return aD.sendRemoteKey(33, 5, true); }) << QByteArray::fromHex("fffe") << true;
        // The reserved operations report success without opening a session.
        QTest::newRow("reserved operations send nothing")
            << Operation([](MScaleLSDriver& aD) { return aD.reservedOperation1() && aD.reservedOperation2(); }) << QByteArray() << false;
    }
    void remoteKeys()
    {
        QFETCH(Operation, operation);
        QFETCH(QByteArray, payload);
        QFETCH(bool, remoteMode);
        auto driver = newDriver();
        QVERIFY(operation(*driver));
        QCOMPARE(driver->lastError(), 0);
        QCOMPARE(driver->remoteMode(), remoteMode);
        if (payload.isEmpty()) {
            QCOMPARE(mEmulator->frameCount(), 0);
            return;
        }
        QCOMPARE(mEmulator->commands(), uploadSessionStart + QStringList {"86/0"} + sessionEnd);
        QCOMPARE(framesOf(0x86).first().payload, payload.leftJustified(256, '\0'));
    }

    void checkScaleStateKeys_data()
    {
        QTest::addColumn<QList<int>>("digits");
        QTest::addColumn<QList<MLSFault>>("faults");
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<int>("error");
        QTest::newRow("digit 23 is 2: key 15") << QList<int> {23} << QList<MLSFault>() << QByteArray("0f") << 0;
        QTest::newRow("digit 26 is 2: key 51") << QList<int> {26} << QList<MLSFault>() << QByteArray("33") << 0;
        QTest::newRow("both") << QList<int> {23, 26} << QList<MLSFault>() << QByteArray("0f33") << 0;
        QTest::newRow("key refused") << QList<int> {23} << QList<MLSFault> {refusal(0x86, 0)} << QByteArray("0f") << 30;
    }
    void checkScaleStateKeys()
    {
        QFETCH(QList<int>, digits);
        QFETCH(QList<MLSFault>, faults);
        QFETCH(QByteArray, keys);
        QFETCH(int, error);
        changeState([&](MLSScaleState& aState) {
            for (const int digit : digits)
                aState.statusBytes[digit / 4] = char(quint8(aState.statusBytes.at(digit / 4)) | 2 << (6 - 2 * (digit % 4)));
        });
        for (const MLSFault& each : faults)
            mEmulator->addFault(each);
        auto driver = newDriver();
        QCOMPARE(driver->checkScaleState(), error == 0);
        QCOMPARE(driver->lastError(), error);
        QByteArray sent;
        const Frames keyFrames = framesOf(0x86);
        for (const MLSFrameRecord& frame : keyFrames) {
            // Each key frame carries one byte and zeros after it.
            QCOMPARE(frame.payload, QByteArray(1, frame.payload.at(0)).leftJustified(256, '\0'));
            sent += frame.payload.left(1);
        }
        QCOMPARE(sent.toHex(), keys);
        // The status read is one session, and each key that is taken adds one more. A refused key
        // completes none.
        QCOMPARE(mEmulator->completedSessions(), 1 + (error == 0 ? keyFrames.size() : 0));
    }

    void sessionEndRefused_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::newRow("sendPLUs") << Operation([](MScaleLSDriver& aD) {
            aD.pluList() << plu(1, QStringLiteral("A"));
            return aD.sendPLUs();
        });
        QTest::newRow("sendMessages") << Operation([](MScaleLSDriver& aD) {
            aD.messageList() << message({"Tea"});
            return aD.sendMessages();
        });
        QTest::newRow("clearGoods") << Operation([](MScaleLSDriver& aD) { return aD.clearGoods(); });
        QTest::newRow("tareScale1") << Operation([](MScaleLSDriver& aD) { return aD.tareScale1(); });
        QTest::newRow("sendLabelData") << Operation([](MScaleLSDriver& aD) {
            return aD.sendLabelData(labelFile(3, 448, 8, tailPattern(100)), 1);
        });
    }
    void sessionEndRefused()
    {
        QFETCH(Operation, operation);
        // Refusing the session end with code 2 must give error 31 for every kind of operation,
        // with 0E/2 as the last frame sent.
        MLSFault fault = refusal(0x0E, 2);
        fault.refusalCode = 2;
        mEmulator->addFault(fault);
        auto driver = newDriver();
        QVERIFY(!operation(*driver));
        QCOMPARE(driver->lastError(), 31);
        QCOMPARE(mEmulator->commands().last(), QStringLiteral("0E/2"));
    }

    void setTareWeight_data()
    {
        QTest::addColumn<QList<MLSFault>>("faults");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("sessions");
        // Each of the five keys is sent in its own session.
        QTest::newRow("all keys taken") << QList<MLSFault>() << true << 0 << 5;
        // The second key fails; the keys after it still go, and their success does not hide it.
        QTest::newRow("a digit key refused") << QList<MLSFault> {refusal(0x86, 0, 2)} << false << 30 << 4;
    }
    void setTareWeight()
    {
        QFETCH(QList<MLSFault>, faults);
        QFETCH(bool, result);
        QFETCH(int, error);
        QFETCH(int, sessions);
        for (const MLSFault& each : faults)
            mEmulator->addFault(each);
        auto driver = newDriver();
        MDebugCapture trace;
        QCOMPARE(driver->setTareWeight("1.25"), result);
        QCOMPARE(driver->lastError(), error);
        QCOMPARE(mEmulator->completedSessions(), sessions);
        QByteArray keys;
        for (const MLSFrameRecord& frame : framesOf(0x86))
            keys += frame.payload.left(3);
        // Tare, '1' 'i', '2' 'j', '5' 'X', the closing key; the point is skipped.
        QCOMPARE(keys.toHex(' '), QByteArray("56 00 00 69 00 00 6a 00 00 58 00 00 0e 00 00"));
        // The trace line with the value is written without any debug setting.
        QCOMPARE(trace.lines().filter(QStringLiteral("setTareWeight")), QStringList {QStringLiteral("setTareWeight 1.25")});
    }

    // --- fonts -------------------------------------------------------------------------

    void sendFonts()
    {
        // Fonts go in this order, each in its own session: 8x16 on 0x03 (two chunks, numbered from
        // 256), 8x24 on 0x04, 16x32 on 0x05, 12x24 on 0x06, then 0x95, 0x97, 0x98, 0x9A and 0x99.
        const QStringList names {"8x16", "8x24", "16x32", "12x24", "8h16", "24x16", "24x24", "24x32", "16x24"};
        for (int i = 0; i < names.size(); ++i)
            QVERIFY(writeFile(tempPath(names.at(i) + QStringLiteral(".fnt")), patternBytes(i == 0 ? 300 : 10, i)));
        auto driver = newDriver();
        QVERIFY(driver->sendFonts(QDir(mDir->path())));
        QCOMPARE(driver->lastError(), 0);
        QCOMPARE(mEmulator->completedSessions(), 9);
        QStringList chunks;
        const Frames frames = mEmulator->frames();
        for (const MLSFrameRecord& frame : frames) {
            if (frame.command != 0x0E && frame.command != 0x67 && frame.command != 0x87)
                chunks << labelsOf({frame});
        }
        QCOMPARE(chunks, (QStringList {"03/256", "03/257", "04/272", "05/960", "06/0", "95/0", "97/0", "98/0", "9A/0", "99/0"}));
        const Frames first = framesOf(0x03);
        QCOMPARE(first.at(0).payload, patternBytes(300, 0).left(256));
        // 300 - 256 = 44 bytes in the second chunk, then 212 zeros.
        QCOMPARE(first.at(1).payload, patternBytes(300, 0).mid(256) + zeros(212));
        // patternBytes with seed 7 marks the eighth name, 24x32, which must arrive on 0x9A.
        QCOMPARE(framesOf(0x9A).first().payload, patternBytes(10, 7) + zeros(246));
    }

    void sendFontsGoesOnAfterAFailure()
    {
        const QStringList names {"8x16", "8x24", "16x32", "12x24", "8h16", "24x24", "24x32", "16x24"};
        for (const QString& name : names)
            QVERIFY(writeFile(tempPath(name + QStringLiteral(".fnt")), "font"));
        auto driver = newDriver();
        QVERIFY(!driver->sendFonts(QDir(mDir->path())));
        // "24x16" is missing; the fonts after it still went, and do not hide the failure.
        QCOMPARE(driver->lastError(), int(MAclasErrors::NoExistsFile));
        QCOMPARE(mEmulator->completedSessions(), 8);
        // The missing font's command, 0x97, never appears.
        QCOMPARE(framesOf(0x97).size(), 0);
    }

    void sendFont_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("chunks");
        QTest::addColumn<int>("error");
        // Type 9 goes on 0x95. Type 10 and -1 have no font command and are refused before any
        // session.
        QTest::newRow("12l24: 0x95") << 9 << QStringList {"95/0"} << 0;
        QTest::newRow("10: no such font") << 10 << QStringList() << int(MAclasErrors::NoFunction);
        QTest::newRow("auto: no such font") << -1 << QStringList() << int(MAclasErrors::NoFunction);
    }
    void sendFont()
    {
        QFETCH(int, type);
        QFETCH(QStringList, chunks);
        QFETCH(int, error);
        const QString path = tempPath(QStringLiteral("font.fnt"));
        QVERIFY(writeFile(path, "font"));
        auto driver = newDriver();
        QCOMPARE(driver->sendFont(path, type), error == 0);
        QCOMPARE(driver->lastError(), error);
        if (chunks.isEmpty())
            QCOMPARE(mEmulator->frameCount(), 0);
        else
            QCOMPARE(mEmulator->commands(), uploadSessionStart + chunks + sessionEnd);
    }

    // --- firmware ----------------------------------------------------------------------

    void firmwareWithoutTrailer()
    {
        // The loader part (never sent), block 32 all 0xFF but the version bytes 0x85 0x02 at
        // size - 4 and size - 3, block 33 a single byte 5. The running sum of the signed bytes:
        // 254 x (-1) - 123 + 2 + 5 = -370, 0xFE8E.
        QByteArray file = patternBytes(8192, 1) + QByteArray(256, char(0xFF)) + QByteArray(1, 5);
        // 8192 loader bytes, one full block and a single byte: blocks are numbered from 32 = 8192
        // / 256.
        QCOMPARE(file.size(), 8449);
        file[8445] = char(0x85);
        file[8446] = 0x02;
        const QString path = tempPath(QStringLiteral("fw.bin"));
        QVERIFY(writeFile(path, file));
        auto driver = newDriver("EnableShowProgress=true\n");
        MStderrCapture err;
        QVERIFY(driver->updateFirmware(path));
        QCOMPARE(err.text(), QByteArray("Connect to scale ..Ok\nWrite new firmware:  0%\b\b\b94%\b\b\b97%\n"));
        QCOMPARE(driver->lastError(), 0);
        // A firmware update opens with 0E/1 alone, not the five frames of an upload session, and
        // ends with 0F/1 instead of a session end.
        QCOMPARE(mEmulator->commands(), (QStringList {"0E/1", "0F/0", "0F/32", "0F/33", "0F/1"}));
        const Frames frames = mEmulator->frames();
        // The start frame carries the version bytes 0x85 0x02 read from the file, then one more
        // byte.
        QCOMPARE(frames.at(1).payload, QByteArray::fromHex("850257").leftJustified(256, '\0'));
        QCOMPARE(frames.at(2).payload, file.mid(8192, 256));
        // The last block keeps its data byte, then zeros, and the running sum 0xFE8E low byte
        // first in bytes 254 and 255.
        QCOMPARE(frames.at(3).payload, QByteArray(1, 5) + zeros(253) + QByteArray::fromHex("8efe"));
        // The end frame repeats the sum.
        QCOMPARE(frames.at(4).payload, QByteArray::fromHex("8efe").leftJustified(256, '\0'));
        // No session end: the scale restarts. The next session ends with the driver's code.
        QVERIFY(mEmulator->sessionOpen());
        QVERIFY(driver->testLink());
        QCOMPARE(mEmulator->lastSessionCode(), qint64(MLSConstants::sessionCode));
    }

    void firmwareWithTrailer()
    {
        // 250 blocks: block 247 carries the sum so far, the blocks after it are numbered 50
        // higher. Non-zero bytes: 0x10 in block 100, 0x01 in block 247, then "NZ" and the
        // version 0x85 0x02 before the last two bytes.
        QByteArray file(64000, '\0');
        file[100 * 256] = 0x10;
        file[247 * 256] = 0x01;
        // 63994 is four bytes before the end, so "NZ" and the version are followed by the last two
        // bytes of the file, both zero.
        file.replace(63994, 4, QByteArray::fromHex("4e5a8502"));
        const QString path = tempPath(QStringLiteral("fw.bin"));
        QVERIFY(writeFile(path, file));
        auto driver = newDriver();
        QVERIFY(driver->updateFirmware(path));
        QStringList expected {"0E/1", "0F/0"};
        // Blocks 32 to 249 are sent; those above 247 are numbered 50 higher, so 248 and 249 go as
        // 298 and 299.
        for (int j = 32; j < 250; ++j)
            expected << QStringLiteral("0F/%1").arg(j >= 248 ? j + 50 : j);
        expected << QStringLiteral("0F/1");
        QCOMPARE(mEmulator->commands(), expected);
        const Frames frames = framesOf(0x0F);
        QCOMPARE(frames.at(0).payload.left(3).toHex(), QByteArray("850257"));
        // Frame 0 is the start frame, so block 247 is frame 1 + 215. Its sum so far is 0x10 + 0x01
        // = 0x11, low byte first.
        QCOMPARE(frames.at(1 + 247 - 32).payload, QByteArray(1, 1) + zeros(253) + QByteArray::fromHex("1100"));
        // The final sum adds 0x4e + 0x5a + 0x85 + 0x02 to 0x11. With 0x85 as -123, that is 17 + 78
        // + 90 - 123 + 2 = 64 = 0x40.
        QCOMPARE(frames.last().payload.left(2).toHex(), QByteArray("4000"));
    }

    void firmwareFailures_data()
    {
        QTest::addColumn<QList<MLSFault>>("faults");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("lastFrame");
        QTest::newRow("start frame refused") << QList<MLSFault> {refusal(0x0F, 0)} << 30 << "0F/0";
        QTest::newRow("a block unanswered") << QList<MLSFault> {silence(0x0F, 33)} << 2 << "0F/33";
        QTest::newRow("end frame refused") << QList<MLSFault> {refusal(0x0F, 1)} << 30 << "0F/1";
        QTest::newRow("session start refused") << QList<MLSFault> {refusal(0x0E, 1)} << 30 << "0E/1";
    }
    void firmwareFailures()
    {
        QFETCH(QList<MLSFault>, faults);
        QFETCH(int, error);
        QFETCH(QString, lastFrame);
        for (const MLSFault& each : faults)
            mEmulator->addFault(each);
        const QString path = tempPath(QStringLiteral("fw.bin"));
        // 8449 + 256 = 8705 bytes: the smallest accepted size plus one block.
        QVERIFY(writeFile(path, patternBytes(8449 + 256, 2)));
        auto driver = newDriver();
        QVERIFY(!driver->updateFirmware(path));
        QCOMPARE(driver->lastError(), error);
        QCOMPARE(mEmulator->commands().last(), lastFrame);
        // The update code went with the failed upload.
        QVERIFY(driver->testLink());
        QCOMPARE(mEmulator->lastSessionCode(), qint64(MLSConstants::sessionCode));
    }

    void firmwareFileRefused_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("error");
        QTest::newRow("missing") << -1 << int(MAclasErrors::NoExistsFile);
        QTest::newRow("empty") << 0 << int(MAclasErrors::ErrorFileSize);
        // 8448 is one byte short of the 8449 that firmwareWithoutTrailer sends successfully.
        QTest::newRow("8448 bytes") << 8448 << int(MAclasErrors::ErrorFileSize);
        QTest::newRow("1 MiB") << 0x100000 << int(MAclasErrors::ErrorFileSize);
    }
    void firmwareFileRefused()
    {
        QFETCH(int, size);
        QFETCH(int, error);
        const QString path = tempPath(QStringLiteral("fw.bin"));
        if (size >= 0)
            QVERIFY(writeFile(path, zeros(size)));
        auto driver = newDriver();
        QVERIFY(!driver->updateFirmware(path));
        QCOMPARE(driver->lastError(), error);
        QCOMPARE(mEmulator->frameCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestLSDriverUploads)
#include "tst_lsdriveruploads.moc"
