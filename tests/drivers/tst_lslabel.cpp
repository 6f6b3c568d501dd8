// The LS215 label template: the size limits, the three versions, the version-1 conversion
// on disk (including writes that fail), the block and the element slots at their offsets
// written out byte by byte, the texts of a goods item under a fixed clock, the label type,
// saving and data cut short.

#include "driverclock.h"
#include "labeldata.h"
#include "lslabel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using Texts = QMap<int, QString>;

namespace {

// Size of the block after a version-2 or version-3 mark: a 5-byte header, 31 slots of 15 bytes
// (465) and 10 bytes the label does not interpret, 5 + 465 + 10 = 480.
constexpr int blockSize = 480;
// Version 1 has no mark and a shorter block. Slot 13 ends at byte 5 + 14 * 15 = 215, so only the
// first two bytes of slot 14 fit before 217.
constexpr int version1BlockSize = 217;
// Byte 0 of a slot marks it present. Seven 16-bit values follow, low byte first, at bytes 1, 3, 5,
// 7, 9, 11 and 13.
constexpr int slotSize = 15;

// Bytes after the block read as a pattern, so that a tail taken from the wrong offset
// shows.
QByteArray tailPattern(int aSize, int aStart = 0)
{
    QByteArray tail;
    // Each byte is at least 0x80 and the cycle is 61 long, so a tail taken a few bytes early or
    // late, or from the zero block, differs at once.
    for (int i = 0; i < aSize; ++i)
        tail.append(char(0x80 + (aStart + i) % 61));
    return tail;
}

// aMark ("AL", "BL" plus its value, or nothing for version 1), a block that begins with
// aBlockHex and is zero after it, then the pattern up to aSize bytes in all.
QByteArray templateData(const QByteArray& aMark, int aSize, const QByteArray& aBlockHex = QByteArray())
{
    // Data without a mark is version 1 and gets the 217-byte block; marked data gets 480.
    const int block = aMark.isEmpty() ? version1BlockSize : blockSize;
    QByteArray data = aMark + QByteArray::fromHex(aBlockHex);
    // Zero-fills to the end of the block, so the pattern always starts at aMark.size() + block:
    // byte 482 after AL, byte 484 after the four-byte BL mark.
    data.append(QByteArray(aMark.size() + block - data.size(), '\0'));
    // When aSize is at or below the end of the block, the count is zero or negative and the loop
    // adds nothing. The result then ends with the block rather than at aSize.
    data.append(tailPattern(aSize - data.size()));
    return data;
}

// aHex from byte 0, zero bytes up to aSize.
QByteArray fileFromHex(const char* aHex, int aSize)
{
    // leftJustified only pads, so hex longer than aSize is kept whole.
    return QByteArray::fromHex(aHex).leftJustified(aSize, '\0');
}

QByteArray v2Mark()
{
    return QByteArrayLiteral("AL");
}

QByteArray v3Mark()
{
    // "BL" and a 16-bit value stored low byte first: 0x12 0x34 reads as 0x1234. The block then
    // starts at offset 4.
    return QByteArray::fromHex("424c3412");
}

QByteArray readFile(const QString& aPath)
{
    QFile file(aPath);
    // A marker instead of empty bytes, so an unreadable file never matches an expected empty
    // content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeFile(const QString& aPath, const QByteArray& aBytes)
{
    QFile file(aPath);
    // True only when the file opens and every byte is written. Truncate drops longer earlier
    // contents.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(aBytes) == aBytes.size();
}

// What a version-1 file becomes, written out independently of the code under test.
QByteArray convertedBytes(const QByteArray& aOld)
{
    // The result is 2 + 263 = 265 bytes longer than the input, so 49735 bytes become 50000.
    return QByteArrayLiteral("AL") + aOld.left(version1BlockSize) + QByteArray(blockSize - version1BlockSize, '\0')
        + aOld.mid(version1BlockSize);
}

// The same access for owner, group and everyone else: the failing writes run under
// another user but may keep root's group.
bool setAccess(const QString& aPath, bool aWritable)
{
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (aWritable)
        permissions |= QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    // Directories also need the execute bits, or the files inside could not be reached.
    if (QFileInfo(aPath).isDir())
        permissions |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    return QFile::setPermissions(aPath, permissions);
}

QDateTime fixedClock()
{
    // Every expected date and time text in fillValues follows from this moment. For example, five
    // days of shelf life move the valid date five days on and keep the time 14:05.
    return QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9));
}

// Root may write anywhere: the failing writes run as "nobody" when the tests run as root,
// real and effective user both (Qt checks some permissions by the real one), root kept as
// the saved user to come back to.
class Unprivileged
{
public:
    Unprivileged()
    {
        // Only root drops; any other user is already unprivileged, and ok() then reports true.
        if (geteuid() == 0)
            mDropped = setresuid(nobody, nobody, 0) == 0;
    }
    ~Unprivileged()
    {
        // A process left as nobody would spoil every later test, so a failed return ends the run.
        if (mDropped && setresuid(0, 0, 0) != 0)
            qFatal("cannot return to root");
    }
    // False while either the real or the effective user is still root; callers then skip.
    bool ok() const { return geteuid() != 0 && getuid() != 0; }

private:
    static constexpr uid_t nobody = 65534;
    bool mDropped = false;
};

} // namespace

// Each private slot is a Qt Test case; a slot ending in _data supplies the rows for the slot of
// the same name.
class TestLSLabel : public QObject
{
    Q_OBJECT
private slots:
    void sizeLimits_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("tailSize");

        // 535 = 2 + 480 + 53: one byte under the smallest accepted size.
        QTest::newRow("AL, 535 bytes") << templateData(v2Mark(), 535) << false << 0;
        // 536 is the smallest size accepted after either mark. The tail is what follows mark and
        // block: 536 - 482 = 54 for AL and 536 - 484 = 52 for BL.
        QTest::newRow("AL, 536 bytes") << templateData(v2Mark(), 536) << true << 54;
        QTest::newRow("AL, 50000 bytes") << templateData(v2Mark(), 50000) << true << 49518;
        // 50000 is the largest accepted size, for both marks.
        QTest::newRow("AL, 50001 bytes") << templateData(v2Mark(), 50001) << false << 0;
        QTest::newRow("BL, 535 bytes") << templateData(v3Mark(), 535) << false << 0;
        QTest::newRow("BL, 536 bytes") << templateData(v3Mark(), 536) << true << 52;
        QTest::newRow("BL, 50000 bytes") << templateData(v3Mark(), 50000) << true << 49516;
        QTest::newRow("BL, 50001 bytes") << templateData(v3Mark(), 50001) << false << 0;
        QTest::newRow("empty") << QByteArray() << false << 0;
    }
    void sizeLimits()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, accepted);
        QFETCH(int, tailSize);

        MLS215Label label;
        QCOMPARE(label.loadFromData(data), accepted);
        QCOMPARE(label.valid(), accepted);
        // A refused load leaves no tail, as every rejected row expects size 0.
        QCOMPARE(label.hasTail(), accepted);
        QCOMPARE(label.tail().size(), tailSize);
        if (accepted) {
            // bytes() holds the input exactly. The tail is its last tailSize bytes and starts with
            // the first pattern bytes, so it begins right after the block.
            QCOMPARE(label.bytes(), data);
            QCOMPARE(label.tail(), data.right(tailSize));
            QCOMPARE(label.tail().left(4), tailPattern(4));
        }
    }

    void versions_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("formatVersion");
        QTest::addColumn<int>("blockOffset");
        QTest::addColumn<int>("version3Value");

        // The same block after each mark: type 3, width 0x0190 / 8, height 0x00c8 / 8.
        QTest::newRow("AL") << templateData(v2Mark(), 600, "039001c800") << "2" << 2 << 0;
        // The four-byte BL mark moves the block to offset 4, and its value, stored as 34 12, reads
        // as 0x1234.
        QTest::newRow("BL") << templateData(v3Mark(), 600, "039001c800") << "3" << 4 << 0x1234;
    }
    void versions()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, formatVersion);
        QFETCH(int, blockOffset);
        QFETCH(int, version3Value);

        MLS215Label label;
        QVERIFY(label.loadFromData(data));
        QCOMPARE(label.formatVersion(), formatVersion);
        QCOMPARE(label.blockOffset(), blockOffset);
        QCOMPARE(int(label.version3Value()), version3Value);
        QCOMPARE(label.labelType(), 3);
        // 400 / 8 = 50 and 200 / 8 = 25.
        QCOMPARE(label.width(), 50);
        QCOMPARE(label.height(), 25);
        QCOMPARE(label.templateKind(), MBaseLabel::LS215Label);
        // loadFromData sets no path.
        QVERIFY(label.path().isEmpty());
        // What the driver sends: the block at the offset, the bitmap after it.
        QCOMPARE(label.bytes().mid(label.blockOffset(), 5).toHex(), QByteArray("039001c800"));
        QCOMPARE(label.tail(), data.mid(blockOffset + blockSize));
    }

    // Version 1 needs its file: from data alone it is refused, though the bytes are
    // converted in memory.
    void version1FromData()
    {
        const QByteArray old = templateData(QByteArray(), 600, "039001c800");
        MLS215Label label;
        // The refusal still leaves format version 1 and offset 0, while bytes() already holds the
        // converted form: AL in front, the block widened to 480.
        QVERIFY(!label.loadFromData(old));
        QVERIFY(!label.valid());
        QCOMPARE(label.formatVersion(), QStringLiteral("1"));
        QCOMPARE(label.blockOffset(), 0);
        QCOMPARE(label.bytes(), convertedBytes(old));
        QCOMPARE(label.elementCount(), 0);
    }

    void blockHeader_data()
    {
        QTest::addColumn<QByteArray>("blockHex");
        QTest::addColumn<int>("labelType");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");

        QTest::newRow("type 3, width 50, height 25") << QByteArray("039001c800") << 3 << 50 << 25;
        // Types of 8 and above lose 8: 9 gives 1, 8 gives 0 and 255 gives 247. Types 7 and below
        // are kept.
        QTest::newRow("type 9 is type 1") << QByteArray("09") << 1 << 0 << 0;
        QTest::newRow("type 7 stays") << QByteArray("07") << 7 << 0 << 0;
        QTest::newRow("type 8 is type 0") << QByteArray("08") << 0 << 0 << 0;
        QTest::newRow("type 255") << QByteArray("ff") << 247 << 0 << 0;
        // Integer division: 7 / 8 = 0.
        QTest::newRow("below one eighth") << QByteArray("0007000700") << 0 << 0 << 0;
        // 0xffff = 65535 and 65535 / 8 = 8191, so the fields are read unsigned.
        QTest::newRow("largest sizes") << QByteArray("00ffffffff") << 0 << 8191 << 8191;
        // Bytes 00 01 read as 0x0100 = 256, and 256 / 8 = 32. Bytes 00 08 read as 0x0800 = 2048,
        // and / 8 gives 256. The second byte is the high one.
        QTest::newRow("high bytes count") << QByteArray("0000010008") << 0 << 32 << 256;
    }
    void blockHeader()
    {
        QFETCH(QByteArray, blockHex);
        QFETCH(int, labelType);
        QFETCH(int, width);
        QFETCH(int, height);

        // The same block after both marks shows the header is read from blockOffset, not from a
        // fixed position.
        for (const QByteArray& mark : {v2Mark(), v3Mark()}) {
            MLS215Label label;
            QVERIFY(label.loadFromData(templateData(mark, 536, blockHex)));
            QCOMPARE(label.labelType(), labelType);
            QCOMPARE(label.width(), width);
            QCOMPARE(label.height(), height);
        }
    }

    void elementSlots_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QList<int>>("values"); // first, second, 5..6, 7..8, 9..10, code, 13..14
        QTest::addColumn<int>("rotation");

        // Written out from the start of the file: mark, header, slot 0, slot 1, slot 2.
        QTest::newRow("slot 2 after two empty slots, rotation code 2")
            << fileFromHex("414c" "039001c800"
                           "000000000000000000000000000000"
                           "000000000000000000000000000000"
                           "01" "1000" "2000" "3000" "4000" "5000" "0200" "6000",
                           536)
            << 2 << QByteArray::fromHex("011000200030004000500002006000")
            << QList<int> {0x10, 0x20, 0x30, 0x40, 0x50, 2, 0x60} << 3;
        // In a BL file slot 0 starts at 4 + 5 = 9. Values 0xffff and 0x8000 come out as 65535 and
        // 32768, so slot values are unsigned. Byte 0 is 0xff, not 1, and still marks the slot
        // present.
        QTest::newRow("slot 0 of a BL file, rotation code 1")
            << fileFromHex("424c0000" "0000000000"
                           "ff" "3412" "7856" "ffff" "0080" "0100" "0100" "cdab",
                           536)
            << 0 << QByteArray::fromHex("ff34127856ffff00800100" "0100cdab")
            << QList<int> {0x1234, 0x5678, 0xffff, 0x8000, 1, 1, 0xabcd} << 1;
        QTest::newRow("rotation code 0")
            << fileFromHex("414c" "0000000000" "01" "0100" "0200" "0000" "0000" "0000" "0000" "0000", 536)
            << 0 << QByteArray::fromHex("010100020000000000000000000000")
            << QList<int> {1, 2, 0, 0, 0, 0, 0} << 0;
        // Code 1 gives rotation 1 and code 2 gives 3; any other code, here 3, gives 0.
        QTest::newRow("unknown rotation code 3 is no rotation")
            << fileFromHex("414c" "0000000000" "01" "0000" "0000" "0000" "0000" "0000" "0300" "0000", 536)
            << 0 << QByteArray::fromHex("010000000000000000000003000000")
            << QList<int> {0, 0, 0, 0, 0, 3, 0} << 0;
        // Bytes 02 01 read as 0x0102, not 2: the whole 16-bit code is compared.
        QTest::newRow("rotation code 0x0102 is no rotation")
            << fileFromHex("414c" "0000000000" "01" "0000" "0000" "0000" "0000" "0000" "0201" "0000", 536)
            << 0 << QByteArray::fromHex("010000000000000000000002010000")
            << QList<int> {0, 0, 0, 0, 0, 0x0102, 0} << 0;

        // The last slot ends where the ten uninterpreted bytes begin.
        QByteArray last = templateData(v2Mark(), 536);
        // Slot 30 starts at 2 + 5 + 30 * 15 = 457 and ends at 472 = 2 + 470.
        const QByteArray lastSlot = QByteArray::fromHex("7f" "0100" "0200" "0300" "0400" "0500" "0200" "0600");
        last.replace(2 + 5 + 30 * slotSize, slotSize, lastSlot);
        // The ten 0xff bytes would mark a slot present if read as one, yet elementCount stays 1.
        last.replace(2 + 470, 10, QByteArray(10, '\xff'));
        QTest::newRow("slot 30, before the uninterpreted bytes")
            << last << 30 << lastSlot << QList<int> {1, 2, 3, 4, 5, 2, 6} << 3;
    }
    void elementSlots()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, kind);
        QFETCH(QByteArray, raw);
        QFETCH(QList<int>, values);
        QFETCH(int, rotation);

        MLS215Label label;
        QVERIFY(label.loadFromData(data));
        // Each row marks exactly one slot.
        QCOMPARE(label.elementCount(), 1);
        const MLS215LabelElement* element = label.elements().first();
        QVERIFY(element->present);
        // kind is the slot index, 0 to 30.
        QCOMPARE(element->kind, kind);
        QCOMPARE(element->raw.toHex(), raw.toHex());
        const QList<int> read {element->firstCoordinate, element->secondCoordinate, element->valueAt5,
                               element->valueAt7,        element->valueAt9,         element->rotationCode,
                               element->valueAt13};
        QCOMPARE(read, values);
        // The test expects valueAt7Again to equal valueAt7 for every slot.
        QCOMPARE(element->valueAt7Again, element->valueAt7);
        QCOMPARE(element->rotation, rotation);
    }

    // Only slots marked present become elements, in slot order, whatever the other bytes
    // of a slot hold.
    void presentSlots_data()
    {
        QTest::addColumn<QList<int>>("marked");
        QTest::addColumn<QList<int>>("kinds");

        QTest::newRow("none") << QList<int> {} << QList<int> {};
        QTest::newRow("first and last") << QList<int> {0, 30} << QList<int> {0, 30};
        QTest::newRow("every third") << QList<int> {0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30}
                                     << QList<int> {0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30};
        QList<int> all;
        for (int i = 0; i < 31; ++i)
            all.append(i);
        QTest::newRow("all 31") << all << all;
    }
    void presentSlots()
    {
        QFETCH(QList<int>, marked);
        QFETCH(QList<int>, kinds);

        QByteArray data = templateData(v2Mark(), 536);
        // Every slot carries values; only the marked ones have a non-zero byte 0.
        for (int slot = 0; slot < 31; ++slot) {
            // Every byte holds slot + 1, so the values are non-zero whether or not the slot is
            // marked; only byte 0 decides.
            QByteArray bytes(slotSize, char(slot + 1));
            // Marked bytes cycle through the single bits 0x01 to 0x80 (slot 7 uses 0x80), so
            // presence means byte 0 is non-zero, not that one bit is set.
            bytes[0] = marked.contains(slot) ? char(1 << (slot % 8)) : '\0';
            // Slot n starts at mark 2 + header 5 + 15 * n.
            data.replace(2 + 5 + slot * slotSize, slotSize, bytes);
        }
        MLS215Label label;
        QVERIFY(label.loadFromData(data));
        QCOMPARE(label.elementCount(), kinds.size());
        QList<int> read;
        for (const MLS215LabelElement* element : label.elements())
            read.append(element->kind);
        QCOMPARE(read, kinds);
        // Bytes 1 and 2 both hold kind + 1, so the 16-bit value is (kind + 1) * 0x101. For
        // example, slot 30 gives 31 * 0x101 = 0x1f1f.
        if (!kinds.isEmpty())
            QCOMPARE(label.elements().first()->firstCoordinate, (kinds.first() + 1) * 0x101);
    }

    void elementResetAndCopy()
    {
        // The second argument becomes kind; code 1 at bytes 11..12 gives RotateAngle90.
        MLS215LabelElement element(QByteArray::fromHex("01" "1000" "2000" "3000" "4000" "5000" "0100" "6000"), 7);
        // Taken before reset, so the later checks show the copy keeps its own state.
        const MLS215LabelElement copy = element;
        QCOMPARE(copy.raw, element.raw);
        QCOMPARE(copy.kind, 7);
        QCOMPARE(copy.firstCoordinate, 0x10);
        QCOMPARE(copy.rotation, int(MBaseLabel::RotateAngle90));

        element.reset();
        QVERIFY(!element.present);
        QCOMPARE(element.kind, 1);
        QCOMPARE(element.raw, QByteArray(slotSize, '\0'));
        const QList<int> values {element.valueAt9,        element.rotationCode,    element.valueAt13,
                                 element.secondCoordinate, element.firstCoordinate, element.valueAt5,
                                 element.valueAt7,         element.valueAt7Again,   element.rotation};
        QCOMPARE(values, (QList<int> {0, 0, 0, 0, 0, 0, 0, 0, 0}));
        QVERIFY(copy.present);

        // A slot cut short reads as zero where its bytes are missing.
        const MLS215LabelElement shortSlot(QByteArray::fromHex("0134"), 14);
        QVERIFY(shortSlot.present);
        QCOMPARE(shortSlot.firstCoordinate, 0);
        QCOMPARE(shortSlot.raw.toHex(), QByteArray("013400000000000000000000000000"));
    }

    // A version-1 file loaded from disk is rewritten as version 2 once, the old file kept
    // beside it.
    void version1Conversion_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("converted");

        // The 536 lower limit applies to the version-1 file as read: 535 is refused, though
        // converted it would have 800 bytes.
        QTest::newRow("535 bytes: too short") << 535 << false;
        QTest::newRow("536 bytes") << 536 << true;
        // The 50000 upper limit applies after conversion: 49735 + 265 = 50000 passes, while 49736
        // + 265 = 50001 does not.
        QTest::newRow("49735 bytes: 50000 once converted") << 49735 << true;
        QTest::newRow("49736 bytes: too long once converted") << 49736 << false;
        QTest::newRow("50000 bytes: too long once converted") << 50000 << false;
        QTest::newRow("50001 bytes: too long") << 50001 << false;
    }
    void version1Conversion()
    {
        QFETCH(int, size);
        QFETCH(bool, converted);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("label.lbl");
        const QString backup = path + ".$$$";
        // Slot 13 whole and the first two bytes of slot 14 belong to the old block; the
        // bitmap follows at once.
        QByteArray old = templateData(QByteArray(), size, "0b9001c800");
        // In the unmarked block, slot 13 lies at 5 + 13 * 15 = 200 to 215. Its code 2 gives
        // RotateAngle270.
        old.replace(5 + 13 * slotSize, slotSize,
                    QByteArray::fromHex("01" "0a00" "0b00" "0c00" "0d00" "0e00" "0200" "0f00"));
        // Slot 14 starts at 215, so only bytes 215 and 216 lie inside the 217-byte block.
        old.replace(5 + 14 * slotSize, 2, QByteArray::fromHex("0134"));
        QVERIFY(writeFile(path, old));
        // A backup left by an earlier conversion gives way to the new one.
        QVERIFY(writeFile(backup, "earlier backup"));

        MLS215Label label;
        QCOMPARE(label.load(QFileInfo(path)), converted);
        QCOMPARE(label.valid(), converted);
        if (!converted) {
            QCOMPARE(readFile(path), old);
            QCOMPARE(readFile(backup), QByteArray("earlier backup"));
            // A refusal leaves exactly the two files, with no partial converted file beside them.
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
            return;
        }

        const QByteArray expected = convertedBytes(old);
        // 536 bytes become 801.
        QCOMPARE(expected.size(), size + 265);
        QCOMPARE(readFile(path), expected);
        // The backup now holds the old version-1 bytes in place of the earlier backup.
        QCOMPARE(readFile(backup), old);
        QCOMPARE(label.bytes(), expected);
        // The path is stored absolute.
        QCOMPARE(label.path(), QFileInfo(path).absoluteFilePath());
        QCOMPARE(label.formatVersion(), QStringLiteral("2"));
        QCOMPARE(label.blockOffset(), 2);
        QCOMPARE(label.labelType(), 3);
        QCOMPARE(label.width(), 50);
        // The bitmap runs from byte 217 of the old file onwards, unchanged.
        QCOMPARE(label.tail(), old.mid(version1BlockSize));
        QCOMPARE(label.elementCount(), 2);
        const MLS215LabelElement* slot13 = label.elements().at(0);
        QCOMPARE(slot13->kind, int(MLS215Label::letv1_Count));
        QCOMPARE(slot13->firstCoordinate, 0x0a);
        QCOMPARE(slot13->rotation, int(MBaseLabel::RotateAngle270));
        // Slot 14 keeps its two old bytes; the rest is padding, not the old bitmap.
        const MLS215LabelElement* slot14 = label.elements().at(1);
        QCOMPARE(slot14->kind, int(MLS215Label::letv1_PartsCount));
        QCOMPARE(slot14->raw.toHex(), QByteArray("013400000000000000000000000000"));
        // Bytes 1 and 2 are 0x34 and a padding zero, so the value is 0x34. In elementResetAndCopy
        // byte 2 is missing instead, and the value is 0.
        QCOMPARE(slot14->firstCoordinate, 0x34);

        // The converted file reads as version 2 and is left alone.
        QVERIFY(QFile::remove(backup));
        MLS215Label again;
        QVERIFY(again.load(QFileInfo(path)));
        QCOMPARE(again.formatVersion(), QStringLiteral("2"));
        QCOMPARE(again.bytes(), expected);
        QVERIFY(!QFile::exists(backup));
        QCOMPARE(readFile(path), expected);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // A conversion that cannot be written completes nothing: the original stays as it was
    // and the load fails.
    void version1ConversionFailure_data()
    {
        QTest::addColumn<QString>("obstacle");

        QTest::newRow("read-only folder") << "folder";
        QTest::newRow("read-only file") << "file";
        QTest::newRow("backup name taken by a folder") << "backup";
    }
    void version1ConversionFailure()
    {
        QFETCH(QString, obstacle);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("label.lbl");
        // 700 bytes stay within the limits before and after conversion (965), so only the obstacle
        // can make the load fail.
        const QByteArray old = templateData(QByteArray(), 700, "039001c800");
        QVERIFY(writeFile(path, old));
        // Whatever is not the obstacle is open to anyone.
        QVERIFY(setAccess(path, obstacle != "file"));
        QVERIFY(setAccess(dir.path(), obstacle != "folder"));
        if (obstacle == "backup")
            QVERIFY(QDir(dir.path()).mkpath("label.lbl.$$$/kept"));
        // Lists every entry, folders included, to show the failed load adds or removes none.
        const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        MLS215Label label;
        bool loaded = true;
        {
            // Rights are dropped only around the load; setup and checks keep full rights.
            Unprivileged unprivileged;
            if (!unprivileged.ok())
                QSKIP("cannot leave root here");
            loaded = label.load(QFileInfo(path));
        }
        // Restored before any check can return early, so QTemporaryDir can still delete the
        // folder.
        QVERIFY(setAccess(dir.path(), true));
        QVERIFY(!loaded);
        QVERIFY(!label.valid());
        // The failed load still reports the version it found.
        QCOMPARE(label.formatVersion(), QStringLiteral("1"));
        QCOMPARE(readFile(path), old);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    }

    // Bytes of a version-1 template must not reach the file an earlier load came from.
    void dataAfterFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("label.lbl");
        const QByteArray v2 = templateData(v2Mark(), 600, "039001c800");
        QVERIFY(writeFile(path, v2));

        MLS215Label label;
        QVERIFY(label.load(QFileInfo(path)));
        // Unmarked data is version 1, which loadFromData refuses.
        QVERIFY(!label.loadFromData(templateData(QByteArray(), 600)));
        QVERIFY(!label.valid());
        // The refused load forgets the path of the earlier file.
        QVERIFY(label.path().isEmpty());
        QCOMPARE(readFile(path), v2);
        // No backup exists, so converting the version-1 bytes did not touch the disk.
        QVERIFY(!QFile::exists(path + ".$$$"));
    }

    void loadMissing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        MLS215Label label;
        // A valid template first, so the failing loads below show they clear it.
        QVERIFY(label.loadFromData(templateData(v2Mark(), 536)));
        QVERIFY(!label.load(QFileInfo(dir.filePath("missing.lbl"))));
        QVERIFY(!label.valid());
        QCOMPARE(label.elementCount(), 0);
        // A folder path is refused like a missing file.
        QVERIFY(!label.load(QFileInfo(dir.path())));
        QVERIFY(!label.valid());
    }

    void fillValues_data()
    {
        QTest::addColumn<MLabelData>("item");
        QTest::addColumn<QString>("dateFormat");
        QTest::addColumn<QString>("timeFormat");
        QTest::addColumn<Texts>("expected");

        MLabelData sausage;
        sausage.name = QStringLiteral("Колбаса «Докторская», 1 кг");
        sausage.price = 123.5;
        sausage.number = 42;
        sausage.addCode = 1234567;
        sausage.messages = QStringList {"first", "second", "third"};
        sausage.producedDate = QDateTime(QDate(2025, 3, 1), QTime(6, 30));
        sausage.shelfLife = 5;
        sausage.icePercent = 2.5;
        // Price has two decimals, and the number and add code are padded to 8 and 10 digits. The
        // first message stands alone, and the rest are joined by newlines under the other key.
        const Texts sausageTexts {
            {MLS215Label::letv_Name, QStringLiteral("Колбаса «Докторская», 1 кг")},
            {MLS215Label::letv_Price, "123.50"},
            {MLS215Label::letv_Number, "00000042"},
            {MLS215Label::letv_AddCode, "0001234567"},
            {MLS215Label::letv_Message2, "first"},
            {MLS215Label::letv_Message1, "second\nthird"},
            {MLS215Label::letv_ProductionDate, "01-03-25"},
            {MLS215Label::letv_PackageDate, "07-03-25"},
            {MLS215Label::letv_PackageTime, "14:05"},
            {MLS215Label::letv_ShelfDays, "5 days"},
            {MLS215Label::letv_ValidDate, "12-03-25"},
            {MLS215Label::letv_ValidTime, "14:05"},
            {MLS215Label::letv_IcePercent, "3%"},
        };
        // Five days of shelf life put the valid date five days after the package date, and the
        // valid time equals the package time. 2.5 percent ice rounds to 3.
        QTest::newRow("goods item, 5 days") << sausage << "dd-MM-yy" << "hh:mm" << sausageTexts;

        Texts other = sausageTexts;
        other[MLS215Label::letv_ProductionDate] = "2025-03-01";
        other[MLS215Label::letv_PackageDate] = "2025-03-07";
        other[MLS215Label::letv_PackageTime] = "14:05:09";
        other[MLS215Label::letv_ValidDate] = "2025-03-12";
        other[MLS215Label::letv_ValidTime] = "14:05:09";
        // Only the date and time texts follow the formats; hh and HH both give 14 here.
        QTest::newRow("other formats") << sausage << "yyyy-MM-dd" << "HH:mm:ss" << other;

        MLabelData hours = sausage;
        // A negative shelf life counts hours: -12 gives "12 hours" and moves 14:05 to 02:05 on the
        // next day.
        hours.shelfLife = -12;
        Texts hoursTexts = sausageTexts;
        hoursTexts[MLS215Label::letv_ShelfDays] = "12 hours";
        hoursTexts[MLS215Label::letv_ValidDate] = "08-03-25";
        hoursTexts[MLS215Label::letv_ValidTime] = "02:05";
        QTest::newRow("12 hours") << hours << "dd-MM-yy" << "hh:mm" << hoursTexts;

        MLabelData longest = sausage;
        // INT_MIN has no positive int; the expected 2147483648 hours shows the value is negated in
        // a wider type.
        longest.shelfLife = std::numeric_limits<int>::min();
        // A null production date yields an empty text, not a missing key.
        longest.producedDate = QDateTime();
        // Numbers longer than their padding are kept whole: 9 and 11 digits.
        longest.number = 123456789;
        longest.addCode = 12345678901LL;
        Texts longestTexts = sausageTexts;
        longestTexts[MLS215Label::letv_ShelfDays] = "2147483648 hours";
        // Far beyond any calendar the scale knows, but no overflow on the way.
        const QDateTime farAhead = fixedClock().addSecs(2147483648LL * 3600);
        // 2^31 hours is about 245000 years. Landing that far ahead shows the addition of seconds
        // did not wrap.
        QVERIFY(farAhead.date().year() > 240000);
        // The expected texts come from Qt formatting the same moment, so only the arithmetic is
        // under test.
        longestTexts[MLS215Label::letv_ValidDate] = farAhead.toString("dd-MM-yy");
        longestTexts[MLS215Label::letv_ValidTime] = farAhead.toString("hh:mm");
        longestTexts[MLS215Label::letv_ProductionDate] = "";
        longestTexts[MLS215Label::letv_Number] = "123456789";
        longestTexts[MLS215Label::letv_AddCode] = "12345678901";
        QTest::newRow("most hours, no production date, long numbers") << longest << "dd-MM-yy" << "hh:mm"
                                                                       << longestTexts;

        MLabelData plain;
        plain.name = "Bread";
        // Zero shelf life leaves ShelfDays, ValidDate and ValidTime out entirely.
        plain.shelfLife = 0;
        plain.messages = QStringList {"only line"};
        // The largest double below 0.5. Adding 0.5 and flooring would give 1 here, because the sum
        // rounds to exactly 1.0 in double, yet 0% is expected.
        plain.icePercent = 0.49999999999999994;
        // Defaults: price 0.00, and number and add code all zeros at their padded widths. With one
        // message, Message1 is absent.
        const Texts plainTexts {
            {MLS215Label::letv_Name, "Bread"},
            {MLS215Label::letv_Price, "0.00"},
            {MLS215Label::letv_Number, "00000000"},
            {MLS215Label::letv_AddCode, "0000000000"},
            {MLS215Label::letv_Message2, "only line"},
            {MLS215Label::letv_ProductionDate, ""},
            {MLS215Label::letv_PackageDate, "07-03-25"},
            {MLS215Label::letv_PackageTime, "14:05"},
            {MLS215Label::letv_IcePercent, "0%"},
        };
        QTest::newRow("no shelf life, one message") << plain << "dd-MM-yy" << "hh:mm" << plainTexts;

        MLabelData negativeIce = plain;
        negativeIce.messages.clear();
        negativeIce.icePercent = -2.5;
        Texts negativeIceTexts = plainTexts;
        negativeIceTexts.remove(MLS215Label::letv_Message2);
        // Halves go toward plus infinity: 2.5 gives 3, but -2.5 gives -2.
        negativeIceTexts[MLS215Label::letv_IcePercent] = "-2%";
        QTest::newRow("no messages, negative half goes up") << negativeIce << "dd-MM-yy" << "hh:mm"
                                                            << negativeIceTexts;
    }
    void fillValues()
    {
        QFETCH(MLabelData, item);
        QFETCH(QString, dateFormat);
        QFETCH(QString, timeFormat);
        QFETCH(Texts, expected);

        // The package date and time texts match fixedClock, so the label is expected to take its
        // time from this override while it lives.
        const MDriverClockOverride clock(MDriverClock {&fixedClock});
        MLS215Label label;
        // A new template carries the formats of the first rows.
        QCOMPARE(label.dateFormat(), QStringLiteral("dd-MM-yy"));
        QCOMPARE(label.timeFormat(), QStringLiteral("hh:mm"));
        // The setters replace the defaults before fillValues uses them.
        label.setDateFormat(dateFormat);
        label.setTimeFormat(timeFormat);
        // fillValues also succeeds on a template that was never loaded.
        QVERIFY(label.fillValues(item));
        // The map must match key for key. A value that is not set is missing, not stored as an
        // empty text.
        QCOMPARE(label.texts(), expected);
    }

    // Texts a later item does not set stay from the earlier one, until the next load.
    void fillValuesKeepsEarlierTexts()
    {
        const MDriverClockOverride clock(MDriverClock {&fixedClock});
        MLabelData first;
        first.shelfLife = 3;
        first.messages = QStringList {"a", "b"};
        MLabelData second;
        second.shelfLife = 0;
        second.name = "second";

        MLS215Label label;
        QVERIFY(label.fillValues(first));
        // second has zero shelf life and no messages, so ShelfDays, ValidDate and Message1 keep
        // the texts of first, with the valid date three days after the fixed day.
        QVERIFY(label.fillValues(second));
        QCOMPARE(label.texts().value(MLS215Label::letv_Name), QStringLiteral("second"));
        QCOMPARE(label.texts().value(MLS215Label::letv_ShelfDays), QStringLiteral("3 days"));
        QCOMPARE(label.texts().value(MLS215Label::letv_ValidDate), QStringLiteral("10-03-25"));
        QCOMPARE(label.texts().value(MLS215Label::letv_Message1), QStringLiteral("b"));
        // A new load clears every text.
        QVERIFY(label.loadFromData(templateData(v2Mark(), 536)));
        QVERIFY(label.texts().isEmpty());
    }

    void setType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("labelType");

        // The template's own type is 5.
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("3") << 3 << 3;
        QTest::newRow("7") << 7 << 7;
        QTest::newRow("8 is 0") << 8 << 0;
        // Values outside 0 to 8 leave the type at 5; 8 becomes 0 by the same rule as the header
        // byte.
        QTest::newRow("9 ignored") << 9 << 5;
        QTest::newRow("-1 ignored") << -1 << 5;
        QTest::newRow("256 ignored") << 256 << 5;
    }
    void setType()
    {
        QFETCH(int, type);
        QFETCH(int, labelType);

        MLS215Label label;
        // -1 before any load.
        QCOMPARE(label.labelType(), -1);
        QVERIFY(label.loadFromData(templateData(v2Mark(), 536, "05")));
        label.setType(type);
        QCOMPARE(label.labelType(), labelType);
        // The type is the template's property, not its bytes.
        QCOMPARE(label.bytes().at(2), '\x05');
    }

    void saveToFile_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<bool>("saved");

        QTest::newRow("new file") << "" << true;
        QTest::newRow("over an existing file") << "existing" << true;
        QTest::newRow("template not valid") << "invalid" << false;
        QTest::newRow("read-only folder") << "folder" << false;
        QTest::newRow("read-only file") << "file" << false;
    }
    void saveToFile()
    {
        QFETCH(QString, obstacle);
        QFETCH(bool, saved);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("saved.lbl");
        const QByteArray data = templateData(v3Mark(), 900, "039001c800");
        const QByteArray earlier = "earlier contents";
        // The folder row also has an existing, writable file. Its refusal shows that a read-only
        // folder blocks the save even then.
        const bool existing = obstacle == "existing" || obstacle == "file" || obstacle == "folder";
        if (existing)
            QVERIFY(writeFile(path, earlier));
        if (existing)
            QVERIFY(setAccess(path, obstacle != "file"));
        QVERIFY(setAccess(dir.path(), obstacle != "folder"));

        MLS215Label label;
        // 535 bytes is one under the lower limit, so the template is invalid and saving it must
        // fail.
        QCOMPARE(label.loadFromData(obstacle == "invalid" ? data.left(535) : data), obstacle != "invalid");
        bool result = false;
        {
            Unprivileged unprivileged;
            if (!unprivileged.ok())
                QSKIP("cannot leave root here");
            result = label.saveToFile(QFileInfo(path));
        }
        // Restored before the checks, so a failing check still lets QTemporaryDir delete the
        // folder.
        QVERIFY(setAccess(dir.path(), true));
        QCOMPARE(result, saved);
        // A saved file holds exactly the loaded bytes. A refused save keeps the earlier contents
        // or creates nothing.
        if (saved)
            QCOMPARE(readFile(path), data);
        else if (existing)
            QCOMPARE(readFile(path), earlier);
        else
            QVERIFY(!QFile::exists(path));
        // One file when there was or now is one; no temporary or backup file is left.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), existing || saved ? 1 : 0);
    }

    // Whatever is cut short is refused and leaves nothing of an earlier template behind.
    void truncatedData_data()
    {
        QTest::addColumn<QByteArray>("data");

        QTest::newRow("one byte") << QByteArray("A");
        QTest::newRow("mark only") << QByteArray("AL");
        // Three bytes: BL and one of the two bytes of its value.
        QTest::newRow("BL and half its value") << QByteArray("BL\x01");
        QTest::newRow("AL, part of the block") << templateData(v2Mark(), 100, "039001c800");
        // Mark and full block but no bitmap: 482 and 484 bytes, both below 536.
        QTest::newRow("AL, block without bitmap") << templateData(v2Mark(), 482, "039001c800");
        QTest::newRow("BL, block without bitmap") << templateData(v3Mark(), 484, "039001c800");
        QTest::newRow("AL, one byte short") << templateData(v2Mark(), 535, "039001c800");
        // The version-1 block needs 217 bytes; one is missing.
        QTest::newRow("version 1, 216 bytes") << templateData(QByteArray(), 216, "039001c800").left(216);
    }
    void truncatedData()
    {
        QFETCH(QByteArray, data);

        MLS215Label label;
        // Type 4, zero sizes and slot 0 marked present: one element before the refusal.
        QVERIFY(label.loadFromData(templateData(v2Mark(), 600, "04" "0000" "0000" "01")));
        QCOMPARE(label.elementCount(), 1);
        QVERIFY(!label.loadFromData(data));
        QVERIFY(!label.valid());
        QCOMPARE(label.elementCount(), 0);
        QCOMPARE(label.blockOffset(), 0);
        QVERIFY(label.tail().isEmpty());
        // The refused bytes stay in bytes(), but nothing parsed from the earlier template remains.
        QCOMPARE(label.bytes(), data);
        // A refused template cannot be saved, so the file is not created.
        QVERIFY(!label.saveToFile(QFileInfo(QDir::temp().filePath("never-written.lbl"))));
    }

    // clear() forgets what the parse found but not what the base class holds.
    void clearKeepsBaseMembers()
    {
        MLS215Label label;
        const QByteArray data = templateData(v2Mark(), 600, "039001c800" "01");
        QVERIFY(label.loadFromData(data));
        // clear() drops elements, offset, tail and texts, but validity, bytes, sizes and version
        // stay.
        label.clear();
        QCOMPARE(label.elementCount(), 0);
        QCOMPARE(label.blockOffset(), 0);
        QVERIFY(label.tail().isEmpty());
        QVERIFY(label.texts().isEmpty());
        QVERIFY(label.valid());
        QCOMPARE(label.bytes(), data);
        QCOMPARE(label.width(), 50);
        QCOMPARE(label.formatVersion(), QStringLiteral("2"));
    }
};

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestLSLabel)
#include "tst_lslabel.moc"
