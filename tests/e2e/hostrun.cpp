/*
 * Runs the host program against the built add-in library in a child process and turns each line it
 * prints into a JSON event, which MHostRun then filters by the "event" field. MHostRunner supplies
 * the build-time paths, a fresh folder per scenario, and the driver root and sanitizer settings
 * for each run. It also reads back the log and settings files under that root. checkXmlWithPython
 * runs a Python script against a temporary file to check XML.
 */
#include "hostrun.h"

#include "childprocess.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryFile>

// A linear scan that keeps the run's order.
QList<QJsonObject> MHostRun::all(const QString& aEvent) const
{
    QList<QJsonObject> found;
    for (const QJsonObject& event : events) {
        if (event.value(QLatin1String("event")).toString() == aEvent)
            found.append(event);
    }
    return found;
}

QJsonObject MHostRun::first(const QString& aEvent) const
{
    const QList<QJsonObject> found = all(aEvent);
    return found.isEmpty() ? QJsonObject() : found.first();
}

// A run is clean only if it ended by exit with code 0 and standard error holds neither of the
// sanitizer phrases.
bool MHostRun::clean() const
{
    return finished && exitCode == 0 && !standardError.contains("Sanitizer")
        && !standardError.contains("runtime error");
}

namespace MHostRunner {

QString libraryFile()
{
    return QStringLiteral(K7_ADDIN_FILE);
}

QString libraryBaseName()
{
    return QStringLiteral(K7_ADDIN_BASE_NAME);
}

QString hostFile()
{
    return QStringLiteral(K7_HOST_FILE);
}

// The folder is emptied and created again on each call, so scenarios that reuse a name start from
// nothing; K7_TEST_SANDBOX, when set, replaces the temp-folder default.
QString scenarioFolder(const QString& aName)
{
    QString sandbox = qEnvironmentVariable("K7_TEST_SANDBOX");
    if (sandbox.isEmpty())
        sandbox = QDir::temp().absoluteFilePath(QStringLiteral("k7-e2e"));
    QDir dir(QDir(sandbox).absoluteFilePath(aName));
    dir.removeRecursively();
    QDir().mkpath(dir.absolutePath());
    return dir.absolutePath();
}

namespace {

// The ICU library that Qt uses, as this process has it loaded. ICU keeps a data cache for
// the life of the process and never frees it; when the add-in's unload takes Qt and ICU
// out of the host, that cache shows up as a leak that is not the add-in's. A real host
// keeps ICU (1C uses it itself), so the host program is told to keep it too.
QString loadedIcuLibrary()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return QString();
    const QList<QByteArray> lines = maps.readAll().split('\n');
    for (const QByteArray& line : lines) {
        // In /proc/self/maps the path is the last field and starts at the line's first slash, so
        // everything from there on is the library's file name.
        const int slash = line.indexOf('/');
        if (slash >= 0 && line.contains("/libicuuc.so"))
            return QString::fromLocal8Bit(line.mid(slash).trimmed());
    }
    return QString();
}

} // namespace

MHostRun run(const QStringList& aArgs, const QString& aRoot, const QMap<QString, QString>& aEnvironment,
             const QString& aWorkDir)
{
    QStringList command = K7Test::ownProgramCommand(hostFile());
    command << QStringLiteral("--lib") << libraryFile();
    // Static, so the maps file is read once per test process.
    static const QString icu = loadedIcuLibrary();
    if (!icu.isEmpty())
        command << QStringLiteral("--preload") << icu;
    command << aArgs;
    K7Test::ChildOptions options;
    options.environment = aEnvironment;
    options.environment.insert(QStringLiteral("K7DRIVER_ROOT"), aRoot);
    // A leak report must fail the run: the sanitizer then ends the process with an error.
    if (!options.environment.contains(QStringLiteral("ASAN_OPTIONS")))
        options.environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=1:exitcode=23"));
    // The host runs in the root folder unless another folder is given, so relative paths it writes
    // land in the scenario folder.
    options.workDir = aWorkDir.isEmpty() ? aRoot : aWorkDir;
    const K7Test::ChildResult child = K7Test::runChild(command, options);
    MHostRun result;
    result.finished = child.exited;
    result.exitCode = child.exitCode;
    result.standardError = child.standardError;
    const QList<QByteArray> lines = child.standardOutput.split('\n');
    for (const QByteArray& line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        // A line that is not JSON is kept as an "unparsed" event with its text, so stray output
        // shows up among the events instead of being lost.
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        QJsonObject event = document.object();
        if (error.error != QJsonParseError::NoError)
            event = QJsonObject {{QStringLiteral("event"), QStringLiteral("unparsed")},
                                 {QStringLiteral("line"), QString::fromUtf8(line)}};
        result.events.append(event);
    }
    return result;
}

QString logFile(const QString& aRoot)
{
    return QDir(aRoot).absoluteFilePath(QStringLiteral("Log/K7Sensor1CDriverNative.log"));
}

QString iniFile(const QString& aRoot)
{
    return QDir(aRoot).absoluteFilePath(QStringLiteral("Settings/K7Sensor1CDriverNative.ini"));
}

QString readLog(const QString& aRoot)
{
    QFile file(logFile(aRoot));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QString checkXmlWithPython(const QString& aXml, const QString& aScript, QString* aOutput)
{
    // The file stays open while Python reads it; flush makes sure all the XML is written out
    // first.
    QTemporaryFile file;
    if (!file.open())
        return QStringLiteral("no temporary file");
    file.write(aXml.toUtf8());
    file.flush();
    // Both ElementTree and minidom parse the data, so a refusal by either parser fails the check;
    // the caller's script follows and can use doc and out.
    const QString script = QStringLiteral(
        "import sys, xml.dom.minidom, xml.etree.ElementTree as ET\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "ET.fromstring(data)\n"
        "doc = xml.dom.minidom.parseString(data)\n"
        "def out(text): sys.stdout.buffer.write(text.encode('utf-8'))\n") + aScript;
    const K7Test::ChildResult python = K7Test::runPython(script, {file.fileName()});
    if (aOutput)
        *aOutput = QString::fromUtf8(python.standardOutput);
    // The error text carries the exit code, so a failure without error output still shows.
    if (!python.exited || python.exitCode != 0)
        return QString::fromUtf8(python.standardError) + QStringLiteral(" (exit %1)").arg(python.exitCode);
    return QString();
}

} // namespace MHostRunner
