// The goods-to-group link file in both of its forms, written by each test into a
// temporary folder and read through the settings as the goods upload reads it.

#include "foundation/importwork.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs at exit after the instance, which was made later, has been destroyed.
void checkInstanceGoneAtExit()
{
    // Runs from std::atexit after QtTest has finished its report, so a failure can only show as
    // the exit status. _exit(3) makes the run fail without running the later exit handlers or
    // flushing stdio, which is why stderr is flushed by hand first.
    if (MImportWork::instance() != nullptr) {
        std::fputs("FAIL: MImportWork::instance() is not null after its destruction\n", stderr);
        std::fflush(stderr);
        _exit(3);
    }
}

// "plu=owner|name|picture|second picture", one per entry in PLU order.
QStringList describe(const QMap<int, MGroupLink>& aGroups)
{
    // QMap walks its keys in ascending order, so the lines come out sorted by PLU whatever order
    // load filled the map in. The three strings go through a single multi-argument arg call, so a
    // "%4" inside a name is not replaced again. Example: key 7, owner 2, name "Milk", picture
    // "milk.png", no second picture gives "7=2|Milk|milk.png|".
    QStringList lines;
    for (auto it = aGroups.cbegin(); it != aGroups.cend(); ++it) {
        lines << QStringLiteral("%1=%2|%3|%4|%5")
                     .arg(it.key())
                     .arg(it.value().owner)
                     .arg(it.value().name, it.value().picture, it.value().secondPicture);
    }
    return lines;
}

// Expected lines for every PLU from aFirst to aLast inclusive, all with the same tail. For
// example, rangeOf(100, 105, "3|Bakery|bread.png|") gives six lines, "100=3|Bakery|bread.png|" up
// to "105=3|Bakery|bread.png|". It gives no lines when aFirst is greater than aLast.
QStringList rangeOf(int aFirst, int aLast, const QString& aRest)
{
    QStringList lines;
    for (int plu = aFirst; plu <= aLast; ++plu)
        lines << QStringLiteral("%1=%2").arg(plu).arg(aRest);
    return lines;
}

// WriteOnly truncates a file that is already there, so a row can reuse a name. The result is true
// only when every byte was written. Empty content still gives true and leaves an empty file, which
// the "empty file" rows depend on.
bool writeFile(const QString& aPath, const QByteArray& aContent)
{
    QFile file(aPath);
    return file.open(QIODevice::WriteOnly) && file.write(aContent) == aContent.size();
}

// Sets the two global settings that load and loadIfChanged read. init calls it with an empty path
// and the switch off, so a row that does not call it starts disabled.
void useLinkFile(const QString& aPath, bool aEnabled = true)
{
    driverSettings.enableLinkGoodsAndGroupsFile = aEnabled;
    driverSettings.linkGoodsAndGroupsFile = aPath;
}

// One entry of a link file, written in either form.
struct LinkEntry
{
    // The key text as written: the first field of a text line or the member name in JSON, for
    // example "1-5".
    QByteArray key;
    // Written as the second text field and as OwnerGroup in JSON. 0 marks an entry that takes no
    // numbers.
    int owner;
};

// Entries in ascending key order, so that the JSON form reads them in the same order as
// the text form.
QByteArray linkFile(const QVector<LinkEntry>& aEntries, bool aJson)
{
    // In JSON, content is just "{" until the first member is added, so a size above 1 means a
    // member is already there and a separator is needed. Example: {"1-5",1},{"7",2} gives
    // "{\"1-5\": {\"OwnerGroup\": 1},\n\"7\": {\"OwnerGroup\": 2}}" in JSON and "1-5;1;G\n7;2;G\n"
    // as text.
    QByteArray content = aJson ? "{" : "";
    for (const LinkEntry& entry : aEntries) {
        if (aJson) {
            if (content.size() > 1)
                content += ",\n";
            content += '"' + entry.key + "\": {\"OwnerGroup\": " + QByteArray::number(entry.owner) + '}';
        } else {
            content += entry.key + ';' + QByteArray::number(entry.owner) + ";G\n";
        }
    }
    return aJson ? content + '}' : content;
}

QStringList linkFileLogLines()
{
    // Reads the whole component log each time. Callers count the matching lines before a load and
    // take mid(count) afterwards, so only the lines that load added are seen. An unreadable log
    // counts as no lines.
    QFile file(componentLogPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList found;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.contains(QLatin1String("Link file")))
            found << line;
    }
    return found;
}

// Writes aBytes of filler: blanks for JSON, otherwise comment lines of at most a KiB each,
// so that no line reaches the line cap, the last one ending in a line feed.
bool writeFiller(QFile& aFile, qint64 aBytes, bool aJson)
{
    // A full text chunk is one 1024-byte comment line: '#', then filler, then '\n'. A full JSON
    // chunk is 1024 blanks, which the JSON parser skips as whitespace.
    QByteArray lines(1024, aJson ? ' ' : 'x');
    if (!aJson) {
        lines[0] = '#';
        lines[1023] = '\n';
    }
    // Each pass writes one chunk. Once the last chunk has been cut down to the bytes left,
    // subtracting its size brings left to 0 and ends the loop. A zero or negative aBytes writes
    // nothing and returns true.
    for (qint64 left = aBytes; left > 0; left -= lines.size()) {
        if (left < lines.size()) {
            // right keeps the tail of the chunk, so a short text chunk still ends in '\n'.
            // Example: 2050 bytes gives two full chunks, then "x\n", whose first byte is set to
            // '#' to make "#\n".
            lines = lines.right(int(left));
            // With a single byte left, that byte is the line feed, so it stays a bare empty line
            // and is not turned into '#'.
            if (!aJson && left > 1)
                lines[0] = '#';
        }
        if (aFile.write(lines) != lines.size())
            return false;
    }
    return true;
}

// Entries named "1-<last>" for every last from aFirstLast to aLastLast, in ascending order
// as both forms read them; each names all the numbers from 1.
QVector<LinkEntry> rangesFromOne(int aFirstLast, int aLastLast)
{
    // For example, rangesFromOne(995000, 999999) gives 5000 entries, "1-995000" up to "1-999999",
    // each with owner 1.
    QVector<LinkEntry> entries;
    for (int last = aFirstLast; last <= aLastLast; ++last)
        entries.append({"1-" + QByteArray::number(last), 1});
    return entries;
}

} // namespace

// QtTest can only use a type as a data column if Qt knows it as a metatype. This declaration lets
// QVector<LinkEntry> serve as the "entries" column in fileCap_data.
Q_DECLARE_METATYPE(LinkEntry)

class TestImportWork : public QObject
{
    Q_OBJECT
private slots:
    // Runs once, before any test function.
    void initTestCase();
    // Runs before every test function and before every data row, so each row starts from an empty
    // map and a disabled link file.
    void init();

    void instanceIsProcessWide();
    void parseRange_data();
    void parseRange();
    void addGroupsFirstEntryWins();
    void loadFile_data();
    void loadFile();
    void loadRefused_data();
    void loadRefused();
    void failedLoadAfterOpeningLeavesNoOldEntries();
    void fileCap_data();
    void fileCap();
    void byteBounds_data();
    void byteBounds();
    void logLinesKeepThePath_data();
    void logLinesKeepThePath();
    void loadIfChanged_data();
    void loadIfChanged();
    void resolveFileNameCase_data();
    void resolveFileNameCase();
    void loadFindsFileByCase_data();
    void loadFindsFileByCase();
    void readLines();

private:
    // A folder kept for the whole run, used by readLines. Other tests make their own per-row
    // QTemporaryDir so that files left by one row never reach the next.
    QTemporaryDir mDir;
};

void TestImportWork::initTestCase()
{
    // std::atexit returns 0 once the handler has been registered.
    QVERIFY(mDir.isValid());
    // Registered before the instance exists, so it runs after the instance is gone.
    QCOMPARE(std::atexit(checkInstanceGoneAtExit), 0);
}

void TestImportWork::init()
{
    // Switching the link file off first means clearing the map cannot be followed by some other
    // test's file being read back in.
    useLinkFile(QString(), false);
    // The pointer is checked before use, so init still works if the instance does not exist.
    if (MImportWork* work = MImportWork::instance())
        work->groups.clear();
}

void TestImportWork::instanceIsProcessWide()
{
    // Two calls must return the same pointer. The default codec must be UTF-8.
    MImportWork* work = MImportWork::instance();
    QVERIFY(work);
    QCOMPARE(MImportWork::instance(), work);
    QVERIFY(work->defaultCodec);
    QCOMPARE(work->defaultCodec->name(), QByteArray("UTF-8"));
    // A className of "MImportWork" shows that the class carries its own meta-object, not only one
    // inherited from QObject.
    QCOMPARE(QByteArray(work->metaObject()->className()), QByteArray("MImportWork"));
}

void TestImportWork::parseRange_data()
{
    // A count of 0 means the key is refused. first and last are then not checked.
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("count");

    QTest::newRow("single") << "7" << 7 << 7 << 1;
    // Blanks around a single number are accepted, yet any blank before or after a range refuses it
    // (see the "range trailing blank" and "range leading blank" rows).
    QTest::newRow("single with blanks") << "  7\t" << 7 << 7 << 1;
    QTest::newRow("single with plus") << "+7" << 7 << 7 << 1;
    QTest::newRow("largest int") << "2147483647" << 2147483647 << 2147483647 << 1;
    // 2147483648 is one past the qint32 maximum, so the single key is refused instead of wrapping.
    QTest::newRow("one above int") << "2147483648" << 0 << 0 << 0;
    QTest::newRow("zero") << "0" << 0 << 0 << 0;
    QTest::newRow("negative") << "-5" << 0 << 0 << 0;
    QTest::newRow("empty") << "" << 0 << 0 << 0;
    QTest::newRow("word") << "abc" << 0 << 0 << 0;
    QTest::newRow("decimal") << "7.5" << 0 << 0 << 0;
    QTest::newRow("range dash") << "100-105" << 100 << 105 << 6;
    QTest::newRow("range colon") << "100:102" << 100 << 102 << 3;
    QTest::newRow("range with blanks") << "100 -\t102" << 100 << 102 << 3;
    // Leading zeros are accepted within the ten digits. "range eleven digits" shows that eleven
    // digits are refused.
    QTest::newRow("range leading zeros") << "0000000010-0000000012" << 10 << 12 << 3;
    QTest::newRow("range of one") << "5-5" << 5 << 5 << 1;
    QTest::newRow("range reversed") << "20-10" << 0 << 0 << 0;
    QTest::newRow("range from zero") << "0-5" << 0 << 0 << 0;
    QTest::newRow("range trailing blank") << "100-105 " << 0 << 0 << 0;
    QTest::newRow("range leading blank") << " 100-105" << 0 << 0 << 0;
    QTest::newRow("range trailing line feed") << "1-5\n" << 0 << 0 << 0;
    QTest::newRow("range of three") << "1-2-3" << 0 << 0 << 0;
    QTest::newRow("range eleven digits") << "12345678901-12345678902" << 0 << 0 << 0;
    QTest::newRow("range above int") << "2147483647-2147483648" << 0 << 0 << 0;

    // Ranges are capped: at most a million numbers, all below the PLU limit.
    QTest::newRow("range of a million") << "1-1000000" << 1 << 1000000 << 1000000;
    // 1-1000001 names one number over the million cap and is refused whole; no part of it is kept.
    QTest::newRow("range one over a million") << "1-1000001" << 0 << 0 << 0;
    QTest::newRow("range up to the PLU limit") << "999000000-999999999" << 999000000 << 999999999 << 1000000;
    // The PLU limit only stops ranges. 999999990-1000000000 reaches 1000000000 and is refused,
    // while the single key 1500000000 in the last row is accepted.
    QTest::newRow("range reaching the PLU limit") << "999999990-1000000000" << 0 << 0 << 0;
    QTest::newRow("range of all ints") << "1-2147483647" << 0 << 0 << 0;
    QTest::newRow("single above the PLU limit") << "1500000000" << 1500000000 << 1500000000 << 1;
}

void TestImportWork::parseRange()
{
    QFETCH(QString, key);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, count);

    // Returns every number the key names, in ascending order. It is empty for a refused key.
    const QVector<qint32> numbers = MImportWork::parseRange(key);
    QCOMPARE(numbers.size(), count);
    if (count == 0)
        return;
    QCOMPARE(numbers.first(), first);
    QCOMPARE(numbers.last(), last);
    // With first, last and count already checked, requiring each number to be one more than the
    // one before fixes the whole vector.
    for (int i = 1; i < numbers.size(); ++i) {
        if (numbers.at(i) != numbers.at(i - 1) + 1)
            QFAIL(qPrintable(QStringLiteral("gap at index %1").arg(i)));
    }
}

void TestImportWork::addGroupsFirstEntryWins()
{
    // PLU 3 is named in both calls, and the first call keeps it (owner 5, "A"), while PLU 4 from
    // the second call is still added. The calls with owner 0 and owner -1 add nothing, so PLUs 5
    // and 6 are missing from the expected list.
    MImportWork* work = MImportWork::instance();
    work->addGroups({1, 2, 3}, 5, QStringLiteral("A"), QStringLiteral("a.png"), QString());
    work->addGroups({3, 4}, 6, QStringLiteral("B"), QString(), QStringLiteral("b2.png"));
    work->addGroups({5}, 0, QStringLiteral("zero"), QString(), QString());
    work->addGroups({6}, -1, QStringLiteral("negative"), QString(), QString());
    QCOMPARE(describe(work->groups), QStringList({"1=5|A|a.png|", "2=5|A|a.png|", "3=5|A|a.png|",
                                                  "4=6|B||b2.png"}));
}

void TestImportWork::loadFile_data()
{
    // The form depends on the suffix alone. ".json" in any letter case means JSON; any other
    // suffix, or none, means text, which is why JSON inside "links.txt" yields no entries.
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QStringList>("expected");

    // Text form.
    QTest::newRow("text range")
        << "links.txt" << QByteArray("100-105;3;Bakery;bread.png\n") << true
        << rangeOf(100, 105, "3|Bakery|bread.png|");
    // 102 is already taken by the range on the line before it, so only 106 comes from the "Other"
    // lines.
    QTest::newRow("text overlap, first line wins")
        << "links.txt" << QByteArray("100-105;3;Bakery;bread.png\n102;4;Other;o.png;o2.png\n106;4;Other\n") << true
        << rangeOf(100, 105, "3|Bakery|bread.png|") + QStringList{"106=4|Other||"};
    // The BOM, CRLF endings, blank lines and comment lines, even an indented one, give no entries.
    // Only the Milk line counts.
    QTest::newRow("text comments, blank lines, CRLF, BOM")
        << "links.txt"
        << QByteArray("\xEF\xBB\xBF# 1;1;commented\r\n\r\n   \r\n  #2;1;indented comment\r\n"
                      "7;2;Milk;milk.png;milk2.png\r\n")
        << true << QStringList{"7=2|Milk|milk.png|milk2.png"};
    QTest::newRow("text first line after BOM")
        << "links.txt" << QByteArray("\xEF\xBB\xBF" "8;1;Хлеб;хлеб.png\n") << true
        << QStringList{QStringLiteral("8=1|Хлеб|хлеб.png|")};
    // The key " 7 " and the owner " 2 " are accepted. The name keeps its leading blank, and its
    // trailing blank is gone in the expected " Milk".
    QTest::newRow("text blanks belong to fields")
        << "links.txt" << QByteArray("  7 ; 2 ; Milk \n") << true << QStringList{"7=2| Milk||"};
    // "10-12 " is a range with a blank before the separator, so the whole line is dropped. The
    // next line is unaffected.
    QTest::newRow("text range key with blank before separator")
        << "links.txt" << QByteArray("10-12 ;1;A\n13;1;B\n") << true << QStringList{"13=1|B||"};
    QTest::newRow("text owner 0, negative or not a number")
        << "links.txt" << QByteArray("1;0;A\n2;x;B\n3;-4;C\n4;;D\n5;99999999999;E\n6;1;F\n") << true
        << QStringList{"6=1|F||"};
    // "5" and "6;" lack an owner and are skipped. "7;1" has a key and an owner and is enough for
    // an entry with empty name and pictures.
    QTest::newRow("text fewer than two fields")
        << "links.txt" << QByteArray("5\n6;\n7;1\n") << true << QStringList{"7=1|||"};
    QTest::newRow("text fields after the fifth ignored")
        << "links.txt" << QByteArray("8;1;N;p1.png;p2.png;extra;more\n") << true
        << QStringList{"8=1|N|p1.png|p2.png"};
    QTest::newRow("text quoted name holding the separator")
        << "links.txt" << QByteArray("9;1;\"Fish; smoked\";f.png\n") << true
        << QStringList{"9=1|Fish; smoked|f.png|"};
    QTest::newRow("text bad keys")
        << "links.txt" << QByteArray("0;1;Z\n20-10;1;Z\nabc;1;Z\n1-2-3;1;Z\n-3;1;Z\n11;1;Ok\n") << true
        << QStringList{"11=1|Ok||"};
    // Each of the three ranges breaks the million cap or the PLU limit and is dropped. The entry
    // for 5 after them is still read.
    QTest::newRow("text range cap")
        << "links.txt"
        << QByteArray("1-1000001;1;Big\n999999990-1000000005;1;High\n1-2000000000;1;Huge\n5;2;Small\n")
        << true << QStringList{"5=2|Small||"};
    QTest::newRow("text only comments") << "links.txt" << QByteArray("# nothing\n") << true << QStringList();
    // Neither an empty file nor one with only line feeds counts as loaded, while a file that holds
    // only a comment does.
    QTest::newRow("text empty file") << "links.txt" << QByteArray() << false << QStringList();
    QTest::newRow("text only line feeds") << "links.txt" << QByteArray("\n\n\n") << false << QStringList();
    QTest::newRow("text other suffix")
        << "links.csv" << QByteArray("3:4;2;Colon range\n") << true << rangeOf(3, 4, "2|Colon range||");
    QTest::newRow("text without suffix") << "links" << QByteArray("3;2;N\n") << true << QStringList{"3=2|N||"};

    // JSON form.
    QTest::newRow("json members in name order")
        << "links.json"
        << QByteArray(R"({"9": {"OwnerGroup": 1, "GroupName": "Nine"},
                          "5-10": {"OwnerGroup": 2, "GroupName": "Five", "GroupPicture": "f.png",
                                   "GroupSecondPicture": "f2.png"}})")
        << true << rangeOf(5, 10, "2|Five|f.png|f2.png");
    QTest::newRow("json owner forms and ignored keys")
        << "links.json"
        << QByteArray(R"({"1": {"OwnerGroup": "3", "GroupName": "Text owner", "LinkFieldName": "x"},
                          "2": {"OwnerGroup": 2.0, "GroupName": "Double owner"},
                          "3": {"GroupName": "No owner"},
                          "4": {"OwnerGroup": 0, "GroupName": "Owner 0"},
                          "5": {"OwnerGroup": -2, "GroupName": "Negative"},
                          "6": {"OwnerGroup": "abc", "GroupName": "Word"},
                          "7": {"OwnerGroup": 4294967299, "GroupName": "Wraps to 3"},
                          "8": {"OwnerGroup": 1.0e999, "GroupName": "Infinite"},
                          "9": 5, "10": "text", "11": [1, 2],
                          "12": {"OwnerGroup": 1, "GroupName": "\u0421\u044b\u0440",
                                 "GroupPicture": "c:\\pics\\cheese.png"}})")
        << true
        << QStringList{"1=3|Text owner||", "2=2|Double owner||",
                       QStringLiteral("12=1|Сыр|c:\\pics\\cheese.png|")};
    // The " 6 " key is accepted as a single number with blanks, while "1-5 " is a range with a
    // trailing blank and is refused.
    QTest::newRow("json bad keys")
        << "links.json"
        << QByteArray(R"({"0": {"OwnerGroup": 1}, "20-10": {"OwnerGroup": 1}, "abc": {"OwnerGroup": 1},
                          "1-1000001": {"OwnerGroup": 1}, "1-5 ": {"OwnerGroup": 1},
                          " 6 ": {"OwnerGroup": 1, "GroupName": "Six"}})")
        << true << QStringList{"6=1|Six||"};
    QTest::newRow("json upper-case suffix, BOM")
        << "links.JSON" << QByteArray("\xEF\xBB\xBF{\"3\": {\"OwnerGroup\": 7}}") << true
        << QStringList{"3=7|||"};
    // A top-level array and a stream that does not parse both make load return false. An empty
    // object counts as loaded.
    QTest::newRow("json not an object") << "links.json" << QByteArray("[{\"OwnerGroup\": 1}]") << false
                                        << QStringList();
    QTest::newRow("json does not parse") << "links.json" << QByteArray("{\"1\": {\"OwnerGroup\": 1}")
                                         << false << QStringList();
    QTest::newRow("json empty object") << "links.json" << QByteArray("{}") << true << QStringList();
    QTest::newRow("json text read as text form")
        << "links.txt" << QByteArray("{\"1\": {\"OwnerGroup\": 1}}\n") << true << QStringList();
}

void TestImportWork::loadFile()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(bool, loaded);
    QFETCH(QStringList, expected);

    // Each row gets its own folder, so the suffix and content of one row never meet another's
    // file.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(fileName);
    QVERIFY(writeFile(path, content));
    useLinkFile(path);

    MImportWork* work = MImportWork::instance();
    QCOMPARE(work->load(), loaded);
    // The whole map is compared, not just its size, so an entry added by mistake also fails the
    // row.
    QCOMPARE(describe(work->groups), expected);
}

void TestImportWork::loadRefused_data()
{
    // "enabled" is the switch setting. A relative settingName is put inside the row's folder,
    // while an empty or absolute one is used as it stands.
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("settingName");

    QTest::newRow("switched off") << false << "links.txt";
    QTest::newRow("no file named") << true << "";
    QTest::newRow("file missing") << true << "missing.txt";
    QTest::newRow("folder, not a file") << true << "folder.txt";
    // A device or a fifo is no link file: one never ends, the other blocks the open.
    QTest::newRow("device") << true << "/dev/zero";
    QTest::newRow("device, other letter case") << true << "/dev/ZERO";
    QTest::newRow("fifo") << true << "fifo.txt";
    QTest::newRow("fifo, other letter case") << true << "FIFO.TXT";
}

void TestImportWork::loadRefused()
{
    QFETCH(bool, enabled);
    QFETCH(QString, settingName);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A valid links.txt is always there, so the "switched off" row proves that the switch alone
    // stops the read.
    QVERIFY(writeFile(dir.filePath("links.txt"), "1;1;New\n"));
    QVERIFY(QDir(dir.path()).mkdir("folder.txt"));
    QCOMPARE(mkfifo(QFile::encodeName(dir.filePath("fifo.txt")).constData(), 0600), 0);
    // Absolute names are kept so the /dev rows point at the real device.
    const QString path = settingName.isEmpty() || QDir::isAbsolutePath(settingName) ? settingName
                                                                                      : dir.filePath(settingName);
    useLinkFile(path, enabled);

    MImportWork* work = MImportWork::instance();
    // After a refused load the entry added beforehand must still be there, and loadIfChanged must
    // keep it too. A file that opens but does not parse behaves differently (see the next test).
    work->addGroups({42}, 9, QStringLiteral("Kept"), QString(), QString());
    QCOMPARE(work->load(), false);
    QCOMPARE(describe(work->groups), QStringList{"42=9|Kept||"});
    QCOMPARE(work->loadIfChanged(), false);
    QCOMPARE(describe(work->groups), QStringList{"42=9|Kept||"});
    // readLines also gives nothing for these paths. The "switched off" and empty-name rows are not
    // checked, because they name no file to read.
    if (enabled && !path.isEmpty())
        QVERIFY(work->readLines(path).isEmpty());
}

void TestImportWork::failedLoadAfterOpeningLeavesNoOldEntries()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("links.json");
    // The file opens but is not valid JSON, so load fails after reading it. The old entry for 42
    // must then be gone, unlike the refused loads in loadRefused.
    QVERIFY(writeFile(path, "not json"));
    useLinkFile(path);

    MImportWork* work = MImportWork::instance();
    work->addGroups({42}, 9, QStringLiteral("Old"), QString(), QString());
    QCOMPARE(work->load(), false);
    QVERIFY(work->groups.isEmpty());
}

void TestImportWork::fileCap_data()
{
    // "size" is the expected map size and "lastPlu" its last key. "skipped" and "firstSkipped" are
    // what the two log lines must name.
    QTest::addColumn<bool>("json");
    QTest::addColumn<QVector<LinkEntry>>("entries");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("lastPlu");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<QString>("firstSkipped");

    // The row sums below only hold for this cap.
    static_assert(MImportWork::maxFileNumbers == 1000000, "the rows below are written for a cap of a million");
    struct Row
    {
        const char* name;
        QVector<LinkEntry> entries;
        int size;
        int lastPlu;
        int skipped;
        const char* firstSkipped;
    };
    // An entry is taken while fewer than a million numbers have been counted before it, and
    // numbers named again are counted again. "just under": 999998, then 999999 after 2000000, so
    // 3000000 is still taken, reaching 1000000. "repeats count": 600000 + 600001 = 1200001, so
    // 700000 is skipped although the map holds only 600001 keys. "over": 999999 + 10 = 1000009
    // crosses the cap, and the three entries after it are skipped.
    const Row rows[] = {
        // One short of the cap before the last entry: it is still taken.
        {"just under", {{"1-999998", 1}, {"2000000", 2}, {"3000000", 3}}, 1000000, 3000000, 0, ""},
        // At the cap: an entry naming numbers is skipped, also one that only repeats numbers
        // already there; one that names none or has no owner is not counted.
        {"at",
         {{"1-1000000", 1}, {"1-5", 2}, {"2000000", 2}, {"3000000-3000009", 3}, {"4000000", 0}, {"abc", 4}},
         1000000, 1000000, 3, "1-5"},
        // Numbers named again count: each costs a look-up.
        {"repeats count", {{"1-600000", 1}, {"1-600001", 2}, {"700000", 3}}, 600001, 600001, 1, "700000"},
        // Thousands of lines over the same numbers stop at the cap instead of expanding a
        // million numbers each.
        {"the same numbers on 5000 lines", rangesFromOne(995000, 999999), 995001, 995001, 4998, "1-995002"},
        // The entry that crosses the cap is taken whole, every later one is skipped.
        {"over",
         {{"1-999999", 1}, {"2000000-2000009", 2}, {"3000000", 3}, {"4000000", 4}, {"5000000-5000002", 5}},
         1000009, 2000009, 3, "3000000"},
    };
    // Every row runs in both forms. The entries are in ascending string order, so JSON's sorting
    // by member name reads them in the same order as the text lines.
    for (const Row& row : rows) {
        for (const bool json : {false, true}) {
            QTest::addRow("%s, %s", row.name, json ? "json" : "text")
                << json << row.entries << row.size << row.lastPlu << row.skipped << QString::fromLatin1(row.firstSkipped);
        }
    }
}

void TestImportWork::fileCap()
{
    QFETCH(bool, json);
    QFETCH(QVector<LinkEntry>, entries);
    QFETCH(int, size);
    QFETCH(int, lastPlu);
    QFETCH(int, skipped);
    QFETCH(QString, firstSkipped);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(json ? QStringLiteral("links.json") : QStringLiteral("links.txt"));
    QVERIFY(writeFile(path, linkFile(entries, json)));
    useLinkFile(path);
    // Counted before the load so that only this load's log lines are looked at.
    const int logLinesBefore = linkFileLogLines().size();

    MImportWork* work = MImportWork::instance();
    QVERIFY(work->load());
    // size, firstKey and lastKey together show which ranges were taken whole.
    QCOMPARE(work->groups.size(), size);
    QCOMPARE(work->groups.firstKey(), 1);
    QCOMPARE(work->groups.lastKey(), lastPlu);

    // However many entries are skipped, the log gets two lines: the first one skipped and
    // the count.
    const QStringList logLines = linkFileLogLines().mid(logLinesBefore);
    if (skipped == 0) {
        QVERIFY2(logLines.isEmpty(), qPrintable(logLines.join(QLatin1Char('\n'))));
        return;
    }
    QCOMPARE(logLines.size(), 2);
    // The first log line names the first skipped key in double quotes, and the second gives the
    // count followed by "entries skipped".
    QVERIFY2(logLines.at(0).contains(QLatin1Char('"') + firstSkipped + QLatin1Char('"')), qPrintable(logLines.at(0)));
    QVERIFY2(logLines.at(1).contains(QStringLiteral(": %1 entries skipped").arg(skipped)), qPrintable(logLines.at(1)));
}

void TestImportWork::byteBounds_data()
{
    // The text bound is maxFileBytes and the JSON bound is maxJsonFileBytes. "logged" lists, in
    // order, the part that must follow the path in each new "Link file" line.
    QTest::addColumn<bool>("json");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("tail");
    // Where the form's byte bound falls within tail; -1: the file is head and tail alone.
    QTest::addColumn<int>("boundInTail");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("logged");   // a part of each "Link file" line logged

    // Filler goes between head and tail, sized as bound - boundInTail - head.size(). Example:
    // boundInTail 6 puts the bound right after "2;1;B\n", the first six bytes of the tail.
    const QByteArray head = "1;1;A\n";
    const QByteArray tail = "2;1;B\n3;1;C\n";
    const QString bytesCut = QStringLiteral(": only its first %1 bytes are read").arg(MImportWork::maxFileBytes);
    QTest::newRow("text ends at the bound") << false << head << tail << tail.size() << true
                                            << QStringList{"1=1|A||", "2=1|B||", "3=1|C||"} << QStringList();
    // The file itself ends at the bound, so the last line is complete even without a line feed and
    // is taken.
    QTest::newRow("text ends at the bound without a line feed")
        << false << head << tail.chopped(1) << tail.size() - 1 << true
        << QStringList{"1=1|A||", "2=1|B||", "3=1|C||"} << QStringList();
    // Bound at 6: "3;1;C\n" lies wholly beyond it, so it is dropped and the cut is logged.
    QTest::newRow("text line past the bound") << false << head << tail << 6 << true
                                              << QStringList{"1=1|A||", "2=1|B||"} << QStringList{bytesCut};
    // Bound at 9: the bound falls inside "3;1;C", and the part before it is not kept as a line.
    QTest::newRow("text line across the bound") << false << head << tail << 9 << true
                                                << QStringList{"1=1|A||", "2=1|B||"} << QStringList{bytesCut};
    // The bound right after a line that has no line feed: the line may go on.
    QTest::newRow("text line cut at its end") << false << head << tail << 11 << true
                                              << QStringList{"1=1|A||", "2=1|B||"} << QStringList{bytesCut};

    // "4;1;" plus maxLineLength - 4 bytes gives a line of exactly maxLineLength characters before
    // the line feed, which is still accepted.
    const QByteArray longName(MImportWork::maxLineLength - 4, 'n');
    QTest::newRow("text line at the line cap")
        << false << "4;1;" + longName + "\n" << QByteArray("5;1;E") << -1 << true
        << QStringList{"4=1|" + QString::fromLatin1(longName) + "||", "5=1|E||"} << QStringList();
    QTest::newRow("text lines over the line cap")
        << false << "4;1;" + longName + "n\n5;1;E\n6;1;" + longName + longName + "\n"
        << "7;1;F\n8;1;" + longName + 'n' << -1 << true << QStringList{"5=1|E||", "7=1|F||"}
        << QStringList{QStringLiteral(": 3 lines longer than %1 characters are skipped.").arg(MImportWork::maxLineLength)};

    // The object lacks its closing brace. Blank filler goes before the "}" tail, which the JSON
    // parser skips as whitespace.
    const QByteArray object = R"({"1": {"OwnerGroup": 1, "GroupName": "A"})";
    QTest::newRow("json at the bound") << true << object << QByteArray("}") << 1 << true
                                       << QStringList{"1=1|A||"} << QStringList();
    // boundInTail 0 makes the file maxJsonFileBytes + 1 bytes long. A JSON file over the bound is
    // refused whole rather than cut, so nothing loads and load returns false.
    QTest::newRow("json over the bound")
        << true << object << QByteArray("}") << 0 << false << QStringList()
        << QStringList{QStringLiteral(" is not read: a JSON link file may hold at most %1 bytes.").arg(MImportWork::maxJsonFileBytes)};
}

void TestImportWork::byteBounds()
{
    QFETCH(bool, json);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, tail);
    QFETCH(int, boundInTail);
    QFETCH(bool, loaded);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, logged);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(json ? QStringLiteral("links.json") : QStringLiteral("links.txt"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(head), qint64(head.size()));
        if (boundInTail >= 0) {
            const qint64 bound = json ? MImportWork::maxJsonFileBytes : MImportWork::maxFileBytes;
            QVERIFY(writeFiller(file, bound - boundInTail - head.size(), json));
        }
        QCOMPARE(file.write(tail), qint64(tail.size()));
    }
    useLinkFile(path);
    const int logLinesBefore = linkFileLogLines().size();

    MImportWork* work = MImportWork::instance();
    QCOMPARE(work->load(), loaded);
    QCOMPARE(describe(work->groups), expected);
    const QStringList logLines = linkFileLogLines().mid(logLinesBefore);
    QCOMPARE(logLines.size(), logged.size());
    // Each log line must hold the path immediately followed by the expected text.
    for (int i = 0; i < logged.size(); ++i)
        QVERIFY2(logLines.at(i).contains(path + logged.at(i)), qPrintable(logLines.at(i)));

    // readLines keeps to the same bounds.
    if (!json) {
        QStringList keys;
        for (const QString& line : work->readLines(path))
            if (!line.startsWith(QLatin1Char('#')))
                keys << line.section(QLatin1Char(';'), 0, 0);
        QStringList expectedKeys;
        for (const QString& entry : qAsConst(expected))
            expectedKeys << entry.section(QLatin1Char('='), 0, 0);
        QCOMPARE(keys, expectedKeys);
    }
}

void TestImportWork::logLinesKeepThePath_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("head");
    // The byte count handed to writeFiller. For the byte-bound rows it is the whole bound, so the
    // file ends up one head's length past it.
    QTest::addColumn<qint64>("filler");   // bytes written after head by writeFiller
    QTest::addColumn<QStringList>("logged");   // whole messages, "<path>" for the file's path

    // Every message below is written out with these numbers, so a change to a bound must be
    // matched here.
    static_assert(MImportWork::maxFileNumbers == 1000000 && MImportWork::maxLineLength == 65536
                      && MImportWork::maxFileBytes == 67108864 && MImportWork::maxJsonFileBytes == 16777216,
                  "the messages below are written out for these bounds");

    // "1-1000000" fills the cap and has no name field. The entries for 2000000 and 3000000 are
    // both skipped, hence "2 entries skipped".
    const QByteArray overCap = "1-1000000;1\n2000000;2\n3000000;3\n";
    const QString overCapLine =
        QStringLiteral("Link file <path>: 2 entries skipped, the file holds more than 1000000 PLU numbers.");
    // This line carries no path. It is logged before the count line, which is why it comes first
    // in both number-cap rows.
    const QString firstSkippedLine = QStringLiteral(
        "Link file: more than 1000000 PLU numbers; entry \"2000000\" and every later one that names numbers are skipped.");
    QTest::newRow("text line over the line cap")
        << QStringLiteral("links%1.txt") << "1;1;" + QByteArray(MImportWork::maxLineLength, 'n') + "\n2;1;B\n"
        << qint64(0) << QStringList{QStringLiteral("Link file <path>: 1 lines longer than 65536 characters are skipped.")};
    QTest::newRow("text over the byte bound")
        << QStringLiteral("links%1.txt") << QByteArray("1;1;A\n") << MImportWork::maxFileBytes
        << QStringList{QStringLiteral("Link file <path>: only its first 67108864 bytes are read, the rest is skipped.")};
    QTest::newRow("text over the number cap")
        << QStringLiteral("links%1.txt") << overCap << qint64(0) << QStringList{firstSkippedLine, overCapLine};
    QTest::newRow("json over the number cap")
        << QStringLiteral("links%1.json")
        << QByteArray(R"({"1-1000000": {"OwnerGroup": 1}, "2000000": {"OwnerGroup": 2}, "3000000": {"OwnerGroup": 3}})")
        << qint64(0) << QStringList{firstSkippedLine, overCapLine};
    QTest::newRow("json over the byte bound")
        << QStringLiteral("links%1.json") << QByteArray("{") << MImportWork::maxJsonFileBytes
        << QStringList{QStringLiteral("Link file <path> is not read: a JSON link file may hold at most 16777216 bytes.")};
}

// A path is outside text: its own "%1" must reach the log as it stands, and the numbers
// after it must land where the message puts them.
void TestImportWork::logLinesKeepThePath()
{
    // The file name itself contains "%1", and so does its folder "a%1b". If the path went through
    // QString::arg, the number after it would end up inside the path.
    QFETCH(QString, fileName);
    QFETCH(QByteArray, head);
    QFETCH(qint64, filler);
    QFETCH(QStringList, logged);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("a%1b")));
    const QString path = dir.filePath(QStringLiteral("a%1b/") + fileName);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(head), qint64(head.size()));
        // The filler is blanks for the JSON name and comment lines otherwise, matching the form
        // that load picks.
        QVERIFY(writeFiller(file, filler, fileName.endsWith(QLatin1String(".json"))));
    }
    useLinkFile(path);
    const int logLinesBefore = linkFileLogLines().size();

    MImportWork::instance()->load();
    QStringList messages;
    for (const QString& line : linkFileLogLines().mid(logLinesBefore))
        messages << line.section(QStringLiteral(": "), 1);   // after the time stamp
    const QString prefix = QStringLiteral("[ERROR] [") + logTag + QStringLiteral("] ");
    QStringList expected;
    for (const QString& message : qAsConst(logged))
        expected << prefix + QString(message).replace(QLatin1String("<path>"), path);
    QCOMPARE(messages, expected);
}

void TestImportWork::loadIfChanged_data()
{
    // readAgain tells whether loadIfChanged must read the file, that is, raise the generation by
    // one. loaded is what it returns.
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("readAgain");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("nothing") << "nothing" << false << true << QStringList{"1=1|A||"};
    // What a file's size and time cannot tell apart is not seen; load reads it.
    QTest::newRow("content of the same size and time") << "content" << false << true << QStringList{"1=1|A||"};
    QTest::newRow("size") << "size" << true << true << QStringList{"1=1|A||", "22=2|BB||"};
    QTest::newRow("modification time") << "time" << true << true << QStringList{"2=2|B||"};
    QTest::newRow("path") << "path" << true << true << QStringList{"3=3|C||"};
    QTest::newRow("failed read, nothing changed") << "failed" << false << false << QStringList();
}

void TestImportWork::loadIfChanged()
{
    QFETCH(QString, change);
    QFETCH(bool, readAgain);
    QFETCH(bool, loaded);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const bool failed = change == QLatin1String("failed");
    // The "failed" row writes invalid JSON, so load and loadIfChanged fail both before and after
    // the change.
    const QString path = dir.filePath(failed ? QStringLiteral("links.json") : QStringLiteral("links.txt"));
    QVERIFY(writeFile(path, failed ? QByteArray("not json") : QByteArray("1;1;A\n")));
    const QDateTime written(QDate(2026, 3, 1), QTime(12, 0));
    // The file is opened because setFileTime works on an open file. Every write is followed by a
    // fixed time, so only the intended difference can be seen.
    const auto setTime = [&path](const QDateTime& aTime) {
        QFile file(path);
        return file.open(QIODevice::ReadWrite) && file.setFileTime(aTime, QFileDevice::FileModificationTime);
    };
    QVERIFY(setTime(written));
    useLinkFile(path);

    MImportWork* work = MImportWork::instance();
    QCOMPARE(work->load(), !failed);
    // Right after a load, loadIfChanged must read nothing: the generation stays the same and the
    // result matches the load.
    const quint64 generation = work->generation();
    QCOMPARE(work->loadIfChanged(), !failed);
    QCOMPARE(work->generation(), generation);

    if (change == QLatin1String("content")) {
        // "2;2;B\n" has the same six bytes as "1;1;A\n", and the time is set back, so
        // loadIfChanged sees no change and the old entry stays.
        QVERIFY(writeFile(path, "2;2;B\n"));
        QVERIFY(setTime(written));
    } else if (change == QLatin1String("size")) {
        QVERIFY(writeFile(path, "1;1;A\n22;2;BB\n"));
        QVERIFY(setTime(written));
    } else if (change == QLatin1String("time")) {
        QVERIFY(writeFile(path, "2;2;B\n"));
        QVERIFY(setTime(written.addSecs(1)));
    } else if (change == QLatin1String("path")) {
        QVERIFY(writeFile(dir.filePath("other.txt"), "3;3;C\n"));
        // Only the setting changes here. The old file is untouched, yet a new path alone makes
        // loadIfChanged read the new file.
        useLinkFile(dir.filePath("other.txt"));
    }
    QCOMPARE(work->loadIfChanged(), loaded);
    QCOMPARE(work->generation(), generation + (readAgain ? 1 : 0));
    QCOMPARE(describe(work->groups), expected);

    // load reads whatever the file's stamp says.
    work->load();
    // A load always counts a new generation, even in the "failed" row, where the load itself
    // returns false.
    QCOMPARE(work->generation(), generation + (readAgain ? 2 : 1));
}

void TestImportWork::resolveFileNameCase_data()
{
    // A trailing "/" makes a folder and a trailing "|" makes a fifo, both under the name without
    // that sign. An empty "found" means the lookup must fail.
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("found");   // empty: none

    QTest::newRow("exact mixed case") << QStringList{"GroupLinks.txt"} << "GroupLinks.txt" << "GroupLinks.txt";
    QTest::newRow("lower given, mixed on disk") << QStringList{"GroupLinks.txt"} << "grouplinks.txt"
                                                << "GroupLinks.txt";
    QTest::newRow("mixed given, lower on disk") << QStringList{"grouplinks.txt"} << "GroupLinks.txt"
                                                << "grouplinks.txt";
    QTest::newRow("upper suffix on disk") << QStringList{"links.TXT"} << "links.txt" << "links.TXT";
    QTest::newRow("all upper on disk") << QStringList{"LINKS.TXT"} << "links.txt" << "LINKS.TXT";
    QTest::newRow("upper given, lower on disk") << QStringList{"links.txt"} << "LINKS.TXT" << "links.txt";
    // All three names exist side by side on a case-sensitive file system. For "Links.Txt" the
    // lookup must return LINKS.TXT, not either of the others.
    QTest::newRow("candidates in order") << QStringList{"links.txt", "LINKS.TXT", "LINKS.txt"}
                                         << "Links.Txt" << "LINKS.TXT";
    QTest::newRow("exact before candidates") << QStringList{"Links.Txt", "LINKS.TXT"} << "Links.Txt"
                                             << "Links.Txt";
    QTest::newRow("several dots") << QStringList{"GROUP.LINKS.SECOND.txt"} << "group.links.second.txt"
                                  << "GROUP.LINKS.SECOND.txt";
    QTest::newRow("no dot") << QStringList{"LINKS"} << "links" << "LINKS";
    // Letter case also counts for Cyrillic: the upper-case name finds the mixed-case one.
    QTest::newRow("Cyrillic") << QStringList{QStringLiteral("Связи.txt")} << QStringLiteral("СВЯЗИ.TXT")
                              << QStringLiteral("Связи.txt");
    QTest::newRow("other name") << QStringList{"links.txt"} << "links.txt.bak" << "";
    QTest::newRow("nothing there") << QStringList() << "links.txt" << "";
    // A folder or a fifo whose name matches is never returned, even when the name matches exactly.
    QTest::newRow("folder only") << QStringList{"dir.txt/"} << "DIR.TXT" << "";
    QTest::newRow("fifo only") << QStringList{"links.txt|"} << "LINKS.TXT" << "";
    QTest::newRow("fifo given exactly") << QStringList{"links.txt|"} << "links.txt" << "";
}

void TestImportWork::resolveFileNameCase()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, given);
    QFETCH(QString, found);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString& name : qAsConst(existing)) {
        if (name.endsWith(QLatin1Char('/')))
            QVERIFY(QDir(dir.path()).mkdir(name.chopped(1)));
        else if (name.endsWith(QLatin1Char('|')))
            QCOMPARE(mkfifo(QFile::encodeName(dir.filePath(name.chopped(1))).constData(), 0600), 0);
        else
            QVERIFY(writeFile(dir.filePath(name), name.toUtf8()));
    }

    const QString givenPath = dir.filePath(given);
    QString path = givenPath;
    QCOMPARE(MImportWork::resolveFileNameCase(path), !found.isEmpty());
    if (found.isEmpty()) {
        // On failure the path must be left as given.
        QCOMPARE(path, givenPath);
        return;
    }
    QCOMPARE(QFileInfo(path).fileName(), found);
    // Only the file name may change; the folder part stays that of the given path.
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(givenPath).absolutePath());
    // The name found is the file itself, not just a name that happens to exist.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), found.toUtf8());
}

void TestImportWork::loadFindsFileByCase_data()
{
    QTest::addColumn<QString>("onDisk");
    QTest::addColumn<QString>("setting");
    QTest::newRow("text, mixed on disk") << "GroupLinks.txt" << "grouplinks.txt";
    QTest::newRow("text, exact mixed") << "GroupLinks.txt" << "GroupLinks.txt";
    QTest::newRow("text, lower on disk") << "grouplinks.txt" << "GroupLinks.txt";
    QTest::newRow("json, upper on disk") << "LINKS.JSON" << "links.json";
}

void TestImportWork::loadFindsFileByCase()
{
    QFETCH(QString, onDisk);
    QFETCH(QString, setting);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const bool json = onDisk.endsWith(QLatin1String("json"), Qt::CaseInsensitive);
    QVERIFY(writeFile(dir.filePath(onDisk), json ? QByteArray(R"({"5": {"OwnerGroup": 2, "GroupName": "G"}})")
                                                 : QByteArray("5;2;G\n")));
    // The setting names the file in a different letter case, except in the exact row. load must
    // find it through the same lookup.
    useLinkFile(dir.filePath(setting));

    MImportWork* work = MImportWork::instance();
    QVERIFY(work->load());
    QCOMPARE(describe(work->groups), QStringList{"5=2|G||"});
}

void TestImportWork::readLines()
{
    // Five lines go in, including a last one with no line feed. The expected four strings show
    // blanks, tabs and CR trimmed from each line.
    QVERIFY(writeFile(mDir.filePath("lines.txt"), "  a  \n\n   \r\n\tb;c\t\r\nlast"));
    MImportWork* work = MImportWork::instance();
    QCOMPARE(work->readLines(mDir.filePath("lines.txt")), QStringList({"a", "", "b;c", "last"}));
    // An upper-case name finds lines.txt, the same lookup that load uses.
    QCOMPARE(work->readLines(mDir.filePath("LINES.TXT")), QStringList({"a", "", "b;c", "last"}));
    QVERIFY(work->readLines(mDir.filePath("none.txt")).isEmpty());

    // A codec given by the caller decodes instead of UTF-8.
    QTextCodec* cp1251 = QTextCodec::codecForName("Windows-1251");
    QVERIFY(cp1251);
    QVERIFY(writeFile(mDir.filePath("cp1251.txt"), cp1251->fromUnicode(QStringLiteral("1;2;Хлеб\n"))));
    QCOMPARE(work->readLines(mDir.filePath("cp1251.txt"), cp1251), QStringList{QStringLiteral("1;2;Хлеб")});
    // Without a codec the Windows-1251 bytes are decoded as UTF-8 and do not give the original
    // text back.
    QVERIFY(work->readLines(mDir.filePath("cp1251.txt")) != QStringList{QStringLiteral("1;2;Хлеб")});
}

// No QCoreApplication is created for this test.
QTEST_APPLESS_MAIN(TestImportWork)
#include "tst_importwork.moc"
