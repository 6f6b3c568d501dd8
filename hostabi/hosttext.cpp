/*
 * Converts between QString and the host's NUL-terminated UTF-16 text by counting units and copying
 * them unchanged.
 */
#include "hosttext.h"

#include <cstring>

namespace HostText {

size_t length(const WCHAR_T* aText)
{
    size_t n = 0;
    if (aText)
        while (aText[n])
            ++n;
    return n;
}

QString toQString(const WCHAR_T* aText)
{
    if (!aText)
        return QString();
    // QString holds UTF-16 units, so once the sizes match the host's units are taken over without
    // decoding.
    static_assert(sizeof(WCHAR_T) == sizeof(QChar), "host text is UTF-16");
    return QString(reinterpret_cast<const QChar*>(aText), static_cast<int>(length(aText)));
}

void copyTo(WCHAR_T* aBuffer, const QString& aText)
{
    std::memcpy(aBuffer, aText.utf16(), static_cast<size_t>(aText.size()) * sizeof(WCHAR_T));
    aBuffer[aText.size()] = 0;
}

} // namespace HostText
