#pragma once
// Fixed values of this build: the component's identity as the log, the Qt application
// identity and 1C see it.

namespace MBuildConsts {
constexpr char organisationName[] = "Velmora";
constexpr char organisationDomain[] = "Russia";
constexpr char applicationName[] = "K7 LS515/LS215 scale driver for 1C (Native).";
constexpr char componentVersion[] = "1.0.1.23";
constexpr int componentBuild = 4632;
constexpr char compileDate[] = "19.10.2026";
constexpr char compileTime[] = "10:20";
// Shown in the banner as the Qt version the driver was released with.
constexpr char qtVersionText[] = "5.15.1";
// Filled with componentVersion and componentBuild.
constexpr char versionText[] = "%1 (%2)";
constexpr int interfaceRevision = 4002;
// The answer of GetInfo: the Native API version this component speaks.
constexpr long componentInfo = 2000;
} // namespace MBuildConsts

namespace MComponentNames {
// The one class the library offers to the host.
constexpr char className[] = "K7Sensor1CDriverNative";
// The name under which the component registers itself in 1C.
constexpr char extensionName[] = "K7SensorScaleDriver";
// Translation context of every text the component shows to users.
constexpr char translationContext[] = "K7Sensor1CDriverNative";
} // namespace MComponentNames
