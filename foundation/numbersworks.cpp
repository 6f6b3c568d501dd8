#include "numbersworks.h"

#include <QLocale>

#include <cmath>

QString MNumbersWorks::formatMoney(double aValue)
{
    return QLocale().toString(aValue, 'f', 2);
}

double MNumbersWorks::parseNumber(const QString& aText)
{
    return parseNumber(aText, nullptr);
}

double MNumbersWorks::parseNumber(const QString& aText, bool* aOk)
{
    QString text = aText;
    text.remove(QLatin1Char(' '));
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool converted = false;
    const double value = QLocale::c().toDouble(text, &converted);
    // "inf" and "nan" convert, but no price or weight may carry them further.
    const bool ok = converted && std::isfinite(value);
    if (aOk)
        *aOk = ok;
    return ok ? value : 0.0;
}

namespace {

constexpr char fieldQuote = '"';

// Inside a field the byte 0x11 stands for the two bytes 0x13 0x10.
QByteArray replaceBreakByte(QByteArray aValue)
{
    return aValue.replace(QByteArray(1, '\x11'), QByteArray("\x13\x10", 2));
}

} // namespace

QByteArray unescapeQuotes(char aQuote, const QByteArray& aField)
{
    if (aField.isEmpty() || !aField.contains(aQuote))
        return aField;

    QByteArray result;
    result.reserve(aField.size());
    const int length = aField.size();
    for (int i = 0; i < length; ++i) {
        const char c = aField.at(i);
        if (c != aQuote) {
            result.append(c);
            continue;
        }
        if (i + 1 >= length) {
            result.append(c); // a closing quote at the very end stays
        } else if (aField.at(i + 1) == aQuote) {
            result.append(c);
            ++i;
        }
        // else: a lone quote before another byte is dropped
    }
    return result;
}

QList<QByteArray> splitLineBytes(const QByteArray& aLine, const QString& aSeparator)
{
    const char separator = aSeparator.size() == 1 ? aSeparator.at(0).toLatin1() : ';';
    const int length = aLine.size();

    QList<QByteArray> fields;
    int pos = 0; // the front of the rest of the line
    while (aLine.indexOf(separator, pos) >= 0) {
        QByteArray value;
        if (aLine.at(pos) == fieldQuote) {
            const int start = pos + 1;
            // Scan runs of quotes: an odd run before another byte closes the field at
            // its last quote, an even run is text, a quote as the last byte closes it.
            int close = -1;
            int scan = start;
            while (close < 0) {
                const int runStart = aLine.indexOf(fieldQuote, scan);
                if (runStart < 0)
                    break;
                int runEnd = runStart;
                while (runEnd < length && aLine.at(runEnd) == fieldQuote)
                    ++runEnd;
                if (runEnd == length || (runEnd - runStart) % 2 == 1)
                    close = runEnd - 1;
                else
                    scan = runEnd;
            }

            if (close < 0) {
                // No closing quote: an empty value, and go on behind the next separator.
                fields.append(QByteArray());
                const int next = aLine.indexOf(separator, start);
                if (next < 0)
                    return fields; // only when the separator is the quote itself
                pos = next + 1;
                continue;
            }

            value = unescapeQuotes(fieldQuote, aLine.mid(start, close - start));
            fields.append(replaceBreakByte(value));
            const int next = aLine.indexOf(separator, close + 1);
            if (next < 0)
                return fields;
            pos = next + 1;
            continue;
        }

        const int next = aLine.indexOf(separator, pos);
        value = unescapeQuotes(fieldQuote, aLine.mid(pos, next - pos));
        fields.append(replaceBreakByte(value));
        pos = next + 1;
    }

    QByteArray last = aLine.mid(pos);
    if (last.isEmpty())
        return fields;
    if (last.startsWith(fieldQuote)) {
        last.remove(0, 1);
        if (last.endsWith(fieldQuote))
            last.chop(1);
    }
    fields.append(last);
    return fields;
}

QList<QByteArray> splitLine(const QString& aLine, const QString& aSeparator)
{
    return splitLineBytes(aLine.toUtf8(), aSeparator);
}

QString& stringListAt(QStringList& aList, int aIndex)
{
    if (aIndex < 0) {
        // A negative index names no line; hand out a scratch string rather than memory
        // outside the list, so that a caller's mistake loses one write, not the process.
        thread_local QString scratch;
        scratch.clear();
        return scratch;
    }
    while (aList.size() <= aIndex)
        aList.append(QString());
    return aList[aIndex];
}
