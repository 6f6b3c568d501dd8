#pragma once
// Names under which the component is known to the host and its translations.

namespace MComponentNames {
// The one class the library offers to the host.
constexpr char className[] = "K7Sensor1CDriverNative";
// The name under which the component registers itself in 1C.
constexpr char extensionName[] = "K7SensorScaleDriver";
// Translation context of every text the component shows to users.
constexpr char translationContext[] = "K7Sensor1CDriverNative";
} // namespace MComponentNames
