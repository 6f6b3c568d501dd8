#pragma once
// Fixed values of this build: the component's identity as the log, the Qt application
// identity, 1C and the smart scale (with every request) see it.

namespace MBuildConsts {
constexpr char organisationName[] = "Velmora";
constexpr char organisationDomain[] = "Russia";
constexpr char applicationName[] = "K7 LS515/LS215 scale driver for 1C (Native).";
constexpr char componentVersion[] = "1.0.1.23";
constexpr int componentBuild = 4632;
constexpr char compileDate[] = "19.10.2026";
constexpr char compileDateFormat[] = "dd.MM.yyyy";
constexpr char compileTime[] = "10:20";
// Shown in the banner as the Qt version the driver was released with.
constexpr char qtVersionText[] = "5.15.1";
// Filled with componentVersion and componentBuild.
constexpr char versionText[] = "%1 (%2)";
constexpr int interfaceRevision = 4002;
// The answer of GetInfo: the Native API version this component speaks.
constexpr long componentInfo = 2000;
} // namespace MBuildConsts
