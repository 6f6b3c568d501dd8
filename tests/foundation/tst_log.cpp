// The component log: record format, both switches, raw records, the log folder, and the
// copy of a text into a host buffer.
#include "log.h"
#include "paths.h"
#include "settings.h"

#include <QtTest>

#include <functional>

namespace {

using LogFunction = std::function<void(const QString&, bool)>;

LogFunction logFunction(const QString& aLevel)
{
    if (aLevel == QLatin1String("DEBUG"))
        return logDebug;
    if (aLevel == QLatin1String("ERROR"))
        return logError;
    return logInfo;
}

QByteArray readLog()
{
    QFile file(componentLogPath);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

const QString stampFormat = QStringLiteral("dd-MM-yyyy hh:mm:ss.zzz");

} // namespace

class TestLog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void lineFormat_data();
    void lineFormat();
    void switches_data();
    void switches();
    void rawRecord_data();
    void rawRecord();
    void appendsToExistingLog();
    void severalInfoRecordsAtOnce();
    void batchKeepsOrderAndLevels();
    void firstLineCreatesFolders();
    void copyToWCharBuffer_data();
    void copyToWCharBuffer();

private:
    QString m_initialTag;
};

// Runs once before any test, with no slot of its own to fill beyond these checks.
void TestLog::initTestCase()
{
    // Refuses to run outside the sandbox, because init deletes the K7DRIVER_ROOT folder
    // recursively before every test; the next check confirms that the log path lies under that
    // root, so the deletion only ever removes test data.
    QVERIFY2(!qEnvironmentVariable("K7_TEST_SANDBOX").isEmpty(), "run through ctest: K7_TEST_SANDBOX is not set");
    QVERIFY(componentLogPath.startsWith(QDir(qEnvironmentVariable("K7DRIVER_ROOT")).absolutePath()));
    m_initialTag = logTag;
    // Records written before the settings are loaded follow the default switches: both on.
    QVERIFY(driverSettings.enableLog);
    QVERIFY(driverSettings.enableDebug);
    QCOMPARE(logTag, QStringLiteral("K7Sensor1CDriverNative.log"));
}

void TestLog::init()
{
    // Deleting the whole root makes each test start with no log file and no folders. A root that
    // does not exist also counts as removed, so this verify fails only if something could not be
    // deleted.
    QVERIFY(QDir(qEnvironmentVariable("K7DRIVER_ROOT")).removeRecursively());
    driverSettings.enableLog = true;
    driverSettings.enableDebug = true;
    // Every expected string in the data tables carries this tag, so each test starts with it.
    logTag = QStringLiteral("K7Sensor1CDriverNative_x64_1");
}

void TestLog::cleanupTestCase()
{
    // Puts back the tag read in initTestCase and turns both switches on again, for anything that
    // logs after the tests.
    logTag = m_initialTag;
    driverSettings.enableLog = true;
    driverSettings.enableDebug = true;
}

void TestLog::lineFormat_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    const QString tag = QStringLiteral("K7Sensor1CDriverNative_x64_1");
    // INFO is followed by two spaces, one more than ERROR and DEBUG, so the tag starts at the same
    // column for all three levels.
    QTest::newRow("info") << "INFO" << tag << "Bye..." << "[INFO]  [K7Sensor1CDriverNative_x64_1] Bye...";
    QTest::newRow("error") << "ERROR" << tag << "Scale not answer" << "[ERROR] [K7Sensor1CDriverNative_x64_1] Scale not answer";
    QTest::newRow("debug") << "DEBUG" << tag << "Set setting value: ScaleIP." << "[DEBUG] [K7Sensor1CDriverNative_x64_1] Set setting value: ScaleIP.";
    // These rows show that placeholders such as %1 in the tag or the message are written verbatim,
    // not substituted or reordered.
    QTest::newRow("message with placeholders") << "INFO" << tag << "%1 %2" << "[INFO]  [K7Sensor1CDriverNative_x64_1] %1 %2";
    QTest::newRow("placeholders out of order") << "DEBUG" << tag << "%2%1%3" << "[DEBUG] [K7Sensor1CDriverNative_x64_1] %2%1%3";
    QTest::newRow("tag with placeholder") << "ERROR" << "lib%1" << "a %2 b" << "[ERROR] [lib%1] a %2 b";
    QTest::newRow("empty message") << "INFO" << tag << "" << "[INFO]  [K7Sensor1CDriverNative_x64_1] ";
    QTest::newRow("Cyrillic") << "INFO" << tag << "Весы не отвечают" << "[INFO]  [K7Sensor1CDriverNative_x64_1] Весы не отвечают";
}

void TestLog::lineFormat()
{
    QFETCH(QString, level);
    QFETCH(QString, tag);
    QFETCH(QString, message);
    QFETCH(QString, expected);
    logTag = tag;

    // The stamp must fall between these two readings of the clock.
    const QDateTime before = QDateTime::currentDateTime();
    logFunction(level)(message, false);
    const QDateTime after = QDateTime::currentDateTime();

    const QByteArray bytes = readLog();
    // The record must be exactly one line, ended by a bare line feed with no carriage return.
    QVERIFY(!bytes.contains('\r'));
    QCOMPARE(bytes.count('\n'), 1);
    QVERIFY(bytes.endsWith('\n'));
    // The file is UTF-8: the expected text's own UTF-8 bytes follow the stamp.
    QVERIFY(bytes.endsWith(": " + expected.toUtf8() + '\n'));

    // Group 1 is the stamp and group 2 the rest. With DotMatchesEverything and \z the match spans
    // the whole file, so an extra line or trailing text fails it.
    static const QRegularExpression line(QStringLiteral("^(\\d{2}-\\d{2}-\\d{4} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}): (.*)\n\\z"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(bytes));
    QVERIFY2(match.hasMatch(), bytes.constData());
    QCOMPARE(match.captured(2), expected);
    // Day first, 24-hour clock, the local time of the write.
    const QDateTime stamp = QDateTime::fromString(match.captured(1), stampFormat);
    QVERIFY(stamp.isValid());
    // The lower bound is before with its milliseconds dropped: a before of 10:00:05.437 is
    // compared as 10:00:05.000.
    QVERIFY2(before.addMSecs(-before.time().msec()) <= stamp && stamp <= after,
             qPrintable(match.captured(1) + QLatin1String(" not within ") + before.toString(stampFormat)
                        + QLatin1String(" .. ") + after.toString(stampFormat)));
}

void TestLog::switches_data()
{
    QTest::addColumn<bool>("enableLog");
    QTest::addColumn<bool>("enableDebug");
    QTest::addColumn<QStringList>("expectedRecords");
    // Records are listed in write order. Those ending in a line feed are stamped lines; the raw
    // ones get neither a stamp nor a line feed of their own.
    const QString debug = QStringLiteral("[DEBUG] [K7Sensor1CDriverNative_x64_1] d\n");
    const QString rawDebug = QStringLiteral("[DEBUG] [K7Sensor1CDriverNative_x64_1] raw d");
    const QStringList common = {
        QStringLiteral("[ERROR] [K7Sensor1CDriverNative_x64_1] e\n"),
        QStringLiteral("[INFO]  [K7Sensor1CDriverNative_x64_1] i\n"),
        QStringLiteral("[INFO]  [K7Sensor1CDriverNative_x64_1] raw i"),
        QStringLiteral("plain\n"),
    };
    // With debug on, the two debug records sit at their write positions: first, and right after
    // the error and info lines.
    QTest::newRow("both on") << true << true << (QStringList {debug} + common.mid(0, 2) + QStringList {rawDebug} + common.mid(2));
    // Turning debug off drops only the two debug records; error, info and writeLogLine still reach
    // the file.
    QTest::newRow("debug off") << true << false << common;
    // With the log off nothing is written, whatever the debug switch says.
    QTest::newRow("log off") << false << true << QStringList();
    QTest::newRow("both off") << false << false << QStringList();
}

void TestLog::switches()
{
    QFETCH(bool, enableLog);
    QFETCH(bool, enableDebug);
    QFETCH(QStringList, expectedRecords);
    driverSettings.enableLog = enableLog;
    driverSettings.enableDebug = enableDebug;

    logDebug(QStringLiteral("d"));
    logError(QStringLiteral("e"));
    logInfo(QStringLiteral("i"));
    logDebug(QStringLiteral("raw d"), true);
    logInfo(QStringLiteral("raw i"), true);
    writeLogLine(QStringLiteral("plain"));

    if (!enableLog) {
        // Nothing at all: not even the folder.
        QVERIFY(!QFileInfo::exists(QFileInfo(componentLogPath).absolutePath()));
        return;
    }
    // Records that end in a line feed are stamped lines; the others are raw.
    QString pattern = QStringLiteral("^");
    for (const QString& record : qAsConst(expectedRecords)) {
        if (record.endsWith(QLatin1Char('\n')))
            pattern += QStringLiteral("\\d{2}-\\d{2}-\\d{4} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}: ");
        pattern += QRegularExpression::escape(record);
    }
    pattern += QStringLiteral("\\z");
    const QString content = QString::fromUtf8(readLog());
    QVERIFY2(QRegularExpression(pattern).match(content).hasMatch(), qPrintable(content));
}

void TestLog::rawRecord_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    // Raw text keeps its own line feeds, including the one right after the tag.
    QTest::newRow("banner") << "INFO" << "\n*** Start ***\nVersion 1.0.1.23\n"
                            << QByteArray("[INFO]  [K7Sensor1CDriverNative_x64_1] \n*** Start ***\nVersion 1.0.1.23\n");
    QTest::newRow("no line feed added") << "ERROR" << "tail" << QByteArray("[ERROR] [K7Sensor1CDriverNative_x64_1] tail");
    QTest::newRow("Cyrillic") << "DEBUG" << "Старт"
                              << QByteArray("[DEBUG] [K7Sensor1CDriverNative_x64_1] \xD0\xA1\xD1\x82\xD0\xB0\xD1\x80\xD1\x82");
    // An empty level selects writeLogLine. In raw form it writes the text alone, with no level or
    // tag and with %1 untouched.
    QTest::newRow("writeLogLine") << "" << "as it is %1" << QByteArray("as it is %1");
}

void TestLog::rawRecord()
{
    QFETCH(QString, level);
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    if (level.isEmpty())
        writeLogLine(text, true);
    else
        logFunction(level)(text, true);
    // A raw record gets no stamp, so the whole file can be compared byte for byte.
    QCOMPARE(readLog(), expected);
}

void TestLog::appendsToExistingLog()
{
    // The log is created in advance with one line, to show that the logger appends to it rather
    // than truncating it.
    QVERIFY(QDir().mkpath(QFileInfo(componentLogPath).absolutePath()));
    QFile file(componentLogPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("older record\n");
    file.close();

    logInfo(QStringLiteral("first"));
    logError(QStringLiteral("second"));
    // Splitting on line feeds gives one more part than there are line feeds, so three lines yield
    // four parts, the last one empty.
    const QList<QByteArray> lines = readLog().split('\n');
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QByteArray("older record"));
    QVERIFY(lines.at(1).endsWith(": [INFO]  [K7Sensor1CDriverNative_x64_1] first"));
    QVERIFY(lines.at(2).endsWith(": [ERROR] [K7Sensor1CDriverNative_x64_1] second"));
    QCOMPARE(lines.at(3), QByteArray());
}

void TestLog::severalInfoRecordsAtOnce()
{
    // The empty QString still produces a stamped line that ends with the tag and a space.
    logInfoLines({QStringLiteral("PLU #1. Name: Хлеб."), QStringLiteral("%1 stays"), QString()});
    const QList<QByteArray> lines = readLog().split('\n');
    QCOMPARE(lines.size(), 4);
    static const QRegularExpression stamp(QStringLiteral("^\\d{2}-\\d{2}-\\d{4} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}: "));
    for (int i = 0; i < 3; ++i)
        QVERIFY2(stamp.match(QString::fromUtf8(lines.at(i))).hasMatch(), lines.at(i).constData());
    QVERIFY(lines.at(0).endsWith(": [INFO]  [K7Sensor1CDriverNative_x64_1] PLU #1. Name: Хлеб."));
    QVERIFY(lines.at(1).endsWith(": [INFO]  [K7Sensor1CDriverNative_x64_1] %1 stays"));
    QVERIFY(lines.at(2).endsWith(": [INFO]  [K7Sensor1CDriverNative_x64_1] "));

    // logInfoLines obeys the log switch: the three earlier lines stay in the file and no new text
    // is added.
    driverSettings.enableLog = false;
    logInfoLines({QStringLiteral("not written")});
    QVERIFY(!readLog().contains("not written"));
}

void TestLog::batchKeepsOrderAndLevels()
{
    {
        // The records are stamped at flush, not when they are added. "at the end" is added after
        // the last flush and must still be in the file once the scope ends.
        MLogBatch batch;
        batch.info(QStringLiteral("PLU #1. Name: Хлеб."));
        batch.error(QStringLiteral("%1 stays"));
        batch.info(QString());
        batch.flush();
        // A second flush with nothing pending must add nothing: five parts below allow only four
        // lines.
        batch.flush();
        batch.error(QStringLiteral("at the end"));
    }
    const QList<QByteArray> lines = readLog().split('\n');
    QCOMPARE(lines.size(), 5);
    // Stamped at the moment of writing: one stamp for the lines of one flush.
    const QByteArray stamp = lines.at(0).left(25);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{2}-\\d{2}-\\d{4} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}: $"))
                 .match(QString::fromLatin1(stamp))
                 .hasMatch(),
             stamp.constData());
    QCOMPARE(lines.at(0), stamp + QByteArray("[INFO]  [K7Sensor1CDriverNative_x64_1] PLU #1. Name: Хлеб."));
    QCOMPARE(lines.at(1), stamp + QByteArray("[ERROR] [K7Sensor1CDriverNative_x64_1] %1 stays"));
    QCOMPARE(lines.at(2), stamp + QByteArray("[INFO]  [K7Sensor1CDriverNative_x64_1] "));
    // This record can carry a later stamp, so only its tail is checked.
    QVERIFY(lines.at(3).endsWith(": [ERROR] [K7Sensor1CDriverNative_x64_1] at the end"));
    QCOMPARE(lines.at(4), QByteArray());
}

void TestLog::firstLineCreatesFolders()
{
    const QString root = qEnvironmentVariable("K7DRIVER_ROOT");
    // init removed the root, so the first record must create the root and its Log folder itself.
    QVERIFY(!QFileInfo::exists(root));
    logInfo(QStringLiteral("Bye..."));
    QVERIFY(QFileInfo(root + QStringLiteral("/Log")).isDir());
    QCOMPARE(readLog().count('\n'), 1);
}

void TestLog::copyToWCharBuffer_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVector<ushort>>("units");
    QTest::addColumn<bool>("callerBuffer");
    // Each text comes with the UTF-16 units expected in the buffer. The surrogate pair row expects
    // both of its units. Each text is turned into two rows: one where the copy allocates and one
    // with a caller's buffer.
    const struct {
        const char* name;
        QString text;
        QVector<ushort> units;
    } texts[] = {
        {"empty", QString(), {}},
        {"ASCII", QStringLiteral("abc"), {0x61, 0x62, 0x63}},
        {"Cyrillic", QStringLiteral("Вес"), {0x0412, 0x0435, 0x0441}},
        {"surrogate pair", QString::fromUtf8("a\xF0\x9F\x98\x80z"), {0x61, 0xD83D, 0xDE00, 0x7A}},
    };
    for (const auto& t : texts) {
        QTest::addRow("%s, allocated", t.name) << t.text << t.units << false;
        QTest::addRow("%s, caller's buffer", t.name) << t.text << t.units << true;
    }
}

void TestLog::copyToWCharBuffer()
{
    QFETCH(QString, text);
    QFETCH(QVector<ushort>, units);
    QFETCH(bool, callerBuffer);
    const int length = units.size();
    // Fill value for the slots behind the terminator, so any write past it shows up.
    constexpr WCHAR_T untouched = 0xABCD;

    // A null pointer lets copyToWCharBuffer allocate. A caller's buffer must be filled in place
    // and keep its address, which the check against given confirms.
    WCHAR_T* buffer = nullptr;
    if (callerBuffer) {
        // Two spare units behind text length + 1: only the first length + 1 are written.
        buffer = new WCHAR_T[length + 3];
        std::fill_n(buffer, length + 3, untouched);
    }
    WCHAR_T* const given = buffer;
    ::copyToWCharBuffer(&buffer, text);
    QVERIFY(buffer != nullptr);
    if (callerBuffer)
        QCOMPARE(buffer, given);
    for (int i = 0; i < length; ++i)
        QCOMPARE(ushort(buffer[i]), units.at(i));
    QCOMPARE(ushort(buffer[length]), ushort(0));
    if (callerBuffer) {
        QCOMPARE(buffer[length + 1], untouched);
        QCOMPARE(buffer[length + 2], untouched);
    }
    delete[] buffer;
}

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
