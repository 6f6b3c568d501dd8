/*
 * Parses JSON text into Qt variant trees and writes such trees back through MJsonWriter. jsonParse
 * hands either UTF-16 text or all-ASCII bytes to one templated recursive-descent reader.
 * jsonParseValue peeks at the next token without consuming it and dispatches to the string,
 * number, object or array reader. Those readers advance a shared index and clear a shared success
 * flag on the first failure. jsonSerializeValue walks a tree, picks a writer call by each
 * variant's type and stops at the first value it cannot write, while jsonScanObject only tracks
 * nesting byte by byte and keeps its state in the scan it returns.
 */
#include "json.h"

#include "jsonwriter.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QSize>
#include <QStringList>

#include <algorithm>

namespace {

// TokenNone stands both for the end of the text and for a character that starts no token; every
// reader fails on it where a value or a closing mark is expected.
enum JsonToken {
    TokenNone = 0,
    TokenObjectOpen = 1,
    TokenObjectClose = 2,
    TokenArrayOpen = 3,
    TokenArrayClose = 4,
    TokenColon = 5,
    TokenComma = 6,
    TokenString = 7,
    TokenNumber = 8,
    TokenTrue = 9,
    TokenFalse = 10,
    TokenNull = 11
};

// The text being read, as UTF-16 units or as bytes that are all ASCII (each byte then is
// the unit of the same character): one reader serves both, so that an answer read from
// its bytes is read exactly as its text would be.
template <typename Unit>
class MJsonText
{
public:
    MJsonText(const Unit* aUnits, int aSize) : mUnits(aUnits), mSize(aSize) {}

    int size() const { return mSize; }
    ushort at(int aIndex) const { return unitValue(mUnits[aIndex]); }
    // The units aFrom .. aFrom + aCount - 1 as a text of their own.
    QString text(int aFrom, int aCount) const { return makeText(mUnits + aFrom, aCount); }
    void appendTo(QString& aText, int aFrom, int aCount) const { appendText(aText, mUnits + aFrom, aCount); }

private:
    static ushort unitValue(QChar aUnit) { return aUnit.unicode(); }
    static ushort unitValue(char aUnit) { return uchar(aUnit); }
    static QString makeText(const QChar* aUnits, int aCount) { return QString(aUnits, aCount); }
    static QString makeText(const char* aUnits, int aCount) { return QString::fromLatin1(aUnits, aCount); }
    static void appendText(QString& aText, const QChar* aUnits, int aCount) { aText.append(aUnits, aCount); }
    static void appendText(QString& aText, const char* aUnits, int aCount) { aText.append(QLatin1String(aUnits, aCount)); }

    const Unit* mUnits;
    int mSize;
};

template <typename Text>
QVariant jsonParseValue(const Text& aJson, int& aIndex, bool& aOk, int aDepth);

// Only space, TAB, LF and CR are stepped over; any other blank, such as a form feed, stops here
// and then starts no token.
template <typename Text>
void jsonSkipWhitespace(const Text& aJson, int& aIndex)
{
    const int length = aJson.size();
    while (aIndex < length) {
        const ushort c = aJson.at(aIndex);
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            break;
        ++aIndex;
    }
}

// Plus, dot and exponent letters count so that a run such as -1.5e+3 is taken in one piece, though
// a number token itself only starts at a minus or a digit.
bool jsonIsNumberChar(ushort aUnit)
{
    return (aUnit >= '0' && aUnit <= '9') || aUnit == '+' || aUnit == '-' || aUnit == '.' || aUnit == 'e' || aUnit == 'E';
}

// Index of the last character of the run of number characters that starts at aIndex.
template <typename Text>
int jsonNumberEnd(const Text& aJson, int aIndex)
{
    const int length = aJson.size();
    int end = aIndex;
    while (end < length && jsonIsNumberChar(aJson.at(end)))
        ++end;
    // With no number character at aIndex this gives aIndex - 1, a run of length zero;
    // jsonParseNumber is only reached after a minus or digit was seen, so its run has at least one
    // unit.
    return end - 1;
}

// Only the keyword's letters are compared, so in nullx the null matches and the x is left for the
// next token; a text too short for the word fails before any character is read.
template <typename Text>
bool jsonKeywordAt(const Text& aJson, int aIndex, QLatin1String aWord)
{
    if (aJson.size() - aIndex < aWord.size())
        return false;
    for (int i = 0; i < aWord.size(); ++i) {
        if (aJson.at(aIndex + i) != ushort(uchar(aWord.at(i).toLatin1())))
            return false;
    }
    return true;
}

template <typename Text>
int jsonNextToken(const Text& aJson, int& aIndex)
{
    jsonSkipWhitespace(aJson, aIndex);
    if (aIndex >= aJson.size())
        return TokenNone;

    // A character outside ASCII starts no token.
    const ushort c = aJson.at(aIndex);
    // The character is consumed first so one-character tokens return with aIndex past them; for a
    // number only its first character is consumed, which is why the readers look ahead instead of
    // using this index.
    ++aIndex;
    switch (c) {
    case '{': return TokenObjectOpen;
    case '}': return TokenObjectClose;
    case '[': return TokenArrayOpen;
    case ']': return TokenArrayClose;
    case ':': return TokenColon;
    case ',': return TokenComma;
    case '"': return TokenString;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
        return TokenNumber;
    default:
        break;
    }
    // Nothing matched, so step back: the keyword checks start at the character itself, and
    // TokenNone leaves aIndex on it.
    --aIndex;

    if (jsonKeywordAt(aJson, aIndex, QLatin1String("true"))) {
        aIndex += 4;
        return TokenTrue;
    }
    if (jsonKeywordAt(aJson, aIndex, QLatin1String("false"))) {
        aIndex += 5;
        return TokenFalse;
    }
    if (jsonKeywordAt(aJson, aIndex, QLatin1String("null"))) {
        aIndex += 4;
        return TokenNull;
    }
    return TokenNone;
}

template <typename Text>
int jsonLookAhead(const Text& aJson, int aIndex)
{
    // aIndex is taken by value, so the caller's index does not move and the caller can choose a
    // reader before anything is consumed.
    return jsonNextToken(aJson, aIndex);
}

template <typename Text>
QString jsonParseString(const Text& aJson, int& aIndex, bool& aOk)
{
    jsonSkipWhitespace(aJson, aIndex);
    // The opening quote: whatever character stands here is taken for it.
    ++aIndex;

    const int length = aJson.size();
    QString text;
    while (true) {
        // The characters up to the next quote or backslash go in one piece.
        int plain = aIndex;
        while (plain < length && aJson.at(plain) != '"' && aJson.at(plain) != '\\')
            ++plain;
        aJson.appendTo(text, aIndex, plain - aIndex);
        aIndex = plain;
        if (aIndex >= length) {
            aOk = false;
            return QString();
        }
        // aIndex moves past the quote or backslash either way; a backslash means the next unit is
        // the escape letter.
        if (aJson.at(aIndex++) == '"')
            return text;

        if (aIndex >= length) {
            aOk = false;
            return QString();
        }
        const ushort escaped = aJson.at(aIndex++);
        switch (escaped) {
        case '"':
        case '\\':
        case '/':
            text.append(QChar(escaped));
            break;
        case 'b': text.append(QChar(0x08)); break;
        case 'f': text.append(QChar(0x0C)); break;
        case 'n': text.append(QChar(0x0A)); break;
        case 'r': text.append(QChar(0x0D)); break;
        case 't': text.append(QChar(0x09)); break;
        case 'u': {
            if (length - aIndex < 4) {
                aOk = false;
                return QString();
            }
            // One UTF-16 unit per escape: a surrogate pair takes two escapes.
            const ushort unit = aJson.text(aIndex, 4).toUShort(nullptr, 16);
            text.append(QChar(unit));
            aIndex += 4;
            break;
        }
        default:
            // An unknown escape is dropped together with its backslash.
            break;
        }
    }
}

template <typename Text>
QVariant jsonParseNumber(const Text& aJson, int& aIndex)
{
    jsonSkipWhitespace(aJson, aIndex);
    const int end = jsonNumberEnd(aJson, aIndex);
    // For the text -12.5, the run is five units, number holds -12.5 and aIndex ends on the unit
    // after the 5.
    const QString number = aJson.text(aIndex, end - aIndex + 1);
    aIndex = end + 1;

    bool converted = false;
    // A dot picks a double; a run with a dot that does not convert, such as 1.2.3, gives 0.0.
    if (number.contains(QLatin1Char('.'))) {
        const double value = number.toDouble(&converted);
        return converted ? value : 0.0;
    }
    // Negative integers try int, then qlonglong: -5 stays an int, -3000000000 becomes a qlonglong,
    // and one below the qlonglong range is returned as its text.
    if (number.startsWith(QLatin1Char('-'))) {
        const int asInt = number.toInt(&converted);
        if (converted)
            return asInt;
        const qlonglong asLongLong = number.toLongLong(&converted);
        if (converted)
            return asLongLong;
        return number;
    }
    // Non-negative integers try uint first: 3000000000 fits and stays a uint, a value past 32 bits
    // becomes a qulonglong, and one past 64 bits is returned as its text.
    const uint asUInt = number.toUInt(&converted);
    if (converted)
        return asUInt;
    const qulonglong asULongLong = number.toULongLong(&converted);
    if (converted)
        return asULongLong;
    return number;
}

template <typename Text>
QVariant jsonParseObject(const Text& aJson, int& aIndex, bool& aOk, int aDepth)
{
    // Consumes the opening brace that jsonParseValue only peeked at.
    jsonNextToken(aJson, aIndex);
    QVariantMap map;
    while (true) {
        const int token = jsonLookAhead(aJson, aIndex);
        if (token == TokenNone) {
            aOk = false;
            return QVariantMap();
        }
        // Commas are skipped wherever they stand, so both {"a":1 "b":2} and {,"a":1,,} read as
        // objects.
        if (token == TokenComma) {
            jsonNextToken(aJson, aIndex);
            continue;
        }
        if (token == TokenObjectClose) {
            jsonNextToken(aJson, aIndex);
            return map;
        }

        const QString key = jsonParseString(aJson, aIndex, aOk);
        if (!aOk)
            return QVariantMap();
        if (jsonNextToken(aJson, aIndex) != TokenColon) {
            aOk = false;
            return QVariantMap();
        }
        const QVariant value = jsonParseValue(aJson, aIndex, aOk, aDepth);
        if (!aOk)
            return QVariantMap();
        // A repeated key replaces the earlier value, so the last one in the text wins.
        map.insert(key, value);
    }
}

template <typename Text>
QVariant jsonParseArray(const Text& aJson, int& aIndex, bool& aOk, int aDepth)
{
    // Consumes the opening bracket; as in objects, commas are optional, so [1 2] reads as two
    // elements.
    jsonNextToken(aJson, aIndex);
    QVariantList list;
    while (true) {
        const int token = jsonLookAhead(aJson, aIndex);
        if (token == TokenNone) {
            aOk = false;
            return QVariantList();
        }
        if (token == TokenComma) {
            jsonNextToken(aJson, aIndex);
            continue;
        }
        if (token == TokenArrayClose) {
            jsonNextToken(aJson, aIndex);
            return list;
        }

        const QVariant value = jsonParseValue(aJson, aIndex, aOk, aDepth);
        if (!aOk)
            return QVariantList();
        list.append(value);
    }
}

// aDepth counts the objects and arrays that enclose the value being read.
template <typename Text>
QVariant jsonParseValue(const Text& aJson, int& aIndex, bool& aOk, int aDepth)
{
    switch (jsonLookAhead(aJson, aIndex)) {
    case TokenObjectOpen:
    case TokenArrayOpen: {
        // The top-level call passes 0 and each container adds one, so up to jsonMaxDepth nested
        // containers are read and the next one fails before any recursion.
        if (aDepth >= jsonMaxDepth) {
            aOk = false;
            return QVariant();
        }
        const bool isObject = jsonLookAhead(aJson, aIndex) == TokenObjectOpen;
        return isObject ? jsonParseObject(aJson, aIndex, aOk, aDepth + 1)
                        : jsonParseArray(aJson, aIndex, aOk, aDepth + 1);
    }
    case TokenString: {
        const QString text = jsonParseString(aJson, aIndex, aOk);
        return aOk ? QVariant(text) : QVariant();
    }
    case TokenNumber:
        // No token is consumed first: jsonParseNumber reads the whole run from aIndex itself.
        return jsonParseNumber(aJson, aIndex);
    case TokenTrue:
        // The lookahead only peeked; this call moves aIndex past the keyword.
        jsonNextToken(aJson, aIndex);
        return true;
    case TokenFalse:
        jsonNextToken(aJson, aIndex);
        return false;
    case TokenNull:
        jsonNextToken(aJson, aIndex);
        return QVariant();
    default:
        aOk = false;
        return QVariant();
    }
}

// Each writer writes the text of its value and answers false when the value (or anything
// inside it) cannot be written; the writer then holds a partial text that the caller
// throws away.
bool jsonSerializeValue(const QVariant& aData, MJsonWriter& aOut);

template <typename Container>
bool jsonSerializeObject(const Container& aData, MJsonWriter& aOut)
{
    // A QVariantMap is iterated in ascending key order; a separator goes before every member but
    // the first.
    aOut.openObject();
    bool first = true;
    for (auto it = aData.cbegin(); it != aData.cend(); ++it) {
        if (!first)
            aOut.separator();
        first = false;
        aOut.key(it.key());
        if (!jsonSerializeValue(it.value(), aOut))
            return false;
    }
    aOut.closeObject();
    return true;
}

bool jsonSerializeMap(const QVariantMap& aData, MJsonWriter& aOut)
{
    return jsonSerializeObject(aData, aOut);
}

bool jsonSerializeHash(const QVariantHash& aData, MJsonWriter& aOut)
{
    return jsonSerializeObject(aData, aOut);
}

template <typename List>
bool jsonSerializeList(const List& aData, MJsonWriter& aOut)
{
    aOut.openArray();
    bool first = true;
    for (const auto& element : aData) {
        if (!first)
            aOut.separator();
        first = false;
        if (!jsonSerializeValue(element, aOut))
            return false;
    }
    aOut.closeArray();
    return true;
}

bool jsonSerializeValue(const QVariant& aData, MJsonWriter& aOut)
{
    // An invalid variant, which is what jsonParse makes of null, is written as null, so parsed
    // nulls come back out.
    if (!aData.isValid()) {
        aOut.null();
        return true;
    }

    // Containers and texts are read in place; a conversion would copy them.
    const int type = aData.userType();
    if (type == QMetaType::QVariantList)
        return jsonSerializeList(*static_cast<const QVariantList*>(aData.constData()), aOut);
    if (type == QMetaType::QStringList)
        return jsonSerializeList(*static_cast<const QStringList*>(aData.constData()), aOut);
    if (type == QMetaType::QVariantHash)
        return jsonSerializeHash(*static_cast<const QVariantHash*>(aData.constData()), aOut);
    if (type == QMetaType::QVariantMap)
        return jsonSerializeMap(*static_cast<const QVariantMap*>(aData.constData()), aOut);
    if (type == QMetaType::QString) {
        aOut.text(*static_cast<const QString*>(aData.constData()));
        return true;
    }
    if (type == QMetaType::QByteArray) {
        aOut.text(QString::fromUtf8(*static_cast<const QByteArray*>(aData.constData())));
        return true;
    }
    // Double is checked before the integer branches so 1.5 goes through real instead of an integer
    // conversion; real refuses inf and NaN, failing the whole write.
    if (type == QMetaType::Double)
        return aOut.real(*static_cast<const double*>(aData.constData()));
    // Bool is checked before canConvert<qlonglong>, which a bool passes, so true is written as
    // true and not as 1.
    if (type == QMetaType::Bool) {
        aOut.boolean(aData.toBool());
        return true;
    }
    // A QSize of 640 by 480 becomes the text "640x480".
    if (type == QMetaType::QSize) {
        const QSize size = aData.toSize();
        aOut.text(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()));
        return true;
    }
    // Unsigned 64-bit values go to unsignedInteger before the signed branches, so values above the
    // qlonglong range keep their digits.
    if (type == QMetaType::ULongLong) {
        aOut.unsignedInteger(aData.toULongLong());
        return true;
    }
    // The commonest integers, without the conversion lookup of the general branch below.
    if (type == QMetaType::Int) {
        aOut.integer(*static_cast<const int*>(aData.constData()));
        return true;
    }
    if (type == QMetaType::LongLong) {
        aOut.integer(*static_cast<const qlonglong*>(aData.constData()));
        return true;
    }
    if (type == QMetaType::UInt) {
        aOut.unsignedInteger(aData.toULongLong());
        return true;
    }
    if (type == QMetaType::Float) {
        // A float takes the integer branch below; Qt's rounding of one that does not fit a
        // 64-bit integer (inf and NaN included) is undefined, so such a value is refused.
        const float value = aData.toFloat();
        if (!(value >= -0x1p63f && value < 0x1p63f))
            return false;
    }
    // Any other type with a conversion to qlonglong is written as an integer, a Float that passed
    // the range check above included.
    if (aData.canConvert<qlonglong>()) {
        aOut.integer(aData.toLongLong());
        return true;
    }
    if (aData.canConvert<long>()) {
        aOut.integer(qlonglong(aData.value<long>()));
        return true;
    }
    if (type == QMetaType::QDateTime) {
        aOut.text(aData.toDateTime().toString(Qt::TextDate));
        return true;
    }
    if (type == QMetaType::QDate) {
        aOut.text(aData.toDate().toString(Qt::TextDate));
        return true;
    }
    // As a last resort, any type Qt can turn into text is written as one; a type with no
    // conversion fails the whole write.
    if (aData.canConvert<QString>()) {
        aOut.text(aData.toString());
        return true;
    }
    return false;
}

} // namespace

QVariant jsonParse(const QString& aJson, bool& aOk)
{
    aOk = true;
    // A null text returns an invalid value with aOk still true, while an empty non-null text finds
    // no token and sets aOk to false.
    if (aJson.isNull())
        return QVariant();
    int index = 0;
    // Only the first value is read; text after it is never looked at and does not affect aOk.
    return jsonParseValue(MJsonText<QChar>(aJson.constData(), aJson.size()), index, aOk, 0);
}

QVariant jsonParse(const QByteArray& aUtf8, bool& aOk)
{
    aOk = true;
    if (aUtf8.isNull())
        return QVariant();
    // QString::fromUtf8 ends the text at its first zero byte.
    const char* const bytes = aUtf8.constData();
    // qstrnlen stops at the first zero byte, so bytes after one are never read on either path.
    const int size = int(qstrnlen(bytes, uint(aUtf8.size())));
    // Outside ASCII, the decoding decides what a broken sequence or a byte order mark
    // becomes: such a text is decoded first, as it always was.
    if (std::any_of(bytes, bytes + size, [](char aByte) { return uchar(aByte) >= 0x80; }))
        return jsonParse(QString::fromUtf8(aUtf8), aOk);
    int index = 0;
    // Every byte is ASCII here, so each byte is read as the character it encodes, with no decoded
    // copy.
    return jsonParseValue(MJsonText<char>(bytes, size), index, aOk, 0);
}

QByteArray jsonSerialize(const QVariant& aData, bool& aOk)
{
    MJsonWriter writer;
    aOk = jsonSerializeValue(aData, writer);
    // A failed write returns a null array rather than the partial text left in the writer.
    if (!aOk)
        return QByteArray();
    return writer.toByteArray();
}

QByteArray jsonSerialize(const QVariant& aData)
{
    bool ok = true;
    // The failure flag is dropped, so a failure shows only as the null result.
    return jsonSerialize(aData, ok);
}

// Example: {"a":"}"} arriving as {"a": and then "}"} takes two calls. The first stops with scanned
// 5 and Incomplete. The second resumes at byte 5, passes over the brace inside the string, and
// closes at the last byte with end 9.
MJsonObjectScan jsonScanObject(const QByteArray& aText, MJsonObjectScan aScan)
{
    const int size = aText.size();
    const char* const text = aText.constData();
    int i = aScan.scanned;
    // The loop stops at a verdict, so bytes after the closing brace stay unscanned and scanned can
    // end below size.
    while (aScan.verdict == MJsonObjectScan::Incomplete && i < size) {
        const char c = text[i++];
        if (aScan.inString) {
            // The escape flag makes the byte after a backslash plain, so an escaped quote does not
            // end the string.
            if (aScan.escaped)
                aScan.escaped = false;
            else if (c == '\\')
                aScan.escaped = true;
            else if (c == '"')
                aScan.inString = false;
        } else if (aScan.depth == 0) {
            // Before the object: blanks, then its opening brace and nothing else.
            if (c == '{')
                aScan.depth = 1;
            else if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                aScan.verdict = MJsonObjectScan::NotAnObject;
        } else if (c == '"') {
            // Strings are tracked only inside the object; before its brace, a quote is not a blank
            // and gives NotAnObject.
            aScan.inString = true;
        } else if (c == '{' || c == '[') {
            ++aScan.depth;
        } else if ((c == '}' || c == ']') && --aScan.depth == 0) {
            aScan.verdict = MJsonObjectScan::Complete;
            aScan.end = i;
        }
    }
    aScan.scanned = i;
    return aScan;
}
