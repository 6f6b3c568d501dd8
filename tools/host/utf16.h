#pragma once
// Conversions between the command line's UTF-8 and the host's UTF-16 text.

#include "hosttypes.h"

#include <string>

namespace Utf16 {

std::u16string fromUtf8(const std::string& aText);
std::string toUtf8(const std::u16string& aText);
// The text up to its terminator; an empty text for a null pointer.
std::u16string fromHost(const WCHAR_T* aText);
// Units before the terminator.
size_t length(const WCHAR_T* aText);

} // namespace Utf16
