#include "jsonwriter.h"

#include <QChar>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Writes the ASCII byte aByte at aOut, escaped when it is one of the eight characters the
// scale needs escaped ("/" and the other control characters go raw); returns the position
// after it.
inline char* jsonWriteEscapedAscii(char aByte, char* aOut)
{
    const char* escape;
    int length = 2;
    switch (aByte) {
    case '\\': escape = "\\\\"; break;
    case '"': escape = "\\\""; break;
    case '\b': escape = "\\b"; break;
    case '\f': escape = "\\f"; break;
    case '\n': escape = "\\n"; break;
    case '\r': escape = "\\r"; break;
    case '\t': escape = "\\t"; break;
    case '\x1d': escape = "\\u001d"; length = 6; break;
    default:
        *aOut = aByte;
        return aOut + 1;
    }
    std::memcpy(aOut, escape, size_t(length));
    return aOut + length;
}

// The longest text one UTF-16 unit or one byte can become: an escape of six bytes. (A
// unit outside ASCII gives at most three bytes, a surrogate pair four for two units.)
constexpr int mostBytesPerUnit = 6;

// Texts are written a slice at a time, so that the room asked for stays small.
constexpr int slice = 4096;

char* writeDigits(qulonglong aValue, char* aOut)
{
    char digits[20];
    char* first = digits + sizeof digits;
    do {
        *--first = char('0' + aValue % 10);
        aValue /= 10;
    } while (aValue != 0);
    const size_t count = size_t(digits + sizeof digits - first);
    std::memcpy(aOut, first, count);
    return aOut + count;
}

} // namespace

char* MJsonWriter::room(int aMost)
{
    const int used = mText.size();
    // Resizing alone would grow the array by just what is asked, again and again.
    if (used + aMost > mText.capacity())
        mText.reserve(std::max(2 * mText.capacity(), used + aMost));
    mText.resize(used + aMost);
    return mText.data() + used;
}

void MJsonWriter::appendEscapedBytes(const char* aBegin, const char* aEnd)
{
    while (aBegin != aEnd) {
        const char* const sliceEnd = aBegin + std::min<std::ptrdiff_t>(aEnd - aBegin, slice);
        char* out = room(mostBytesPerUnit * int(sliceEnd - aBegin));
        for (; aBegin != sliceEnd; ++aBegin)
            out = jsonWriteEscapedAscii(*aBegin, out);
        commit(out);
    }
}

// Every escaped character is ASCII and no byte of a multi-byte UTF-8 sequence is, so each
// character is either escaped as ASCII or encoded, in one pass. A broken surrogate is left
// to Qt's encoder, which decides what it becomes, together with the rest of the text.
void MJsonWriter::text(QStringView aText)
{
    append("\"", 1);
    const char16_t* unit = aText.utf16();
    const char16_t* const end = unit + aText.size();
    while (unit != end) {
        const char16_t* const sliceEnd = unit + std::min<std::ptrdiff_t>(end - unit, slice);
        char* out = room(mostBytesPerUnit * int(sliceEnd - unit));
        for (; unit != sliceEnd; ++unit) {
            const char16_t c = *unit;
            if (c < 0x80) {
                out = jsonWriteEscapedAscii(char(c), out);
            } else if (c < 0x800) {
                *out++ = char(0xC0 | (c >> 6));
                *out++ = char(0x80 | (c & 0x3F));
            } else if (!QChar::isSurrogate(c)) {
                *out++ = char(0xE0 | (c >> 12));
                *out++ = char(0x80 | ((c >> 6) & 0x3F));
                *out++ = char(0x80 | (c & 0x3F));
            } else if (QChar::isHighSurrogate(c) && unit + 1 != end && QChar::isLowSurrogate(unit[1])) {
                // The slice may end between the two units: its room holds the four bytes.
                const uint code = QChar::surrogateToUcs4(c, unit[1]);
                *out++ = char(0xF0 | (code >> 18));
                *out++ = char(0x80 | ((code >> 12) & 0x3F));
                *out++ = char(0x80 | ((code >> 6) & 0x3F));
                *out++ = char(0x80 | (code & 0x3F));
                ++unit;
            } else {
                commit(out);
                const QByteArray utf8 = QStringView(unit, end).toUtf8();
                appendEscapedBytes(utf8.constData(), utf8.constData() + utf8.size());
                append("\"", 1);
                return;
            }
        }
        commit(out);
    }
    append("\"", 1);
}

void MJsonWriter::text(QLatin1String aText)
{
    const char* const begin = aText.data();
    const char* const end = begin + aText.size();
    if (std::any_of(begin, end, [](char aByte) { return uchar(aByte) >= 0x80; })) {
        text(QString(aText));
        return;
    }
    append("\"", 1);
    appendEscapedBytes(begin, end);
    append("\"", 1);
}

void MJsonWriter::integer(qlonglong aValue)
{
    char* out = room(21);
    if (aValue < 0) {
        *out++ = '-';
        // The magnitude of the smallest value does not fit the signed type.
        commit(writeDigits(qulonglong(0) - qulonglong(aValue), out));
        return;
    }
    commit(writeDigits(qulonglong(aValue), out));
}

void MJsonWriter::unsignedInteger(qulonglong aValue)
{
    commit(writeDigits(aValue, room(20)));
}

bool MJsonWriter::real(double aValue)
{
    if (!std::isfinite(aValue))
        return false;

    // Prices and weights are written without Qt's general conversion: below 10^9 the value
    // times 10^6 is within 1/8 of its exact product (both below 2^50), so when its fraction
    // is not near one half, the six-decimal rounding of the exact value is the nearest
    // integer of the product. Near a half, and for zero with a sign, Qt decides (it rounds
    // exact halves up and writes -0.0 unsigned but a tiny negative as "-0.000000").
    const double magnitude = std::fabs(aValue);
    if (magnitude < 1e9) {
        const double scaled = magnitude * 1e6;
        const double whole = std::floor(scaled);
        const double fraction = scaled - whole;
        const qulonglong millionths = qulonglong(whole) + (fraction > 0.75 ? 1 : 0);
        if ((fraction < 0.25 || fraction > 0.75) && (millionths != 0 || aValue == 0)) {
            char* out = room(32);
            if (aValue < 0)
                *out++ = '-';
            out = writeDigits(millionths / 1000000, out);
            *out++ = '.';
            qulonglong decimals = millionths % 1000000;
            for (int i = 5; i >= 0; --i) {
                out[i] = char('0' + decimals % 10);
                decimals /= 10;
            }
            commit(out + 6);
            return true;
        }
    }

    const QByteArray text = QByteArray::number(aValue, 'f', 6);
    appendWritten(text);
    if (!text.contains('.') && !text.contains('e'))
        append(".0", 2);
    return true;
}
