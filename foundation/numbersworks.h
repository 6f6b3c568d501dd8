#pragma once
// Small helpers for texts that cross the system's borders: prices shown to people,
// numbers typed by people, delimited lines of the link file, and a growing line list.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class MNumbersWorks : public QObject
{
    Q_OBJECT
public:
    // Fixed notation with two decimals, in the system locale's separators and grouping.
    static QString formatMoney(double aValue);
    // Blanks removed, decimal comma taken as a point, converted with the C locale.
    // A text that does not convert, or converts to inf or NaN, gives 0.
    static double parseNumber(const QString& aText);
    // The same; *aOk (when given) tells whether the text was a finite number, so that a
    // caller can tell a typing error from a real 0.
    static double parseNumber(const QString& aText, bool* aOk);
};

// Splits a delimited line (UTF-8 encoded first) into fields. A separator of other than
// one character splits at ";". Quoted fields may hold the separator and doubled quotes.
QList<QByteArray> splitLine(const QString& aLine, const QString& aSeparator);
QList<QByteArray> splitLineBytes(const QByteArray& aLine, const QString& aSeparator);

// Two quotes in a row become one; a quote followed by another byte is dropped; a quote
// that is the last byte is kept.
QByteArray unescapeQuotes(char aQuote, const QByteArray& aField);

// The element at aIndex for writing, after appending empty strings as needed.
// aIndex must not be negative.
QString& stringListAt(QStringList& aList, int aIndex);
