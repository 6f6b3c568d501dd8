// Where the component's own files and the drivers' INI files lie. This test runs without
// a Qt application object, as the library does inside 1C.
#include "childprocess.h"
#include "paths.h"

#include <QtTest>

#include <cstdio>
#include <cstdlib>

namespace {

// Set in main(): the running binary, re-run as a child to see the root folder rule with
// another environment (the paths are fixed when the process starts).
QString selfPath;
// When this variable is set, main() prints componentIniPath and componentLogPath, one per line,
// and exits.
constexpr char printRootVariable[] = "K7_PATHS_PRINT_ROOT";

// Every Qt message raised during one test function is collected here. cleanup() fails the test if
// any arrived.
QStringList recordedMessages;
// This is the handler that was active before init() installed recordMessage; cleanup() puts it
// back.
QtMessageHandler previousHandler = nullptr;

// Only the text is kept, so cleanup() can join the messages into its failure message.
void recordMessage(QtMsgType, const QMessageLogContext&, const QString& aMessage)
{
    recordedMessages << aMessage;
}

QString sandbox()
{
    // The test runner sets this variable. initTestCase() fails when it is empty.
    return qEnvironmentVariable("K7_TEST_SANDBOX");
}

} // namespace

// No QCoreApplication is ever made. Each test function runs with an emptied work folder as the
// current folder, and the folder is restored afterwards.
class TestPaths : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void componentFiles();
    void rootFolderWithoutEnvironment();
    void stepOverBuildFolder_data();
    void stepOverBuildFolder();
    void appDirIsCurrentFolderWithoutApplication();
    void driverIniFilesUnderCurrentFolder();
    void followsCurrentFolderChange();

private:
    // m_startDir is the current folder at start, restored after each test. m_workDir is the "work"
    // folder inside the sandbox.
    QString m_startDir;
    QString m_workDir;
};

void TestPaths::initTestCase()
{
    QVERIFY2(!sandbox().isEmpty(), "run through ctest: K7_TEST_SANDBOX is not set");
    // main() never makes an application object, and the folder rules under test are the ones that
    // apply without one.
    QVERIFY(QCoreApplication::instance() == nullptr);
    m_startDir = QDir::currentPath();
    m_workDir = QDir(sandbox()).absoluteFilePath(QStringLiteral("work"));
}

void TestPaths::init()
{
    // The work folder is removed and made again, so folders left by an earlier test (Settings,
    // Images, Blocked) cannot make a later "not yet created" check pass or fail.
    QDir(m_workDir).removeRecursively();
    QVERIFY(QDir().mkpath(m_workDir));
    QVERIFY(QDir::setCurrent(m_workDir));
    recordedMessages.clear();
    // The list is cleared before the handler is installed, so only this test's messages are kept.
    previousHandler = qInstallMessageHandler(recordMessage);
}

void TestPaths::cleanup()
{
    // The handler and the current folder are restored before the check, so a failing check still
    // leaves the process as it found it.
    qInstallMessageHandler(previousHandler);
    QDir::setCurrent(m_startDir);
    // Without an application object Qt must have nothing to say about it.
    QVERIFY2(recordedMessages.isEmpty(), qPrintable(recordedMessages.join(QLatin1Char('\n'))));
}

void TestPaths::componentFiles()
{
    // The runner sets K7DRIVER_ROOT, and the next line makes sure it is not empty, so the
    // comparisons are not made against empty paths.
    const QDir root(qEnvironmentVariable("K7DRIVER_ROOT"));
    QVERIFY(!root.path().isEmpty());
    QCOMPARE(componentIniPath, root.absoluteFilePath(QStringLiteral("Settings/K7Sensor1CDriverNative.ini")));
    QCOMPARE(componentLogPath, root.absoluteFilePath(QStringLiteral("Log/K7Sensor1CDriverNative.log")));
    QVERIFY(QFileInfo(componentIniPath).isAbsolute());
    QCOMPARE(driverRootDir.absolutePath(), root.absolutePath());
    QCOMPARE(driverSettingsDir.absolutePath(), root.absoluteFilePath(QStringLiteral("Settings")));
    QCOMPARE(driverLogDir.absolutePath(), root.absoluteFilePath(QStringLiteral("Log")));
}

void TestPaths::rootFolderWithoutEnvironment()
{
    // HOME points into the sandbox, so the fallback root is known in advance and no real home
    // folder is touched.
    const QString home = QDir(sandbox()).absoluteFilePath(QStringLiteral("home"));
    K7Test::ChildOptions options;
    options.environment = {
        {QStringLiteral("K7DRIVER_ROOT"), QStringLiteral("")}, // set, but empty
        {QStringLiteral("HOME"), home},
        {QLatin1String(printRootVariable), QStringLiteral("1")},
    };
    // selfPath was made absolute in main(), so the child can still be found after init() changes
    // the current folder.
    const K7Test::ChildResult child = K7Test::runChild(K7Test::ownProgramCommand(selfPath), options);
    QVERIFY2(child.succeeded(), child.standardError.constData());
    const QStringList lines = QString::fromUtf8(child.standardOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines, QStringList({home + QStringLiteral("/K7Driver/Settings/K7Sensor1CDriverNative.ini"),
                                 home + QStringLiteral("/K7Driver/Log/K7Sensor1CDriverNative.log")}));
    // Naming the folders creates none of them.
    QVERIFY(!QFileInfo::exists(home + QStringLiteral("/K7Driver")));
}

// Only the last component is dropped, and only when it reads "release" or "debug" in any letter
// case. Other and longer names stay, and so does the root.
void TestPaths::stepOverBuildFolder_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Release") << "/opt/host/Release" << "/opt/host";
    QTest::newRow("release") << "/opt/host/release" << "/opt/host";
    QTest::newRow("DEBUG") << "/opt/host/DEBUG" << "/opt/host";
    QTest::newRow("Debug") << "/opt/host/Debug" << "/opt/host";
    QTest::newRow("ReLeAsE") << "/opt/host/ReLeAsE" << "/opt/host";
    QTest::newRow("bin") << "/opt/host/bin" << "/opt/host/bin";
    QTest::newRow("releases") << "/opt/host/releases" << "/opt/host/releases";
    QTest::newRow("debugger") << "/opt/host/debugger" << "/opt/host/debugger";
    QTest::newRow("release not last") << "/opt/release/bin" << "/opt/release/bin";
    // Only one component is dropped: /opt/debug/release becomes /opt/debug, not /opt.
    QTest::newRow("only one step") << "/opt/debug/release" << "/opt/debug";
    QTest::newRow("Cyrillic parent") << "/opt/Весы/Release" << "/opt/Весы";
    QTest::newRow("root") << "/" << "/";
}

void TestPaths::stepOverBuildFolder()
{
    QFETCH(QString, dir);
    QFETCH(QString, expected);
    // The folders need not exist: the rule works on the path alone.
    QCOMPARE(::stepOverBuildFolder(QDir(dir)).absolutePath(), expected);
}

// Without an application object, appDir() is the current folder. The second half shows that a
// folder named Release is not stepped over here.
void TestPaths::appDirIsCurrentFolderWithoutApplication()
{
    QCOMPARE(MPathWorks::appDir().absolutePath(), m_workDir);
    // The current folder is the application folder whatever its name.
    const QString release = m_workDir + QStringLiteral("/Release");
    QVERIFY(QDir().mkpath(release));
    QVERIFY(QDir::setCurrent(release));
    QCOMPARE(MPathWorks::appDir().absolutePath(), release);
}

void TestPaths::driverIniFilesUnderCurrentFolder()
{
    const QString settings = m_workDir + QStringLiteral("/Settings");
    // Settings does not exist yet, so the isDir check below proves that driverIniFile() created
    // the folder, though not the INI file.
    QVERIFY(!QFileInfo::exists(settings));
    const QFileInfo driverIni = MFilesWorks::driverIniFile();
    QCOMPARE(driverIni.absoluteFilePath(), settings + QStringLiteral("/K7Driver.ini"));
    QVERIFY(QFileInfo(settings).isDir());
    QVERIFY(!driverIni.exists());
    QCOMPARE(MFilesWorks::sensorDriverIniFile().absoluteFilePath(), settings + QStringLiteral("/K7SensorDriver.ini"));
    QCOMPARE(MPathWorks::settingsDir().absolutePath(), settings);
    // appSubDir makes the subfolder as well, which the next line checks.
    QCOMPARE(MPathWorks::appSubDir(QStringLiteral("Images")).absolutePath(), m_workDir + QStringLiteral("/Images"));
    QVERIFY(QFileInfo(m_workDir + QStringLiteral("/Images")).isDir());
}

// The paths are worked out again on every call from the current folder, so changing the folder
// changes the result.
void TestPaths::followsCurrentFolderChange()
{
    const QString other = m_workDir + QStringLiteral("/other");
    QVERIFY(QDir().mkpath(other));
    QCOMPARE(MFilesWorks::driverIniFile().absolutePath(), m_workDir + QStringLiteral("/Settings"));
    QVERIFY(QDir::setCurrent(other));
    QCOMPARE(MFilesWorks::driverIniFile().absolutePath(), other + QStringLiteral("/Settings"));
    // A "Settings" that cannot be made leaves the application folder itself.
    QFile blocker(other + QStringLiteral("/Blocked"));
    // A plain file named Blocked takes the name, so a folder by that name cannot be created.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QCOMPARE(MPathWorks::appSubDir(QStringLiteral("Blocked")).absolutePath(), other);
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(printRootVariable)) {
        std::printf("%s\n%s\n", qPrintable(componentIniPath), qPrintable(componentLogPath));
        return 0;
    }
    // argv[0] is made absolute before any test changes the current folder; a relative one would
    // then resolve elsewhere.
    selfPath = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath();
    TestPaths test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_paths.moc"
