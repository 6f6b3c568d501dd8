#pragma once
// Reading and writing the host's tagged value by its tag. 1C passes a String as PWSTR,
// a Boolean as BOOL and a Number as I4 or R8 (some clients use other numeric tags), and
// out-parameters arrive EMPTY. Nothing here reads a member that the tag does not name.

#include "hosttypes.h"

#include <QString>

#include <optional>

namespace HostVariant {

// PWSTR with a non-null pointer gives its text; anything else gives an empty text.
QString toText(const tVariant* aValue);

// Integer tags, R4/R8 rounded to the nearest integer, a PWSTR holding a decimal number,
// and BOOL as 0/1. No value when the tag holds no number or the number does not fit.
std::optional<qint32> toInt(const tVariant* aValue);

// BOOL, or any value toInt() accepts (non-zero = true).
std::optional<bool> toBool(const tVariant* aValue);

// Name of a tag for log lines, e.g. "VTYPE_R8"; "tag 99" for an unknown one.
QString tagName(TYPEVAR aTag);

void setEmpty(tVariant* aValue);
void setBool(tVariant* aValue, bool aFlag);
void setInt(tVariant* aValue, qint32 aNumber);
// Tag 21: the whole long is written, as the host reads it.
void setHResult(tVariant* aValue, long aNumber);

} // namespace HostVariant
