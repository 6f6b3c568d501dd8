#include "json.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QSize>
#include <QStringList>

#include <cmath>

namespace {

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

QVariant jsonParseValue(const QString& aJson, int& aIndex, bool& aOk, int aDepth);

void jsonSkipWhitespace(const QString& aJson, int& aIndex)
{
    const int length = aJson.size();
    while (aIndex < length) {
        const ushort c = aJson.at(aIndex).unicode();
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            break;
        ++aIndex;
    }
}

// Index of the last character of the run of number characters that starts at aIndex.
int jsonNumberEnd(const QString& aJson, int aIndex)
{
    static const QString numberChars = QStringLiteral("0123456789+-.eE");
    const int length = aJson.size();
    int end = aIndex;
    while (end < length && numberChars.contains(aJson.at(end)))
        ++end;
    return end - 1;
}

bool jsonKeywordAt(const QString& aJson, int aIndex, QLatin1String aWord)
{
    return aJson.size() - aIndex >= aWord.size() && aJson.midRef(aIndex, aWord.size()) == aWord;
}

int jsonNextToken(const QString& aJson, int& aIndex)
{
    jsonSkipWhitespace(aJson, aIndex);
    if (aIndex >= aJson.size())
        return TokenNone;

    // Characters outside Latin-1 come out as 0 here and so start no token.
    const char c = aJson.at(aIndex).toLatin1();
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

int jsonLookAhead(const QString& aJson, int aIndex)
{
    return jsonNextToken(aJson, aIndex);
}

QVariant jsonParseString(const QString& aJson, int& aIndex, bool& aOk)
{
    jsonSkipWhitespace(aJson, aIndex);
    // The opening quote: whatever character stands here is taken for it.
    ++aIndex;

    const int length = aJson.size();
    QString text;
    while (true) {
        if (aIndex >= length) {
            aOk = false;
            return QVariant();
        }
        const QChar c = aJson.at(aIndex++);
        if (c == QLatin1Char('"'))
            return text;
        if (c != QLatin1Char('\\')) {
            text.append(c);
            continue;
        }

        if (aIndex >= length) {
            aOk = false;
            return QVariant();
        }
        const QChar escaped = aJson.at(aIndex++);
        switch (escaped.unicode()) {
        case '"':
        case '\\':
        case '/':
            text.append(escaped);
            break;
        case 'b': text.append(QChar(0x08)); break;
        case 'f': text.append(QChar(0x0C)); break;
        case 'n': text.append(QChar(0x0A)); break;
        case 'r': text.append(QChar(0x0D)); break;
        case 't': text.append(QChar(0x09)); break;
        case 'u': {
            if (length - aIndex < 4) {
                aOk = false;
                return QVariant();
            }
            // One UTF-16 unit per escape: a surrogate pair takes two escapes.
            const ushort unit = aJson.midRef(aIndex, 4).toUShort(nullptr, 16);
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

QVariant jsonParseNumber(const QString& aJson, int& aIndex)
{
    jsonSkipWhitespace(aJson, aIndex);
    const int end = jsonNumberEnd(aJson, aIndex);
    const QString number = aJson.mid(aIndex, end - aIndex + 1);
    aIndex = end + 1;

    bool converted = false;
    if (number.contains(QLatin1Char('.'))) {
        const double value = number.toDouble(&converted);
        return converted ? value : 0.0;
    }
    if (number.startsWith(QLatin1Char('-'))) {
        const int asInt = number.toInt(&converted);
        if (converted)
            return asInt;
        const qlonglong asLongLong = number.toLongLong(&converted);
        if (converted)
            return asLongLong;
        return number;
    }
    const uint asUInt = number.toUInt(&converted);
    if (converted)
        return asUInt;
    const qulonglong asULongLong = number.toULongLong(&converted);
    if (converted)
        return asULongLong;
    return number;
}

QVariant jsonParseObject(const QString& aJson, int& aIndex, bool& aOk, int aDepth)
{
    jsonNextToken(aJson, aIndex);
    QVariantMap map;
    while (true) {
        const int token = jsonLookAhead(aJson, aIndex);
        if (token == TokenNone) {
            aOk = false;
            return QVariantMap();
        }
        if (token == TokenComma) {
            jsonNextToken(aJson, aIndex);
            continue;
        }
        if (token == TokenObjectClose) {
            jsonNextToken(aJson, aIndex);
            return map;
        }

        const QString key = jsonParseString(aJson, aIndex, aOk).toString();
        if (!aOk)
            return QVariantMap();
        if (jsonNextToken(aJson, aIndex) != TokenColon) {
            aOk = false;
            return QVariantMap();
        }
        const QVariant value = jsonParseValue(aJson, aIndex, aOk, aDepth);
        if (!aOk)
            return QVariantMap();
        map.insert(key, value);
    }
}

QVariant jsonParseArray(const QString& aJson, int& aIndex, bool& aOk, int aDepth)
{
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
QVariant jsonParseValue(const QString& aJson, int& aIndex, bool& aOk, int aDepth)
{
    switch (jsonLookAhead(aJson, aIndex)) {
    case TokenObjectOpen:
    case TokenArrayOpen: {
        if (aDepth >= jsonMaxDepth) {
            aOk = false;
            return QVariant();
        }
        const bool isObject = jsonLookAhead(aJson, aIndex) == TokenObjectOpen;
        return isObject ? jsonParseObject(aJson, aIndex, aOk, aDepth + 1)
                        : jsonParseArray(aJson, aIndex, aOk, aDepth + 1);
    }
    case TokenString:
        return jsonParseString(aJson, aIndex, aOk);
    case TokenNumber:
        return jsonParseNumber(aJson, aIndex);
    case TokenTrue:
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

QString jsonEscapeString(const QString& aText)
{
    QString text = aText;
    // The backslash goes first so that the backslashes inserted below stay single.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('"'), QLatin1String("\\\""));
    text.replace(QChar(0x08), QLatin1String("\\b"));
    text.replace(QChar(0x0C), QLatin1String("\\f"));
    text.replace(QChar(0x0A), QLatin1String("\\n"));
    text.replace(QChar(0x0D), QLatin1String("\\r"));
    text.replace(QChar(0x09), QLatin1String("\\t"));
    text.replace(QChar(0x1D), QLatin1String("\\u001d"));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QByteArray jsonSerializeValue(const QVariant& aData, bool& aOk);

template <typename Container>
QByteArray jsonSerializeObject(const Container& aData, bool& aOk)
{
    QByteArray result = "{ ";
    bool first = true;
    for (auto it = aData.cbegin(); it != aData.cend(); ++it) {
        const QByteArray value = jsonSerializeValue(it.value(), aOk);
        if (value.isNull()) {
            aOk = false;
            return QByteArray();
        }
        if (!first)
            result += ", ";
        first = false;
        result += jsonEscapeString(it.key()).toUtf8();
        result += " : ";
        result += value;
    }
    result += " }";
    return result;
}

QByteArray jsonSerializeMap(const QVariantMap& aData, bool& aOk)
{
    return jsonSerializeObject(aData, aOk);
}

QByteArray jsonSerializeHash(const QVariantHash& aData, bool& aOk)
{
    return jsonSerializeObject(aData, aOk);
}

QByteArray jsonSerializeList(const QVariantList& aData, bool& aOk)
{
    QByteArray result = "[ ";
    bool first = true;
    for (const QVariant& element : aData) {
        const QByteArray value = jsonSerializeValue(element, aOk);
        if (value.isNull()) {
            aOk = false;
            return QByteArray();
        }
        if (!first)
            result += ", ";
        first = false;
        result += value;
    }
    result += " ]";
    return result;
}

QByteArray jsonSerializeValue(const QVariant& aData, bool& aOk)
{
    if (!aData.isValid())
        return QByteArrayLiteral("null");

    const int type = aData.userType();
    if (type == QMetaType::QVariantList || type == QMetaType::QStringList)
        return jsonSerializeList(aData.toList(), aOk);
    if (type == QMetaType::QVariantHash)
        return jsonSerializeHash(aData.toHash(), aOk);
    if (type == QMetaType::QVariantMap)
        return jsonSerializeMap(aData.toMap(), aOk);
    if (type == QMetaType::QString)
        return jsonEscapeString(aData.toString()).toUtf8();
    if (type == QMetaType::QByteArray)
        return jsonEscapeString(QString::fromUtf8(aData.toByteArray())).toUtf8();
    if (type == QMetaType::Double) {
        const double value = aData.toDouble();
        // JSON has no form for these; the scale must never receive "inf" or "nan".
        if (!std::isfinite(value)) {
            aOk = false;
            return QByteArray();
        }
        QByteArray text = QByteArray::number(value, 'f', 6);
        if (!text.contains('.') && !text.contains('e'))
            text += ".0";
        return text;
    }
    if (type == QMetaType::Bool)
        return aData.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    if (type == QMetaType::QSize) {
        const QSize size = aData.toSize();
        return jsonEscapeString(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())).toUtf8();
    }
    if (type == QMetaType::ULongLong)
        return QByteArray::number(aData.toULongLong());
    if (type == QMetaType::Float) {
        // A float takes the integer branch below; Qt's rounding of one that does not fit a
        // 64-bit integer (inf and NaN included) is undefined, so such a value is refused.
        const float value = aData.toFloat();
        if (!(value >= -0x1p63f && value < 0x1p63f)) {
            aOk = false;
            return QByteArray();
        }
    }
    if (aData.canConvert<qlonglong>())
        return QByteArray::number(aData.toLongLong());
    if (aData.canConvert<long>())
        return QByteArray::number(qlonglong(aData.value<long>()));
    if (type == QMetaType::QDateTime)
        return jsonEscapeString(aData.toDateTime().toString(Qt::TextDate)).toUtf8();
    if (type == QMetaType::QDate)
        return jsonEscapeString(aData.toDate().toString(Qt::TextDate)).toUtf8();
    if (aData.canConvert<QString>())
        return jsonEscapeString(aData.toString()).toUtf8();

    aOk = false;
    return QByteArray();
}

} // namespace

QVariant jsonParse(const QString& aJson, bool& aOk)
{
    aOk = true;
    if (aJson.isNull())
        return QVariant();
    int index = 0;
    return jsonParseValue(aJson, index, aOk, 0);
}

QByteArray jsonSerialize(const QVariant& aData, bool& aOk)
{
    aOk = true;
    const QByteArray result = jsonSerializeValue(aData, aOk);
    if (!aOk || result.isNull()) {
        aOk = false;
        return QByteArray();
    }
    return result;
}

QByteArray jsonSerialize(const QVariant& aData)
{
    bool ok = true;
    return jsonSerialize(aData, ok);
}
