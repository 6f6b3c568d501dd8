// Loading and unloading the library in the host program: the banner, the settings file,
// "Bye...", the log tag, and the four exports.
#include "childprocess.h"
#include "hostrun.h"

#include <QtTest>

#include <QSettings>
#include <QSysInfo>

namespace {

void writeIni(const QString& aRoot, const QString& aText)
{
    // QFile::open does not create missing folders, so the Settings subfolder under the scenario
    // root is made before the INI file is written.
    QDir().mkpath(QDir(aRoot).absoluteFilePath(QStringLiteral("Settings")));
    QFile file(MHostRunner::iniFile(aRoot));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(aText.toUtf8());
}

// Lines of the log that carry a time stamp (every line but the banner's).
QStringList stampedLines(const QString& aLog)
{
    QStringList lines;
    // The stamp is a 2-2-4 digit date, a time with milliseconds and ": " at the start of a line.
    // The banner's "Time run:" line begins with its label and uses dots in the date, so it never
    // matches.
    const QRegularExpression stamp(QStringLiteral("^\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3}: "));
    // A log ending in a newline leaves an empty last piece here; it fails the match and is
    // dropped.
    for (const QString& line : aLog.split(QLatin1Char('\n'))) {
        if (stamp.match(line).hasMatch())
            lines.append(line);
    }
    return lines;
}

} // namespace

// Each slot runs the host program against its own scenario folder, then checks the library's log,
// the rewritten INI file and the JSON records the host prints.
class TestLibraryLoad : public QObject
{
    Q_OBJECT
private slots:
    void bannerAndBye_data();
    void bannerAndBye();
    void logTagIsLibraryBaseName();
    void classObjects();
    void exportsWithDebugOff();
    void loadFailure();
};

// Columns: the INI text (empty means no file is written), whether the log stays on, the two
// environment values handed to the host, and the computer and user names the banner must show.
void TestLibraryLoad::bannerAndBye_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<bool>("logOn");
    QTest::addColumn<QString>("computerVariable");
    QTest::addColumn<QString>("userVariable");
    QTest::addColumn<QString>("computer");
    QTest::addColumn<QString>("user");
    // Values holding markers must appear as they are: the banner is filled in one pass.
    QTest::newRow("no INI, names from the environment")
        << QString() << true << QStringLiteral("pc%6 & co") << QStringLiteral("tester %5%10")
        << QStringLiteral("pc%6 & co") << QStringLiteral("tester %5%10");
    // With EnLog=false the banner is still expected at the top of the log; only the "Bye..." line
    // must be absent.
    QTest::newRow("INI switches the log off")
        << QStringLiteral("[Log]\nEnLog=false\n") << false << QStringLiteral("PC1") << QStringLiteral("anna")
        << QStringLiteral("PC1") << QStringLiteral("anna");
    // Null environment values make the banner fall back to the machine's host name, and to USER
    // for the user name. bannerAndBye sets USER only for this row.
    QTest::newRow("host name and USER as fallback")
        << QStringLiteral("[Main]\nScaleIP=127.0.0.9\n") << true << QString() << QString()
        << QSysInfo::machineHostName() << QStringLiteral("fallback-user");
}

void TestLibraryLoad::bannerAndBye()
{
    QFETCH(QString, ini);
    QFETCH(bool, logOn);
    QFETCH(QString, computerVariable);
    QFETCH(QString, userVariable);
    QFETCH(QString, computer);
    QFETCH(QString, user);
    // The folder name comes from the data tag with blanks and commas turned into underscores, e.g.
    // "INI switches the log off" gives "banner-INI_switches_the_log_off".
    const QString root = MHostRunner::scenarioFolder(QStringLiteral("banner-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')).replace(QLatin1Char(','), QLatin1Char('_')));
    if (!ini.isEmpty())
        writeIni(root, ini);
    QMap<QString, QString> environment {{QStringLiteral("COMPUTERNAME"), computerVariable},
                                        {QStringLiteral("USERNAME"), userVariable}};
    // isNull rather than isEmpty: only the fallback row passes QString(), and only that row gets a
    // USER value.
    if (computerVariable.isNull())
        environment.insert(QStringLiteral("USER"), QStringLiteral("fallback-user"));

    // No call from the host at all: load and unload only.
    const MHostRun run = MHostRunner::run({}, root, environment);
    QVERIFY2(run.clean(), run.standardError.constData());

    const QString log = MHostRunner::readLog(root);
    // The banner opens and closes with a row of 90 asterisks.
    const QString stars(90, QLatin1Char('*'));
    // "[INFO]" is followed by two blanks, and the library tag by a blank before the newline. Any
    // change to this padding breaks the prefix match.
    const QString head = QStringLiteral("[INFO]  [%1] \n%2\n").arg(MHostRunner::libraryBaseName(), stars);
    QVERIFY2(log.startsWith(head), qPrintable(log.left(300)));
    const QString expectedRest = QStringLiteral(
        "Application:        %1\n"
        "Version:            1.0.1.23 build 1.0.1.23 (Release)\n"
        "Compile date/time:  19.10.2026 10:20\n"
        "QT version:         5.15.1\n"
        "Path/File name:     %2\n")
                                     .arg(QFileInfo(MHostRunner::libraryFile()).absoluteFilePath(), QDir(root).canonicalPath())
        + QLatin1String("Computer:           ") + computer + QLatin1String("\n")
        + QLatin1String("User:               ") + user + QLatin1String("\n")
        + stars + QLatin1String("\n\nEvents:\n");
    // The run time changes on every run, so its line is matched by pattern. Its length is then
    // skipped, so the exact comparison starts right after it.
    const QRegularExpression timeLine(QStringLiteral("^Time run:           \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\n"));
    const QString afterHead = log.mid(head.size());
    const QRegularExpressionMatch time = timeLine.match(afterHead);
    QVERIFY2(time.hasMatch(), qPrintable(afterHead.left(200)));
    // Only a slice as long as expectedRest is compared, so the events the library logs after
    // "Events:" do not affect the result.
    QCOMPARE(afterHead.mid(time.capturedLength(), expectedRest.size()), expectedRest);

    QCOMPARE(log.contains(QLatin1String("] Bye...\n")), logOn);
    // Exactly one banner per load: a second "Time run:" would mean the header was written twice.
    QCOMPARE(log.count(QLatin1String("Time run:")), 1);

    // The INI file is rewritten with every setting, whether the host changed it or not.
    QSettings settings(MHostRunner::iniFile(root), QSettings::IniFormat);
    // ScalePort is never in any test INI, yet 27706 must be read back. This shows the defaults are
    // written to the file when the library unloads.
    QCOMPARE(settings.value(QStringLiteral("Main/ScalePort")).toString(), QStringLiteral("27706"));
    QCOMPARE(settings.value(QStringLiteral("Log/EnLog")).toString(), logOn ? QStringLiteral("true") : QStringLiteral("false"));
    QVERIFY(settings.contains(QStringLiteral("Debug/EnableDebug")));
    // Only the fallback row sets ScaleIP. Its value must survive the rewrite unchanged.
    if (ini.contains(QLatin1String("ScaleIP")))
        QCOMPARE(settings.value(QStringLiteral("Main/ScaleIP")).toString(), QStringLiteral("127.0.0.9"));
}

void TestLibraryLoad::logTagIsLibraryBaseName()
{
    // A single GetVersion call produces enough stamped lines to check the tag on every one of
    // them.
    const QString root = MHostRunner::scenarioFolder(QStringLiteral("logtag"));
    const MHostRun run = MHostRunner::run({QStringLiteral("call"), QStringLiteral("GetVersion")}, root);
    QVERIFY2(run.clean(), run.standardError.constData());
    const QString base = MHostRunner::libraryBaseName();
    // The log tag is the library's file name without the ".so" suffix.
    QCOMPARE(QFileInfo(MHostRunner::libraryFile()).fileName(), base + QLatin1String(".so"));
    const QStringList lines = stampedLines(MHostRunner::readLog(root));
    // More than ten lines ensures the tag loop below actually checked a real stream of events.
    QVERIFY(lines.size() > 10);
    for (const QString& line : lines)
        QVERIFY2(line.contains(QLatin1String("] [") + base + QLatin1String("] ")) || line.contains(QLatin1String("]  [") + base + QLatin1String("] ")), qPrintable(line));
    // The MClassNameHolder destructor must be the last stamped event of the unload.
    QVERIFY(lines.last().endsWith(QLatin1String("~MClassNameHolder()")));
}

void TestLibraryLoad::classObjects()
{
    const QString root = MHostRunner::scenarioFolder(QStringLiteral("classobjects"));
    const QString name = QStringLiteral("K7Sensor1CDriverNative");
    // The five classobject commands line up in order with the rows of expected below. The names
    // show that class lookup is case- and whitespace-sensitive.
    const MHostRun run = MHostRunner::run(
        {QStringLiteral("classnames"),
         QStringLiteral("classobject"), QStringLiteral("k7sensor1cdrivernative"), QStringLiteral("1"),
         QStringLiteral("classobject"), name + QLatin1Char(' '), QStringLiteral("1"),
         QStringLiteral("classobject"), name, QStringLiteral("1"),
         QStringLiteral("classobject"), name, QStringLiteral("1"),
         QStringLiteral("classobject"), name, QStringLiteral("2"),
         QStringLiteral("destroyobject"), QStringLiteral("3"),
         QStringLiteral("destroyobject"), QStringLiteral("1"),
         QStringLiteral("destroyobject"), QStringLiteral("1"),
         QStringLiteral("capabilities"), QStringLiteral("1"),
         QStringLiteral("capabilities"), QStringLiteral("2"),
         QStringLiteral("capabilities"), QStringLiteral("3"),
         QStringLiteral("capabilities"), QStringLiteral("-77")},
        root);
    QVERIFY2(run.clean(), run.standardError.constData());
    QCOMPARE(run.first(QStringLiteral("classnames")).value(QLatin1String("value")).toString(), name);

    // For each GetClassObject record: whether the call succeeded, whether the host's slot was
    // written, and which object number the slot holds afterwards.
    struct Expected { bool success; bool slotChanged; int object; };
    const Expected expected[] = {
        {false, false, 0}, // lower case
        {false, false, 0}, // trailing blank
        {true, true, 1},   // a new object
        {false, false, 1}, // the slot already holds one: nothing is made
        {true, true, 2},   // another slot: a distinct object
    };
    const QList<QJsonObject> created = run.all(QStringLiteral("GetClassObject"));
    QCOMPARE(created.size(), 5);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(created[i].value(QLatin1String("success")).toBool(), expected[i].success);
        QCOMPARE(created[i].value(QLatin1String("slotChanged")).toBool(), expected[i].slotChanged);
        QCOMPARE(created[i].value(QLatin1String("object")).toInt(), expected[i].object);
    }
    const QList<QJsonObject> destroyed = run.all(QStringLiteral("DestroyObject"));
    // Trace of the three destroyobject commands: slot 3 was never filled (-1); slot 1 holds object
    // 1, is destroyed (0) and left empty; slot 1 again is empty (-1).
    QVERIFY(destroyed.size() >= 3);
    QCOMPARE(destroyed[0].value(QLatin1String("result")).toInt(), -1); // empty slot
    QCOMPARE(destroyed[1].value(QLatin1String("result")).toInt(), 0);
    QVERIFY(destroyed[1].value(QLatin1String("slotEmpty")).toBool());
    QCOMPARE(destroyed[2].value(QLatin1String("result")).toInt(), -1); // the same slot again
    // Every capabilities call returns 3, whatever the argument, including the out-of-range -77.
    for (const QJsonObject& capabilities : run.all(QStringLiteral("capabilities")))
        QCOMPARE(capabilities.value(QLatin1String("result")).toInt(), 3);

    const QString log = MHostRunner::readLog(root);
    // Exactly two "Class not found" errors are expected, one each for the lower-case name and the
    // name with a trailing blank.
    QCOMPARE(log.count(QLatin1String("[ERROR] [") + MHostRunner::libraryBaseName() + QLatin1String("] \tError: Class not found.\n")), 2);
    QVERIFY(log.contains(QLatin1String("\tError: Unknown error.")));
    // The rejected lower-case request is logged with a null object address.
    QVERIFY(log.contains(QLatin1String("GetClassObject() <k7sensor1cdrivernative> [0x0]")));
    QVERIFY(log.contains(QLatin1String("SetPlatformCapabilities() <-77>. Return <3>")));
    QVERIFY(log.contains(QLatin1String("--> Begin GetClassNames.")));
    QVERIFY(log.contains(QLatin1String("GetClassNames(). Return: <K7Sensor1CDriverNative>")));
    QVERIFY(log.contains(QLatin1String("Error destroy object.")));
}

void TestLibraryLoad::exportsWithDebugOff()
{
    const QString root = MHostRunner::scenarioFolder(QStringLiteral("debugoff"));
    writeIni(root, QStringLiteral("[Debug]\nEnableDebug=false\n"));
    const MHostRun run = MHostRunner::run({QStringLiteral("classobject"), QStringLiteral("Nope"), QStringLiteral("1"),
                                           QStringLiteral("classnames"), QStringLiteral("capabilities"), QStringLiteral("2")},
                                          root);
    QVERIFY2(run.clean(), run.standardError.constData());
    const QString log = MHostRunner::readLog(root);
    // With EnableDebug=false no debug lines may appear. The only error expected is the one for the
    // unknown class "Nope"; classnames and capabilities add none.
    QVERIFY(!log.contains(QLatin1String("[DEBUG]")));
    QCOMPARE(log.count(QLatin1String("[ERROR]")), 1);
    QVERIFY(log.contains(QLatin1String("\tError: Class not found.")));
}

void TestLibraryLoad::loadFailure()
{
    const QString root = MHostRunner::scenarioFolder(QStringLiteral("loadfailure"));
    // Here the host is started directly rather than through MHostRunner, so that --lib can point
    // at a library file that does not exist.
    QStringList command = K7Test::ownProgramCommand(MHostRunner::hostFile());
    command << QStringLiteral("--lib") << QDir(root).absoluteFilePath(QStringLiteral("missing.so"))
            << QStringLiteral("describe");
    const K7Test::ChildResult child = K7Test::runChild(command);
    QVERIFY(child.exited);
    // The host must exit normally with code 3 and still print a JSON record with success false.
    QCOMPARE(child.exitCode, 3);
    QVERIFY(child.standardOutput.contains("\"success\":false"));
}

QTEST_GUILESS_MAIN(TestLibraryLoad)
#include "tst_libraryload.moc"
