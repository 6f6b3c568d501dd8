/*
 * Resolves two families of folders. The root-based paths are computed once at load into constants:
 * the root first, then Settings and Log beneath it, then the component's INI and log files;
 * nothing here creates them. The application-based folders are worked out anew on each call from
 * the host's application folder, and appSubDir creates the requested sub-folder when it is absent.
 */
#include "paths.h"

#include "earlyinit.h"
#include "pathconsts.h"

#include <QCoreApplication>

namespace {

QDir rootDir()
{
    const QString fromEnvironment = qEnvironmentVariable(MComponentConsts::rootDirEnvironment);
    // An empty variable counts as unset and falls through to the platform default.
    if (!fromEnvironment.isEmpty())
        return QDir(fromEnvironment);
#if defined(Q_OS_WIN)
    return QDir(QString::fromLatin1(MComponentConsts::windowsRootDir));
#else
    return QDir(QDir::homePath()).filePath(QString::fromLatin1(MComponentConsts::homeRootFolder));
#endif
}

QDir subDir(const QDir& aParent, const char* aName)
{
    return QDir(aParent.absoluteFilePath(QString::fromLatin1(aName)));
}

} // namespace

// Each constant is built from the one above, so their order here is the order they must be
// initialized in.
K7_EARLY_INIT const QDir driverRootDir = rootDir();
K7_EARLY_INIT const QDir driverSettingsDir = subDir(driverRootDir, MPathConsts::settingsFolder);
K7_EARLY_INIT const QDir driverLogDir = subDir(driverRootDir, MPathConsts::logFolder);
K7_EARLY_INIT const QString componentIniPath = driverSettingsDir.absoluteFilePath(QString::fromLatin1(MFilesConsts::componentIniFile));
K7_EARLY_INIT const QString componentLogPath = driverLogDir.absoluteFilePath(QString::fromLatin1(MFilesConsts::componentLogFile));

QDir stepOverBuildFolder(const QDir& aDir)
{
    const QString name = aDir.dirName().toLower();
    // For "C:/App/Release" the result is "C:/App"; only the last folder is checked, and only once.
    if (name == QLatin1String("debug") || name == QLatin1String("release"))
        return QDir(QFileInfo(aDir.absolutePath()).absolutePath());
    return aDir;
}

QDir MPathWorks::appDir()
{
    // Asking Qt for the application folder without an application object only earns a
    // warning and an empty path, so do not ask then: the folder is the current one, ".",
    // taken as it is.
    const QString path = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return stepOverBuildFolder(QDir(path.isEmpty() ? QStringLiteral(".") : path));
}

QDir MPathWorks::appSubDir(const QString& aName)
{
    QDir dir = appDir();
    // Each caller, including settingsDir and the INI file lookups, therefore makes the folder as a
    // side effect.
    if (!dir.exists(aName))
        dir.mkpath(aName);
    dir.cd(aName);
    return dir;
}

QDir MPathWorks::settingsDir()
{
    return appSubDir(QString::fromLatin1(MPathConsts::settingsFolder));
}

QFileInfo MFilesWorks::driverIniFile()
{
    return QFileInfo(MPathWorks::settingsDir().absoluteFilePath(QString::fromLatin1(MFilesConsts::driverIniFile)));
}

QFileInfo MFilesWorks::sensorDriverIniFile()
{
    return QFileInfo(MPathWorks::settingsDir().absoluteFilePath(QString::fromLatin1(MFilesConsts::sensorDriverIniFile)));
}
