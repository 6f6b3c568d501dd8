/*
 * Converts text between UTF-8 and UTF-16 by decoding each sequence to a code point and encoding it
 * again. Malformed input never fails the call: each bad sequence becomes U+FFFD and decoding goes
 * on. fromHost and length read the host's null-terminated WCHAR_T text, taking its units as
 * char16_t.
 */
#include "utf16.h"

namespace Utf16 {

namespace {

// A code point from 0x10000 up is split into a surrogate pair. The value is first reduced by
// 0x10000; its top ten bits are added to 0xD800 and its low ten bits to 0xDC00. For example,
// U+1F600 gives 0xF600, which becomes 0xD83D 0xDE00.
void appendUtf16(std::u16string& aOut, char32_t aCode)
{
    if (aCode >= 0x10000) {
        aCode -= 0x10000;
        aOut.push_back(static_cast<char16_t>(0xD800 + (aCode >> 10)));
        aOut.push_back(static_cast<char16_t>(0xDC00 + (aCode & 0x3FF)));
    } else {
        aOut.push_back(static_cast<char16_t>(aCode));
    }
}

// The byte count follows the range: one byte below 0x80, two below 0x800, three below 0x10000, and
// four above that. For example, U+00E9 gives C3 A9.
void appendUtf8(std::string& aOut, char32_t aCode)
{
    if (aCode < 0x80) {
        aOut.push_back(static_cast<char>(aCode));
    } else if (aCode < 0x800) {
        aOut.push_back(static_cast<char>(0xC0 | (aCode >> 6)));
        aOut.push_back(static_cast<char>(0x80 | (aCode & 0x3F)));
    } else if (aCode < 0x10000) {
        aOut.push_back(static_cast<char>(0xE0 | (aCode >> 12)));
        aOut.push_back(static_cast<char>(0x80 | ((aCode >> 6) & 0x3F)));
        aOut.push_back(static_cast<char>(0x80 | (aCode & 0x3F)));
    } else {
        aOut.push_back(static_cast<char>(0xF0 | (aCode >> 18)));
        aOut.push_back(static_cast<char>(0x80 | ((aCode >> 12) & 0x3F)));
        aOut.push_back(static_cast<char>(0x80 | ((aCode >> 6) & 0x3F)));
        aOut.push_back(static_cast<char>(0x80 | (aCode & 0x3F)));
    }
}

constexpr char32_t replacement = 0xFFFD;

} // namespace

std::u16string fromUtf8(const std::string& aText)
{
    std::u16string out;
    size_t i = 0;
    while (i < aText.size()) {
        const unsigned char lead = static_cast<unsigned char>(aText[i]);
        // extra is the number of continuation bytes the lead byte announces, and code starts with
        // the lead byte's own payload bits.
        int extra = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1F;
            extra = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0F;
            extra = 2;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07;
            extra = 3;
        } else {
            // A stray continuation byte, or a lead byte of 0xF8 or more, gives one replacement,
            // and decoding moves on by a single byte.
            appendUtf16(out, replacement);
            ++i;
            continue;
        }
        // If the announced sequence runs past the end of the text, one replacement is added and
        // decoding stops.
        if (i + static_cast<size_t>(extra) >= aText.size()) {
            appendUtf16(out, replacement);
            break;
        }
        bool valid = true;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(aText[i + static_cast<size_t>(k)]);
            if ((next & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            code = (code << 6) | (next & 0x3F);
        }
        // Only the lead byte is replaced here, so the bytes after it are decoded afresh. Surrogate
        // values and values above U+10FFFF are refused as well.
        if (!valid || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            appendUtf16(out, replacement);
            ++i;
            continue;
        }
        appendUtf16(out, code);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

std::string toUtf8(const std::u16string& aText)
{
    std::string out;
    for (size_t i = 0; i < aText.size(); ++i) {
        // A high surrogate followed by a low one is joined into one code point. For example, D83D
        // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A lone surrogate becomes U+FFFD.
        char32_t code = aText[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < aText.size() && aText[i + 1] >= 0xDC00
            && aText[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (aText[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = replacement;
        }
        appendUtf8(out, code);
    }
    return out;
}

size_t length(const WCHAR_T* aText)
{
    size_t n = 0;
    if (aText)
        while (aText[n])
            ++n;
    return n;
}

std::u16string fromHost(const WCHAR_T* aText)
{
    if (!aText)
        return std::u16string();
    // Exactly length units are copied, so the terminator is left out.
    return std::u16string(reinterpret_cast<const char16_t*>(aText), length(aText));
}

} // namespace Utf16
