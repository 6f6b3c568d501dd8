#include "librarystate.h"

#include "buildconsts.h"
#include "componentnames.h"
#include "classnameholder.h"
#include "log.h"
#include "markerfill.h"
#include "settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

#include <dlfcn.h>

namespace {

QString environmentValue(const char* aName)
{
    return qEnvironmentVariable(aName);
}

QString computerName()
{
    const QString name = environmentValue("COMPUTERNAME");
    return name.isEmpty() ? QSysInfo::machineHostName() : name;
}

QString userName()
{
    for (const char* variable : {"USERNAME", "USER", "LOGNAME"}) {
        const QString name = environmentValue(variable);
        if (!name.isEmpty())
            return name;
    }
    return QString();
}

// The host program: its first argument when a Qt application reports one, otherwise the
// application folder, which without an application object is the working directory.
QString hostPath()
{
    if (QCoreApplication::instance()) {
        const QStringList arguments = QCoreApplication::arguments();
        if (!arguments.isEmpty())
            return arguments.first();
        return QCoreApplication::applicationDirPath();
    }
    return QDir::currentPath();
}

} // namespace

// Built before the state object below and destroyed after it: both live in this one
// translation unit, where construction follows the order of definition.
MClassNameHolder classNameHolder(QString::fromLatin1(MComponentNames::className));

QString MLibraryState::ownFileName()
{
    Dl_info info {};
    if (dladdr(reinterpret_cast<void*>(&MLibraryState::ownFileName), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
    return QString();
}

QString MLibraryState::banner(const QString& aLibraryFile, const QString& aHostPath)
{
    const QString stars(90, QLatin1Char('*'));
    const QString pattern = QLatin1String("\n") + stars + QLatin1String("\n")
        + QLatin1String("Time run:           %1\n")
        + QLatin1String("Application:        %2\n")
        + QLatin1String("Version:            %3 build %10")
        + QLatin1String(" (Release)\n")
        + QLatin1String("Compile date/time:  %8 %9\n")
        + QLatin1String("QT version:         %7\n")
        + QLatin1String("Path/File name:     %4\n")
        + QLatin1String("Computer:           %5\n")
        + QLatin1String("User:               %6\n")
        + stars + QLatin1String("\n")
        + QLatin1String("\n")
        + QLatin1String("Events:\n");
    const QString version = QLatin1String(MBuildConsts::componentVersion);
    // One pass: the values come from the environment and may hold "%" markers themselves.
    return MMarkerFill::fill(pattern, {
        QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz")),
        aLibraryFile,
        version,
        aHostPath,
        computerName(),
        userName(),
        QLatin1String(MBuildConsts::qtVersionText),
        QLatin1String(MBuildConsts::compileDate),
        QLatin1String(MBuildConsts::compileTime),
        version,
    });
}

MLibraryState::MLibraryState()
{
    QCoreApplication::setOrganizationName(QLatin1String(MBuildConsts::organisationName));
    QCoreApplication::setOrganizationDomain(QLatin1String(MBuildConsts::organisationDomain));
    QCoreApplication::setApplicationName(QLatin1String(MBuildConsts::applicationName));
    QCoreApplication::setApplicationVersion(QLatin1String(MBuildConsts::componentVersion));

    const QString libraryFile = ownFileName();
    // Every log line carries the library's base name: everything before its first dot.
    logTag = QFileInfo(libraryFile).baseName();

    // The banner obeys the log switches' defaults: the settings are loaded after it.
    logInfo(banner(libraryFile, hostPath()), true);
    driverSettings.load();
}

MLibraryState::~MLibraryState()
{
    driverSettings.save();
    logInfo(QStringLiteral("Bye..."));
}

static MLibraryState libraryState;
