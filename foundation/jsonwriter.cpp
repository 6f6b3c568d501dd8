#include "jsonwriter.h"

#include <QChar>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The escape of the ASCII byte aByte when it is one of the eight characters the scale
// needs escaped ("/" and the other control characters go raw), else null.
constexpr const char* jsonAsciiEscape(char aByte)
{
    switch (aByte) {
    case '\\': return "\\\\";
    case '"': return "\\\"";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\x1d': return "\\u001d";
    default: return nullptr;
    }
}

// Which ASCII bytes have an escape, worked out from jsonAsciiEscape when this compiles.
struct MEscapedAscii
{
    bool escaped[128] = {};
};

constexpr MEscapedAscii escapedAsciiTable()
{
    MEscapedAscii table;
    for (int c = 0; c < 128; ++c)
        table.escaped[c] = jsonAsciiEscape(char(c)) != nullptr;
    return table;
}

constexpr MEscapedAscii escapedAscii = escapedAsciiTable();

inline bool isEscaped(uint aAscii)
{
    return escapedAscii.escaped[aAscii];
}

// Writes the escape of aByte, which has one, at aOut; returns the position after it.
char* writeEscape(char aByte, char* aOut)
{
    const char* const escape = jsonAsciiEscape(aByte);
    const size_t length = std::strlen(escape);
    std::memcpy(aOut, escape, length);
    return aOut + length;
}

// The longest text one UTF-16 unit or one byte can become: an escape of six bytes. (A
// unit outside ASCII gives at most three bytes, a surrogate pair four for two units.)
constexpr int mostBytesPerUnit = 6;

// Texts are written a slice at a time, so that the room asked for stays small.
constexpr std::ptrdiff_t slice = 4096;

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

void MJsonWriter::grow(int aMost)
{
    const std::ptrdiff_t used = mEnd - mBegin;
    const std::ptrdiff_t capacity = std::max<std::ptrdiff_t>(2 * (mLimit - mBegin), used + aMost);
    std::unique_ptr<char[]> heap(new char[size_t(capacity)]);
    std::memcpy(heap.get(), mBegin, size_t(used));
    mHeap = std::move(heap);
    mBegin = mHeap.get();
    mEnd = mBegin + used;
    mLimit = mBegin + capacity;
}

void MJsonWriter::appendEscapedBytes(const char* aBegin, const char* aEnd)
{
    while (aBegin != aEnd) {
        // Most texts need no escape at all: each run without one goes in one piece.
        const char* const run = std::find_if(aBegin, aEnd, [](char aByte) { return uchar(aByte) < 0x80 && isEscaped(uchar(aByte)); });
        append(aBegin, int(run - aBegin));
        if (run == aEnd)
            return;
        commit(writeEscape(*run, room(mostBytesPerUnit)));
        aBegin = run + 1;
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
    // A pair whose high half ends a slice is written whole, so the slice's loop steps over
    // sliceEnd: both loops end on "<", never on "!=".
    while (unit < end) {
        const char16_t* const sliceEnd = unit + std::min<std::ptrdiff_t>(end - unit, slice);
        char* out = room(mostBytesPerUnit * int(sliceEnd - unit));
        for (; unit < sliceEnd; ++unit) {
            const char16_t c = *unit;
            if (c < 0x80) {
                if (isEscaped(c))
                    out = writeEscape(char(c), out);
                else
                    *out++ = char(c);
            } else if (c < 0x800) {
                *out++ = char(0xC0 | (c >> 6));
                *out++ = char(0x80 | (c & 0x3F));
            } else if (!QChar::isSurrogate(c)) {
                *out++ = char(0xE0 | (c >> 12));
                *out++ = char(0x80 | ((c >> 6) & 0x3F));
                *out++ = char(0x80 | (c & 0x3F));
            } else if (QChar::isHighSurrogate(c) && unit + 1 != end && QChar::isLowSurrogate(unit[1])) {
                // The slice may end between the two units: the room of the high half
                // alone holds the four bytes.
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
    // Keys are ASCII without an escape: they go in one piece.
    const char* const special = std::find_if(begin, end, [](char aByte) { return uchar(aByte) >= 0x80 || isEscaped(uchar(aByte)); });
    if (special == end) {
        const int size = int(end - begin);
        char* out = room(size + 2);
        *out++ = '"';
        std::memcpy(out, begin, size_t(size));
        out += size;
        *out++ = '"';
        commit(out);
        return;
    }
    if (std::any_of(special, end, [](char aByte) { return uchar(aByte) >= 0x80; })) {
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
