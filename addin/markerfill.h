#pragma once
// Filling numbered markers (%1 ... %99) of a template in one pass.

#include <QString>
#include <QStringList>

namespace MMarkerFill {

// Replaces every marker %N of aTemplate whose N is 1 to aValues.size() with
// aValues[N - 1]. The template is scanned once, so a value that itself holds "%2" is
// inserted as it stands and never filled again. Two digits are read as one marker when
// that many values are given ("%10" is the tenth value), else the first digit alone is
// the marker. Markers without a value stay as they are.
QString fill(const QString& aTemplate, const QStringList& aValues);

} // namespace MMarkerFill
