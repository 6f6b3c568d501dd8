#pragma once
// Runs the host program on the built library in a child process and collects its output.

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

struct MHostRun
{
    int exitCode = -1;
    bool finished = false;
    QList<QJsonObject> events;
    QByteArray standardError;

    // Every event of the given kind, in order.
    QList<QJsonObject> all(const QString& aEvent) const;
    // The first event of the given kind (empty object when there is none).
    QJsonObject first(const QString& aEvent) const;
    // The events "call", in order.
    QList<QJsonObject> calls() const { return all(QStringLiteral("call")); }
    // True when the process ended normally with exit code 0 and no sanitizer spoke.
    bool clean() const;
};

namespace MHostRunner {

QString libraryFile();
QString libraryBaseName();
QString hostFile();

// A fresh, empty folder for one scenario under the test's sandbox.
QString scenarioFolder(const QString& aName);

// Runs "host --lib LIBRARY aArgs" with K7DRIVER_ROOT = aRoot, in aWorkDir (aRoot when
// empty), with the extra environment aEnvironment (a null value removes a variable).
MHostRun run(const QStringList& aArgs, const QString& aRoot, const QMap<QString, QString>& aEnvironment = {},
             const QString& aWorkDir = QString());

// The component log under aRoot, as text.
QString readLog(const QString& aRoot);
QString logFile(const QString& aRoot);
QString iniFile(const QString& aRoot);

// Parses aXml with python3's strict XML parser; returns python's error text, or an empty
// text when the document is well-formed. aScript may print more about the document:
// it receives the parsed document as "doc" (xml.dom.minidom), writes with out(text), and
// its output is put into aOutput.
QString checkXmlWithPython(const QString& aXml, const QString& aScript = QString(), QString* aOutput = nullptr);

} // namespace MHostRunner
