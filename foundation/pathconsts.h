#pragma once
// Folder and file names of the component and the drivers.

namespace MPathConsts {
constexpr char settingsFolder[] = "Settings";
constexpr char logFolder[] = "Log";
} // namespace MPathConsts

namespace MFilesConsts {
constexpr char driverIniFile[] = "K7Driver.ini";
constexpr char sensorDriverIniFile[] = "K7SensorDriver.ini";
constexpr char componentIniFile[] = "K7Sensor1CDriverNative.ini";
constexpr char componentLogFile[] = "K7Sensor1CDriverNative.log";
} // namespace MFilesConsts

namespace MComponentConsts {
// The root folder of the component's own files; K7DRIVER_ROOT overrides it.
constexpr char rootDirEnvironment[] = "K7DRIVER_ROOT";
constexpr char windowsRootDir[] = "c:\\K7Driver";
constexpr char homeRootFolder[] = "K7Driver";
} // namespace MComponentConsts
