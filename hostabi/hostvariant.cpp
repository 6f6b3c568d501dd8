/*
 * Converts the host's tagged values to Qt types and writes results back into them. toInt takes the
 * integer tags, both floating tags, bool and decimal text, and yields nothing for a value outside
 * qint32 or for any other tag. toBool builds on toInt but refuses text, and toText takes only wide
 * text. The set functions write the payload, then the tag, and touch nothing else.
 */
#include "hostvariant.h"

#include "hosttext.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace HostVariant {

namespace {

// NaN and the infinities are refused. Otherwise the value is rounded and then range-checked, so
// 2147483647.4 fits while 2147483647.5 rounds to 2147483648 and is refused.
std::optional<qint32> fitInt(long double aNumber)
{
    if (!std::isfinite(aNumber))
        return std::nullopt;
    // Half away from zero, as 1C itself rounds.
    const long double rounded = std::round(aNumber);
    if (rounded < std::numeric_limits<qint32>::min() || rounded > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(rounded);
}

template <typename T>
std::optional<qint32> fitInteger(T aNumber)
{
    constexpr qint32 lo = std::numeric_limits<qint32>::min();
    constexpr qint32 hi = std::numeric_limits<qint32>::max();
    if constexpr (std::is_signed_v<T>) {
        // The comparison runs in long long or unsigned long long, so the check itself cannot wrap;
        // a UI4 of 3000000000 is refused instead of turning negative.
        if (static_cast<long long>(aNumber) < lo || static_cast<long long>(aNumber) > hi)
            return std::nullopt;
    } else if (static_cast<unsigned long long>(aNumber) > static_cast<unsigned long long>(hi)) {
        return std::nullopt;
    }
    return static_cast<qint32>(aNumber);
}

} // namespace

QString toText(const tVariant* aValue)
{
    // A null text pointer under the PWSTR tag gives an empty string, like any other tag.
    if (!aValue || aValue->vt != VTYPE_PWSTR || !aValue->pwstrVal)
        return QString();
    return HostText::toQString(aValue->pwstrVal);
}

std::optional<qint32> toInt(const tVariant* aValue)
{
    if (!aValue)
        return std::nullopt;
    switch (aValue->vt) {
    case VTYPE_I1:
        return aValue->i8Val;
    case VTYPE_I2:
        return aValue->shortVal;
    case VTYPE_I4:
    case VTYPE_INT:
        return aValue->lVal;
    case VTYPE_UI1:
        return aValue->ui8Val;
    case VTYPE_UI2:
        return aValue->ushortVal;
    case VTYPE_UI4:
    case VTYPE_UINT:
        return fitInteger(aValue->ulVal);
    case VTYPE_I8:
        return fitInteger(aValue->llVal);
    case VTYPE_UI8:
        return fitInteger(aValue->ullVal);
    case VTYPE_HRESULT:
        return fitInteger(aValue->hRes);
    case VTYPE_R4:
        return fitInt(aValue->fltVal);
    case VTYPE_R8:
        return fitInt(aValue->dblVal);
    case VTYPE_BOOL:
        return aValue->bVal ? 1 : 0;
    case VTYPE_PWSTR: {
        bool ok = false;
        // The text is trimmed and parsed as a base-10 integer, so " 42 " gives 42, while "4.2" or
        // "42abc" gives nothing.
        const QString text = toText(aValue).trimmed();
        const qint32 number = text.toInt(&ok);
        if (ok)
            return number;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<bool> toBool(const tVariant* aValue)
{
    if (aValue && aValue->vt == VTYPE_BOOL)
        return aValue->bVal;
    // Text is refused before it reaches toInt, so "1" does not become true; a null value falls
    // through to toInt, which yields nothing.
    if (aValue && aValue->vt == VTYPE_PWSTR)
        return std::nullopt;
    const std::optional<qint32> number = toInt(aValue);
    if (!number)
        return std::nullopt;
    return *number != 0;
}

QString tagName(TYPEVAR aTag)
{
    // The table follows ENUMVAR's order, so a tag's value indexes its own name; a tag past the
    // table, such as 30, is shown as "tag 30".
    static const char* const names[] = {
        "VTYPE_EMPTY", "VTYPE_NULL", "VTYPE_I2", "VTYPE_I4", "VTYPE_R4", "VTYPE_R8",
        "VTYPE_DATE", "VTYPE_TM", "VTYPE_PSTR", "VTYPE_INTERFACE", "VTYPE_ERROR",
        "VTYPE_BOOL", "VTYPE_VARIANT", "VTYPE_I1", "VTYPE_UI1", "VTYPE_UI2", "VTYPE_UI4",
        "VTYPE_I8", "VTYPE_UI8", "VTYPE_INT", "VTYPE_UINT", "VTYPE_HRESULT", "VTYPE_PWSTR",
        "VTYPE_BLOB", "VTYPE_CLSID",
    };
    if (aTag < sizeof(names) / sizeof(names[0]))
        return QString::fromLatin1(names[aTag]);
    return QStringLiteral("tag %1").arg(aTag);
}

void setEmpty(tVariant* aValue)
{
    // Only the tag changes; the payload keeps whatever it held.
    aValue->vt = VTYPE_EMPTY;
}

void setBool(tVariant* aValue, bool aFlag)
{
    aValue->bVal = aFlag;
    aValue->vt = VTYPE_BOOL;
}

void setInt(tVariant* aValue, qint32 aNumber)
{
    aValue->lVal = aNumber;
    aValue->vt = VTYPE_I4;
}

void setHResult(tVariant* aValue, long aNumber)
{
    aValue->hRes = aNumber;
    aValue->vt = VTYPE_HRESULT;
}

} // namespace HostVariant
