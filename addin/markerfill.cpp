/*
 * Fills numbered markers in one scan. Each '%' followed by an ASCII digit is replaced by its
 * value, and i then skips past the marker's digits, so inserted text is never scanned again.
 */
#include "markerfill.h"

namespace MMarkerFill {

namespace {
bool isAsciiDigit(QChar aChar)
{
    return aChar >= QLatin1Char('0') && aChar <= QLatin1Char('9');
}
} // namespace

QString fill(const QString& aTemplate, const QStringList& aValues)
{
    QString result;
    result.reserve(aTemplate.size());
    const int size = aTemplate.size();
    for (int i = 0; i < size; ++i) {
        const QChar c = aTemplate.at(i);
        if (c != QLatin1Char('%') || i + 1 >= size || !isAsciiDigit(aTemplate.at(i + 1))) {
            result.append(c);
            continue;
        }
        const int first = aTemplate.at(i + 1).digitValue();
        int number = first;
        int digits = 1;
        if (i + 2 < size && isAsciiDigit(aTemplate.at(i + 2))) {
            const int twoDigits = first * 10 + aTemplate.at(i + 2).digitValue();
            // With nine values, "%10" reads as %1 followed by a literal 0. "%0" stays as it is,
            // since 0 is below 1.
            if (twoDigits <= aValues.size()) {
                number = twoDigits;
                digits = 2;
            }
        }
        if (number < 1 || number > aValues.size()) {
            result.append(c);
            continue;
        }
        result.append(aValues.at(number - 1));
        i += digits;
    }
    return result;
}

} // namespace MMarkerFill
