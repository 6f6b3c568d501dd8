#pragma once
// Conversions between QString and the host's NUL-terminated UTF-16 text.

#include "hosttypes.h"

#include <QString>

namespace HostText {

// Number of UTF-16 units before the terminator; 0 for a null pointer.
size_t length(const WCHAR_T* aText);

// The text up to its terminator; a null pointer gives an empty string.
QString toQString(const WCHAR_T* aText);

// Copies aText with its terminator into aBuffer, which must hold aText.size() + 1 units.
void copyTo(WCHAR_T* aBuffer, const QString& aText);

} // namespace HostText
