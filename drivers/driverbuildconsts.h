#pragma once
// Build identity that the drivers put on the wire and report as their date.

namespace MDriverBuildConsts {
// The component's build number and compile date; the smart scale receives both with
// every request.
constexpr int componentBuild = 4632;
constexpr char compileDate[] = "19.10.2026";
constexpr char compileDateFormat[] = "dd.MM.yyyy";
} // namespace MDriverBuildConsts
