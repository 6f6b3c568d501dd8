#pragma once
// Where the component's and the drivers' files live.

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QString>

// The component's own files lie under a fixed root folder: K7DRIVER_ROOT when set and not
// empty, else "c:\K7Driver" on Windows and "$HOME/K7Driver" elsewhere. Built once at
// library load; nothing here creates a folder.
extern const QDir driverRootDir;
extern const QDir driverSettingsDir;
extern const QDir driverLogDir;
extern const QString componentIniPath;
extern const QString componentLogPath;

// aDir itself, or its parent when aDir's own last folder is named "debug" or "release" in
// any letter case (the build output folders of a developer's host program).
QDir stepOverBuildFolder(const QDir& aDir);

// The host process's application folder and its sub-folders. Without a Qt application
// object (always so inside 1C) that is the current working directory.
class MPathWorks : public QObject
{
    Q_OBJECT
public:
    static QDir appDir();
    static QDir appSubDir(const QString& aName);
    static QDir settingsDir();
};

// The drivers' INI files in the application folder's "Settings".
class MFilesWorks : public QObject
{
    Q_OBJECT
public:
    static QFileInfo driverIniFile();
    static QFileInfo sensorDriverIniFile();
};
