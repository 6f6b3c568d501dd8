#include "firmwareversion.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <limits>

namespace {

// One part of a version text as a decimal int. A part that is no number counts as 0, but a
// number too large for an int makes the whole version unusable: the text comes from a
// scale, and a wrapped or clamped number would compare wrongly against firmware limits.
bool partToInt(const QString& aPart, int& aValue)
{
    bool converted = false;
    aValue = aPart.toInt(&converted, 10);
    if (converted)
        return true;
    aValue = 0;
    static const QRegularExpression decimalNumber(QStringLiteral("^\\s*[+-]?\\d+\\s*$"));
    return !decimalNumber.match(aPart).hasMatch();
}

} // namespace

MFirmwareVersion::MFirmwareVersion(const QString& aText, int aType)
    : type(aType)
{
    QStringList parts;
    if (aText.contains(QLatin1Char('.')))
        parts = aText.split(QLatin1Char('.'));
    else if (aText.contains(QLatin1Char(',')))
        parts = aText.split(QLatin1Char(','));

    int numbers[4] = {0, 0, 0, 0};
    if (parts.size() != 2 && parts.size() != 4)
        return;
    for (int i = 0; i < parts.size(); ++i) {
        if (!partToInt(parts.at(i), numbers[i]))
            return;
    }

    int foundMinor = numbers[1];
    if (parts.size() == 4) {
        // The fourth part selects a power of ten for the third: firmware texts of the
        // form a.b.c.d fold b, c and d into one comparable minor number.
        const double folded = numbers[1] * 100.0
                              + numbers[2] * std::pow(10.0, numbers[3] / 10)
                              + numbers[3];
        // Outside an int (or inf/NaN from a huge power) the conversion would be undefined.
        if (!std::isfinite(folded)
            || folded <= static_cast<double>(std::numeric_limits<int>::min()) - 1.0
            || folded >= static_cast<double>(std::numeric_limits<int>::max()) + 1.0)
            return;
        foundMinor = static_cast<int>(folded);
    }

    major = numbers[0];
    minor = foundMinor;
    valid = major >= 0 && minor >= 0 && !(major == 0 && minor == 0);
}

QString MFirmwareVersion::toString() const
{
    return QStringLiteral("%1.%2").arg(major).arg(minor, 3, 10, QLatin1Char('0'));
}
