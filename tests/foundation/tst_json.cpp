// The JSON reader and writer: the writer's exact bytes (what the smart scale receives),
// the reader's result types, and agreement with python3's json module.
#include "childprocess.h"
#include "json.h"

#include <QtTest>

#include <QJsonDocument>
#include <QPoint>
#include <QRandomGenerator>
#include <QSize>
#include <QUrl>

#include <cmath>
#include <limits>

// The writer_data and reader_data tables have QVariant columns, and QTest::addColumn needs each
// column type known to Qt's meta-type system.
Q_DECLARE_METATYPE(QVariant)

class TestJson : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs each private slot as a test function, in declaration order. A slot ending in
    // _data fills the rows that its namesake fetches with QFETCH, and the namesake then runs once
    // per row.
    void goldenLine();
    void writer_data();
    void writer();
    void writerEscapes_data();
    void writerEscapes();
    void writerDoublesAsQt_data();
    void writerDoublesAsQt();
    void writerTextsAsQtEncodes();
    void writerSliceBoundaries_data();
    void writerSliceBoundaries();
    void writerFailsOnNestedUnsupported_data();
    void writerFailsOnNestedUnsupported();
    void reader_data();
    void reader();
    void readerNullText();
    void readerOfBytesAsOfText_data();
    void readerOfBytesAsOfText();
    void readerOfBytesGenerated();
    void depthLimit_data();
    void depthLimit();
    void veryDeepInputFails();
    void pythonReadsWriterOutput();
    void readerReadsPythonOutput();
    void objectScan_data();
    void objectScan();

private:
    // richTree builds the one tree that both python3 round trips use, so that writing and reading
    // are checked against the same values.
    static QVariant richTree();
    // runPython wraps K7Test::runPython. aOk reports whether the child succeeded, and standard
    // output is returned either way.
    static QByteArray runPython(const QString& aScript, const QByteArray& aInput, bool& aOk);
};

namespace {

// Equal values of equal types, all the way down (QVariant's own == takes 7u and 7 as equal).
bool sameTree(const QVariant& aLeft, const QVariant& aRight, QString& aWhere)
{
    // Comparing types first makes 7u against 7 a mismatch before any value is looked at. Comparing
    // validity keeps an invalid value apart from a valid one. aWhere is only written on a
    // mismatch, and it names the first one found.
    if (aLeft.userType() != aRight.userType() || aLeft.isValid() != aRight.isValid()) {
        aWhere = QStringLiteral("type %1 vs %2").arg(aLeft.typeName()).arg(aRight.typeName());
        return false;
    }
    // The two maps are walked together. QVariantMap keeps its keys sorted, so equal key sets
    // always give equal key lists, and the list comparison below checks both names and count.
    if (aLeft.userType() == QMetaType::QVariantMap) {
        const QVariantMap l = aLeft.toMap();
        const QVariantMap r = aRight.toMap();
        if (l.keys() != r.keys()) {
            aWhere = QStringLiteral("keys");
            return false;
        }
        // The recursion stops at the first differing member. aWhere then holds the description
        // from the deepest pair that failed, not from the enclosing container.
        for (auto it = l.cbegin(); it != l.cend(); ++it)
            if (!sameTree(it.value(), r.value(it.key()), aWhere))
                return false;
        return true;
    }
    // Lists must match in size and then element by element in order. For example, [1u, 2u] and
    // [1u, 2] fail at the second element, on type.
    if (aLeft.userType() == QMetaType::QVariantList) {
        const QVariantList l = aLeft.toList();
        const QVariantList r = aRight.toList();
        if (l.size() != r.size()) {
            aWhere = QStringLiteral("list size");
            return false;
        }
        for (int i = 0; i < l.size(); ++i)
            if (!sameTree(l.at(i), r.at(i), aWhere))
                return false;
        return true;
    }
    // Doubles are compared with ==, so NaN never matches itself and 0.0 equals -0.0. The comma
    // expression records "double" in aWhere and yields false.
    if (aLeft.userType() == QMetaType::Double)
        return aLeft.toDouble() == aRight.toDouble() || (aWhere = QStringLiteral("double"), false);
    // Only values of equal type reach this line, so QVariant's looser == cannot hide a type
    // difference here.
    if (aLeft != aRight) {
        aWhere = QStringLiteral("value %1 vs %2").arg(aLeft.toString(), aRight.toString());
        return false;
    }
    return true;
}

// Builds aDepth openings followed by aDepth closings. For example, nested(2, "[", "]") gives
// "[[]]", and nested(2, "{\"k\":", "}") gives "{\"k\":{\"k\":}}".
QString nested(int aDepth, const QString& aOpen, const QString& aClose)
{
    return aOpen.repeated(aDepth) + aClose.repeated(aDepth);
}

// A text as the writer must give it: the eight escapes applied, then Qt's UTF-8 encoding
// (which writes a surrogate without its partner as "?").
QByteArray escapedAsQtEncodes(const QString& aText)
{
    // The backslash is replaced first. Otherwise the backslashes brought in by the later escapes
    // would be doubled again: a newline would become "\\\\n" instead of "\\n".
    QString escaped = aText;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('"'), QLatin1String("\\\""))
        .replace(QChar(0x08), QLatin1String("\\b"))
        .replace(QChar(0x0C), QLatin1String("\\f"))
        .replace(QChar(0x0A), QLatin1String("\\n"))
        .replace(QChar(0x0D), QLatin1String("\\r"))
        .replace(QChar(0x09), QLatin1String("\\t"))
        .replace(QChar(0x1D), QLatin1String("\\u001d"));
    // Encoding happens after escaping, so the escapes are plain ASCII in the result. Any unpaired
    // surrogate is left to toUtf8, which writes it as "?".
    return '"' + escaped.toUtf8() + '"';
}

} // namespace

// One whole command as the writer must emit it. QVariantMap orders the keys, so "goods-price"
// comes before "id" whatever the insertion order. The empty map gives "{  }" with two spaces, and
// the double gets six decimals.
void TestJson::goldenLine()
{
    QVariantMap map;
    map.insert(QStringLiteral("command"), QStringLiteral("EndUpdate"));
    map.insert(QStringLiteral("data"), QVariantMap());
    map.insert(QStringLiteral("id"), 5);
    map.insert(QStringLiteral("goods-price"), 12.5);
    // ok starts false, so passing also shows that the writer sets it to true on success.
    bool ok = false;
    QCOMPARE(jsonSerialize(map, ok),
             QByteArray(R"({ "command" : "EndUpdate", "data" : {  }, "goods-price" : 12.500000, "id" : 5 })"));
    QVERIFY(ok);
}

void TestJson::writer_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("expected"); // a null array: the value is refused

    // The hash holds a single key, so the order in which QVariantHash iterates cannot change the
    // expected text.
    QVariantHash hash;
    hash.insert(QStringLiteral("k"), QVariantList { 1, QStringLiteral("v") });
    // The keys are inserted out of order. The expected text sorts them by UTF-16 code unit: "B"
    // comes before the lowercase keys, and "a" comes before "a\"key" because it is that key's
    // prefix.
    QVariantMap keyOrder;
    keyOrder.insert(QStringLiteral("b"), 2);
    keyOrder.insert(QStringLiteral("a"), 1);
    keyOrder.insert(QStringLiteral("B"), 3);
    keyOrder.insert(QStringLiteral("a\"key"), true);

    // An invalid QVariant is written as the keyword null, not refused, both alone and inside a
    // list.
    QTest::newRow("invalid is null") << QVariant() << QByteArray("null");
    QTest::newRow("empty map") << QVariant(QVariantMap()) << QByteArray("{  }");
    QTest::newRow("empty hash") << QVariant(QVariantHash()) << QByteArray("{  }");
    QTest::newRow("empty list") << QVariant(QVariantList()) << QByteArray("[  ]");
    QTest::newRow("empty string list") << QVariant(QStringList()) << QByteArray("[  ]");
    QTest::newRow("string list") << QVariant(QStringList { "a", "b\"" }) << QByteArray(R"([ "a", "b\"" ])");
    QTest::newRow("list with null") << QVariant(QVariantList { QVariant(), 1, false })
                                    << QByteArray("[ null, 1, false ]");
    QTest::newRow("keys ascending, escaped") << QVariant(keyOrder)
                                             << QByteArray(R"({ "B" : 3, "a" : 1, "a\"key" : true, "b" : 2 })");
    QTest::newRow("hash") << QVariant(hash) << QByteArray(R"({ "k" : [ 1, "v" ] })");
    QTest::newRow("double 12.5") << QVariant(12.5) << QByteArray("12.500000");
    QTest::newRow("double 3.0") << QVariant(3.0) << QByteArray("3.000000");
    QTest::newRow("double rounds") << QVariant(0.1234567) << QByteArray("0.123457");
    QTest::newRow("double tiny") << QVariant(0.0000001) << QByteArray("0.000000");
    QTest::newRow("double 100") << QVariant(100.0) << QByteArray("100.000000");
    QTest::newRow("double negative") << QVariant(-2.5) << QByteArray("-2.500000");
    // The fixed six-decimal form never switches to an exponent: 1e20 comes out as 21 integer
    // digits followed by ".000000".
    QTest::newRow("double 1e20 stays fixed") << QVariant(1e20) << QByteArray("100000000000000000000.000000");
    QTest::newRow("double inf refused") << QVariant(std::numeric_limits<double>::infinity()) << QByteArray();
    QTest::newRow("double -inf refused") << QVariant(-std::numeric_limits<double>::infinity()) << QByteArray();
    QTest::newRow("double nan refused") << QVariant(std::numeric_limits<double>::quiet_NaN()) << QByteArray();
    QTest::newRow("int 100") << QVariant(100) << QByteArray("100");
    // Integers of each width are written in full at their extremes, with no rounding through
    // double.
    QTest::newRow("int min") << QVariant(std::numeric_limits<int>::min()) << QByteArray("-2147483648");
    QTest::newRow("uint max") << QVariant(std::numeric_limits<uint>::max()) << QByteArray("4294967295");
    QTest::newRow("qlonglong min") << QVariant(std::numeric_limits<qlonglong>::min()) << QByteArray("-9223372036854775808");
    QTest::newRow("qulonglong max") << QVariant(std::numeric_limits<qulonglong>::max()) << QByteArray("18446744073709551615");
    QTest::newRow("bool true") << QVariant(true) << QByteArray("true");
    QTest::newRow("bool false") << QVariant(false) << QByteArray("false");
    // A QSize is written as the quoted text width "x" height, negative sizes included.
    QTest::newRow("size") << QVariant(QSize(640, 480)) << QByteArray(R"("640x480")");
    QTest::newRow("size negative") << QVariant(QSize(-1, -1)) << QByteArray(R"("-1x-1")");
    QTest::newRow("string escapes, slash raw")
        << QVariant(QStringLiteral("a\\b\"c\td\x1d/e")) << QByteArray(R"("a\\b\"c\td\u001d/e")");
    QTest::newRow("string short escapes")
        << QVariant(QStringLiteral("\b\f\n\r")) << QByteArray(R"("\b\f\n\r")");
    QTest::newRow("other controls raw") << QVariant(QString(QChar(0x01)) + QChar(0x1F))
                                        << QByteArray("\"\x01\x1f\"");
    QTest::newRow("empty string") << QVariant(QString()) << QByteArray(R"("")");
    QTest::newRow("cyrillic as utf-8") << QVariant(QStringLiteral("Цена ёж"))
                                       << QByteArray("\"\xd0\xa6\xd0\xb5\xd0\xbd\xd0\xb0 \xd1\x91\xd0\xb6\"");
    QTest::newRow("non-BMP as utf-8") << QVariant(QString::fromUcs4(U"\U0001F600"))
                                      << QByteArray("\"\xf0\x9f\x98\x80\"");
    // A QByteArray is read as UTF-8 text and then escaped like a string. The trailing backslash
    // byte becomes two backslashes.
    QTest::newRow("byte array read as utf-8")
        << QVariant(QByteArray("\xd0\xa6\\")) << QByteArray("\"\xd0\xa6\\\\\"");
    // A date is written as a quoted text of weekday, month name, day and year.
    QTest::newRow("date") << QVariant(QDate(2024, 3, 5)) << QByteArray(R"("Tue Mar 5 2024")");
    QTest::newRow("url through its text") << QVariant(QUrl(QStringLiteral("http://127.0.0.1/a")))
                                          << QByteArray(R"("http://127.0.0.1/a")");
    // A float does not take the six-decimal double form. It is written as an integer, and 2.5f
    // comes out as "3".
    QTest::newRow("float takes the integer branch") << QVariant(2.5f) << QByteArray("3");
    QTest::newRow("float inf refused") << QVariant(std::numeric_limits<float>::infinity()) << QByteArray();
    // 1e30 lies beyond even qulonglong's range. The row expects the value to be refused, like the
    // float infinity above it.
    QTest::newRow("float too big refused") << QVariant(1e30f) << QByteArray();
    QTest::newRow("point unsupported") << QVariant(QPoint(1, 2)) << QByteArray();
}

void TestJson::writer()
{
    QFETCH(QVariant, value);
    QFETCH(QByteArray, expected);
    // ok starts at the expected outcome. A refused value therefore starts with ok false, and ok
    // must still be false after the call.
    bool ok = !expected.isNull();
    const QByteArray written = jsonSerialize(value, ok);
    QCOMPARE(written, expected);
    // QByteArray's == treats a null array and an empty one as equal. This line separately demands
    // a null result exactly when the value is refused.
    QCOMPARE(written.isNull(), expected.isNull());
    QCOMPARE(ok, !expected.isNull());
    // The overload without ok must refuse the same values, which it signals only through a null
    // result.
    QCOMPARE(jsonSerialize(value).isNull(), expected.isNull());
}

void TestJson::writerEscapes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");

    // Each escaped character alone and between other text, so that the text before and
    // after an escape is neither lost nor repeated.
    const struct {
        // The code unit of the character that the writer escapes, next to its escape as it must
        // appear in the output.
        ushort character;
        const char* escaped;
    } escapes[] = {
        {'\\', R"(\\)"}, {'"', R"(\")"}, {0x08, R"(\b)"}, {0x0C, R"(\f)"},
        {0x0A, R"(\n)"}, {0x0D, R"(\r)"}, {0x09, R"(\t)"}, {0x1D, R"(\u001d)"},
    };
    // Each escape gets two rows: alone, and doubled between plain text. For the backslash, the
    // second row is ab\\cd in, and "ab\\\\\\\\cd" with both escapes out.
    for (const auto& escape : escapes) {
        const QChar c(escape.character);
        // The row tag carries the code unit in hex, for example "U+001D alone".
        QTest::addRow("U+%04X alone", escape.character) << QString(c) << '"' + QByteArray(escape.escaped) + '"';
        QTest::addRow("U+%04X twice inside text", escape.character)
            << QStringLiteral("ab") + c + c + QStringLiteral("cd")
            << "\"ab" + QByteArray(escape.escaped) + escape.escaped + "cd\"";
    }

    // Every other character below U+0020, U+0000 included, and DEL pass through raw.
    QString controls;
    QByteArray rawControls;
    // The six control characters that have escapes are skipped, and every other one below U+0020
    // goes into one text. The backslash and the quote lie above U+001F, so this loop never reaches
    // them.
    for (ushort c = 0; c < 0x20; ++c) {
        if (c == 0x08 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x1D)
            continue;
        controls += QChar(c);
        rawControls += char(c);
    }
    // DEL is appended to show that the escaping stops at the control range and does not treat
    // U+007F as a control.
    QTest::newRow("other controls raw") << controls + QChar(0x7F) << '"' + rawControls + "\x7f\"";
    // A backslash followed by the letter n must become an escaped backslash and a plain n, and
    // must not be taken for a newline escape.
    QTest::newRow("escaped backslash before n") << QStringLiteral("\\n") << QByteArray(R"("\\n")");
    QTest::newRow("escapes between multi-byte text")
        << QStringLiteral("Ж\"") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("\\\nё")
        << QByteArray("\"\xd0\x96\\\"\xf0\x9f\x98\x80\\\\\\n\xd1\x91\"");
    QTest::newRow("non-BMP beside an escape") << QString::fromUcs4(U"\t\U00010348\U0001F600")
                                              << QByteArray("\"\\t\xf0\x90\x8d\x88\xf0\x9f\x98\x80\"");
    // Long texts are escaped a slice at a time: escapes on both sides of every cut.
    QString longText = QString(4095, QLatin1Char('a')) + QLatin1Char('"') + QString(4100, QChar(0x1D));
    QByteArray longEscaped = '"' + QByteArray(4095, 'a') + "\\\"" + QByteArray("\\u001d").repeated(4100);
    // 3000 pairs of Ж and backslash bring the total to 14196 units, so several more cuts fall
    // between two-byte characters and escapes.
    longText += QStringLiteral("Ж\\").repeated(3000);
    longEscaped += QByteArray("\xd0\x96\\\\").repeated(3000) + '"';
    QTest::newRow("longer than a slice") << longText << longEscaped;
    QTest::newRow("slash and unicode raw") << QStringLiteral("a/\u00e9") << QByteArray("\"a/\xc3\xa9\"");
    // Qt writes a surrogate without its partner as "?", and the text after it as usual.
    QTest::newRow("lone high surrogate, then escapes") << QString(QChar(0xD83D)) + QStringLiteral("\"\tЖ")
                                                       << QByteArray("\"?\\\"\\t\xd0\x96\"");
    // The low surrogate follows a complete pair, so it cannot join it. It must become "?" without
    // disturbing the pair or the U+001D escape after it.
    QTest::newRow("lone low surrogate after a pair") << QString::fromUcs4(U"\U0001F600") + QChar(0xDE00) + QChar(0x1D)
                                                     << QByteArray("\"\xf0\x9f\x98\x80?\\u001d\"");
    QTest::newRow("high surrogate at the end") << QStringLiteral("ё") + QChar(0xD800) << QByteArray("\"\xd1\x91?\"");
}

// Keys and values take the same escapes.
void TestJson::writerEscapes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    // The same text must come out identically as a plain value and as a map key, with " : 1" after
    // the key.
    QCOMPARE(jsonSerialize(text), expected);
    QCOMPARE(jsonSerialize(QVariantMap{{text, 1}}), "{ " + expected + " : 1 }");
    // A byte array is read as UTF-8 up to its first zero byte, if any.
    if (!text.contains(QChar(0)))
        QCOMPARE(jsonSerialize(text.toUtf8()), expected);
}

void TestJson::writerDoublesAsQt_data()
{
    QTest::addColumn<double>("value");
    QTest::newRow("price") << 12.34;
    QTest::newRow("zero") << 0.0;
    // Each row is checked only against QByteArray::number(value, 'f', 6). The row names record how
    // Qt's own text looks for these values.
    QTest::newRow("negative zero is unsigned") << -0.0;
    QTest::newRow("tiny negative keeps its sign") << -1e-7;
    QTest::newRow("smallest subnormal") << std::numeric_limits<double>::denorm_min();
    // 0.0078125 is 2^-7, exactly representable, and its seventh decimal is an exact 5. Rounding to
    // six places is therefore a true tie between 0.007812 and 0.007813.
    QTest::newRow("exact half of the last decimal rounds up") << 0.0078125;
    QTest::newRow("negative exact half") << -0.0078125;
    // 1.0000005 is not exactly representable, so the stored double lies just above or just below
    // the half. A rounding done in two steps could land on the wrong side.
    QTest::newRow("half above an integer") << 1.0000005;
    QTest::newRow("just below the next millionth") << 0.0000009999999;
    QTest::newRow("one millionth") << 0.000001;
    QTest::newRow("largest integer below the limit") << 999999999.0;
    QTest::newRow("just below 10^9") << std::nextafter(1e9, 0.0);
    QTest::newRow("10^9") << 1e9;
    // Above 2^53, doubles step by 2, so 2^53 + 2 is the next one after 2^53. Its integer digits
    // must be written exactly.
    QTest::newRow("2^53 + 2") << 9007199254740994.0;
    QTest::newRow("largest double") << std::numeric_limits<double>::max();
    QTest::newRow("lowest double") << std::numeric_limits<double>::lowest();
}

// The writer's own fast road for doubles must give Qt's text (QByteArray::number with six
// decimals, the form the scale has always received) for every value, also where two
// roundings could disagree.
void TestJson::writerDoublesAsQt()
{
    QFETCH(double, value);
    QCOMPARE(jsonSerialize(value), QByteArray::number(value, 'f', 6));

    // And for values around it, and for many prices, weights and values of any size.
    QRandomGenerator random(qHash(QByteArray(QTest::currentDataTag())));
    for (int i = 0; i < 2000; ++i) {
        // The value one step up or one step down from the row's value, chosen at random.
        const double near = std::nextafter(value, random.bounded(2) ? 1e300 : -1e300);
        // A whole number of cents below 10^7, divided by 100, with a random sign. This gives
        // prices from -99999.99 to 99999.99.
        const double price = (random.bounded(2) ? -1 : 1) * double(random.bounded(10000000)) / 100.0;
        // A number below 2^24 divided by 2^k, with k from 8 to 29. These are exact binary
        // fractions with many decimal digits, for example 3/2^8 = 0.01171875, so ties at the sixth
        // decimal do occur.
        const double halves = double(random.bounded(1 << 24)) / double(1 << random.bounded(8, 30));
        // A random fraction in [0, 1) scaled by 10^e, with e from -8 to 16, and a random sign.
        // This covers magnitudes from far below one millionth up to about 10^16.
        const double anySize = (random.bounded(2) ? -1 : 1) * random.generateDouble() * std::pow(10.0, random.bounded(-8, 17));
        for (const double v : { near, price, halves, anySize }) {
            const QByteArray written = jsonSerialize(v);
            // The failure message prints the value with 17 significant digits, enough to rebuild
            // the exact double that gave the wrong text.
            if (written != QByteArray::number(v, 'f', 6))
                QFAIL(qPrintable(QStringLiteral("%1: %2 instead of %3")
                                     .arg(v, 0, 'g', 17)
                                     .arg(QString::fromLatin1(written), QString::fromLatin1(QByteArray::number(v, 'f', 6)))));
        }
    }
}

// Texts of every sort of character, broken surrogates among them, come out as Qt encodes
// them with the eight escapes applied.
void TestJson::writerTextsAsQtEncodes()
{
    // The pool mixes plain ASCII, all eight escaped characters, other controls and DEL, the last
    // and first units of each UTF-8 length (0x7F/0x80, 0x7FF/0x800, up to 0xFFFF), a byte order
    // mark, and surrogates from both ends of both halves.
    const QVector<ushort> pool = { 'a', 'Z', '0', ' ', '/', '\\', '"', 0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x1D, 0x00,
                                   0x01, 0x1F, 0x7F, 0x80, 0xE9, 0x7FF, 0x800, 0x416, 0x451, 0x2116, 0xFEFF,
                                   0xFFFD, 0xFFFF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xD83D, 0xDE00 };
    const auto reference = escapedAsQtEncodes;
    // A fixed seed makes every run draw the same 5000 texts, so a failure can be repeated.
    QRandomGenerator random(20260305);
    for (int i = 0; i < 5000; ++i) {
        QString text;
        // The first 4800 texts are shorter than 12 units, to cover many neighbour combinations.
        // The last 200 run up to 8999 units, so they cross the writer's slice cuts.
        const int length = int(random.bounded(i < 4800 ? 12 : 9000));
        for (int c = 0; c < length; ++c)
            text += QChar(pool.at(int(random.bounded(pool.size()))));
        // Each text is checked both as a value and as a map key holding itself.
        QCOMPARE(jsonSerialize(text), reference(text));
        QCOMPARE(jsonSerialize(QVariantMap{{text, text}}), "{ " + reference(text) + " : " + reference(text) + " }");
    }
}

// The writer works through long texts a slice of 4096 units at a time: a pair cut by a
// slice's end, and a surrogate without its partner on either side of a cut, at every
// offset around the first two cuts, after text of one, two and three bytes a unit.
void TestJson::writerSliceBoundaries_data()
{
    QTest::addColumn<QString>("text");
    const QString pair = QString::fromUcs4(U"\U0001F600");
    // Unit sequences that could break when a cut falls inside or beside them: a whole pair, a lone
    // surrogate of either half, the halves in the wrong order, and a pair followed by an escape.
    const struct {
        const char* name;
        QString units;
    } odd[] = {
        {"pair", pair},
        {"lone high", QString(QChar(0xD83D))},
        {"lone low", QString(QChar(0xDE00))},
        {"low then high", QString(QChar(0xDE00)) + QChar(0xD83D)},
        {"pair then escape", pair + QChar(0x1D)},
    };
    const struct {
        const char* name;
        QChar unit;
    } fillers[] = { {"a", QLatin1Char('a')}, {"Zh", QChar(0x416)}, {"numero", QChar(0x2116)} };
    // The odd units start from three units before to two after each of the first two cuts. That
    // makes 2 × 6 × 3 × 5 rows, each with and without trailing text.
    for (const int cut : { 4096, 8192 }) {
        for (int offset = -3; offset <= 2; ++offset) {
            for (const auto& filler : fillers) {
                for (const auto& units : odd) {
                    const QString before(cut + offset, filler.unit);
                    QTest::addRow("%s at %d after %s", units.name, cut + offset, filler.name) << before + units.units;
                    QTest::addRow("%s at %d after %s, text after", units.name, cut + offset, filler.name)
                        << before + units.units + QStringLiteral("b\"");
                }
            }
        }
    }
    // 10000 units of pairs only. The 4096 cut falls between two pairs.
    QTest::newRow("pairs only, 5000 of them") << pair.repeated(5000);
    // The leading unit shifts every pair by one place. Unit 4095 is then a high surrogate whose
    // low partner lies past the 4096 cut, and the same happens at every later cut.
    QTest::newRow("a unit, then pairs only") << QLatin1Char('a') + pair.repeated(5000);
}

void TestJson::writerSliceBoundaries()
{
    QFETCH(QString, text);
    const QByteArray expected = escapedAsQtEncodes(text);
    QCOMPARE(jsonSerialize(text), expected);
    QCOMPARE(jsonSerialize(QVariantMap{{text, text}}), "{ " + expected + " : " + expected + " }");
    // Behind other text in one writer, the room of a slice starts elsewhere in the buffer.
    QCOMPARE(jsonSerialize(QVariantList{QString(3000, QChar(0x451)), text}),
             "[ " + escapedAsQtEncodes(QString(3000, QChar(0x451))) + ", " + expected + " ]");
}

void TestJson::writerFailsOnNestedUnsupported_data()
{
    QTest::addColumn<QVariant>("bad");
    QTest::newRow("point") << QVariant(QPoint(1, 2));
    QTest::newRow("nan") << QVariant(std::nan(""));
}

void TestJson::writerFailsOnNestedUnsupported()
{
    QFETCH(QVariant, bad);
    // The unsupported value sits two lists deep in a map. Valid members lie before it and after
    // it: "a" before it, 3 after it, and "second" after the whole "first" map.
    QVariantMap inner;
    inner.insert(QStringLiteral("a"), 1);
    inner.insert(QStringLiteral("z"), QVariantList { 1, QVariantList { 2, bad }, 3 });
    QVariantMap outer;
    outer.insert(QStringLiteral("first"), inner);
    outer.insert(QStringLiteral("second"), QStringLiteral("fine"));
    QVariantHash hash;
    hash.insert(QStringLiteral("h"), outer);

    // The same bad tree is written through a map, a list and a hash. Each container must pass the
    // failure up and give a null result rather than the text written so far.
    for (const QVariant& tree : { QVariant(outer), QVariant(QVariantList { outer }), QVariant(hash) }) {
        // ok starts true, so the writer must clear it.
        bool ok = true;
        const QByteArray written = jsonSerialize(tree, ok);
        QVERIFY(!ok);
        QVERIFY(written.isNull());
    }
}

void TestJson::reader_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QVariant>("expected"); // type and value, compared all the way down

    const QVariant invalid;
    QVariantMap ab;
    // The reader gives unsigned types to non-negative integers, so the expected maps hold 1u and
    // 2u rather than 1 and 2.
    ab.insert(QStringLiteral("a"), 1u);
    ab.insert(QStringLiteral("b"), 2u);
    QVariantMap later;
    later.insert(QStringLiteral("a"), 2u);
    QVariantMap oddKey;
    oddKey.insert(QStringLiteral("key"), 1u);
    QVariantMap withNull;
    withNull.insert(QStringLiteral("n"), QVariant());
    withNull.insert(QStringLiteral("t"), true);

    QTest::newRow("empty text") << QString("") << false << invalid;
    QTest::newRow("blanks only") << QString(" \t\r\n") << false << invalid;
    // The integer ladder: a non-negative number becomes uint, then qulonglong; a negative one
    // becomes int, then qlonglong. A number beyond 64 bits is kept as its text.
    QTest::newRow("7 is uint") << QString("7") << true << QVariant(7u);
    QTest::newRow("-7 is int") << QString("-7") << true << QVariant(-7);
    QTest::newRow("leading zeros") << QString("007") << true << QVariant(7u);
    QTest::newRow("uint max") << QString("4294967295") << true << QVariant(4294967295u);
    QTest::newRow("uint max + 1 is qulonglong") << QString("4294967296") << true << QVariant(Q_UINT64_C(4294967296));
    QTest::newRow("qulonglong max") << QString("18446744073709551615") << true
                                    << QVariant(std::numeric_limits<qulonglong>::max());
    QTest::newRow("beyond 64 bits is text") << QString("18446744073709551616") << true
                                            << QVariant(QStringLiteral("18446744073709551616"));
    QTest::newRow("int min") << QString("-2147483648") << true << QVariant(std::numeric_limits<int>::min());
    QTest::newRow("int min - 1 is qlonglong") << QString("-2147483649") << true << QVariant(Q_INT64_C(-2147483649));
    QTest::newRow("below qlonglong is text") << QString("-9223372036854775809") << true
                                             << QVariant(QStringLiteral("-9223372036854775809"));
    // An exponent without a decimal point leaves the number as text, while 1.5e3 with a point
    // becomes the double 1500.
    QTest::newRow("1e5 is text") << QString("1e5") << true << QVariant(QStringLiteral("1e5"));
    QTest::newRow("lone minus is text") << QString("-") << true << QVariant(QStringLiteral("-"));
    QTest::newRow("2.50 is double") << QString("2.50") << true << QVariant(2.5);
    QTest::newRow("1.5e3 is double") << QString("1.5e3") << true << QVariant(1500.0);
    // Malformed and overflowing decimals both read as 0.0 with ok true, rather than failing.
    QTest::newRow("1.2.3 is 0.0") << QString("1.2.3") << true << QVariant(0.0);
    QTest::newRow("-0.5") << QString("-0.5") << true << QVariant(-0.5);
    QTest::newRow("overflowing double is 0.0") << QString("1.0e999") << true << QVariant(0.0);
    // A number ends at the first character that cannot belong to it. The rest is ignored, as is
    // "X" after "true".
    QTest::newRow("number stops at other chars") << QString("12abc") << true << QVariant(12u);
    QTest::newRow("true") << QString("true") << true << QVariant(true);
    QTest::newRow("false") << QString(" false") << true << QVariant(false);
    QTest::newRow("trueX is true") << QString("trueX") << true << QVariant(true);
    QTest::newRow("null") << QString("null") << true << invalid;
    // Keywords match only in lower case and in full.
    QTest::newRow("True is no keyword") << QString("True") << false << invalid;
    QTest::newRow("cut keyword") << QString("nul") << false << invalid;
    // Only space, tab, CR and LF are skipped before a token. A form feed or a no-break space in
    // front makes the read fail.
    QTest::newRow("form feed is significant") << QString("\f1") << false << invalid;
    QTest::newRow("no-break space is significant") << QString(QChar(0xA0)) + "1" << false << invalid;
    QTest::newRow("non-Latin-1 starts nothing") << QString("Ё") << false << invalid;
    QTest::newRow("stray close") << QString("]") << false << invalid;
    QTest::newRow("stray colon") << QString(":1") << false << invalid;
    QTest::newRow("string") << QString(R"("abc")") << true << QVariant(QStringLiteral("abc"));
    QTest::newRow("u escape") << QString(R"("a\u00e9")") << true << QVariant(QStringLiteral("a\u00e9"));
    QTest::newRow("surrogate pair escapes") << QString(R"("\ud83d\ude00")") << true
                                            << QVariant(QString::fromUcs4(U"\U0001F600"));
    QTest::newRow("bad hex gives U+0000") << QString(R"("\uzzzz")") << true << QVariant(QString(QChar(0)));
    QTest::newRow("all escapes") << QString(R"("\"\\\/\b\f\n\r\t")") << true
                                 << QVariant(QStringLiteral("\"\\/\b\f\n\r\t"));
    QTest::newRow("unknown escape dropped") << QString(R"("a\qb")") << true << QVariant(QStringLiteral("ab"));
    QTest::newRow("raw controls and cyrillic kept") << QString("\"\x01Ж\n\"") << true
                                                    << QVariant(QStringLiteral("\x01Ж\n"));
    QTest::newRow("unterminated string") << QString(R"("abc)") << false << invalid;
    QTest::newRow("backslash at end") << QString(R"("\)") << false << invalid;
    QTest::newRow("short u escape") << QString(R"("\u12")") << false << invalid;
    QTest::newRow("object") << QString(R"({"a":1,"b":2})") << true << QVariant(ab);
    // Commas between members are optional, and extra ones are skipped. The same holds for arrays
    // further down.
    QTest::newRow("object without commas") << QString(R"({"a":1 "b":2})") << true << QVariant(ab);
    QTest::newRow("object extra commas") << QString(R"({,"a":1,,"b":2,})") << true << QVariant(ab);
    QTest::newRow("duplicate key keeps later") << QString(R"({"a":1,"a":2})") << true << QVariant(later);
    // The character that opens a key is not checked to be a quote: "5" opens it here, and the key
    // runs to the next quote.
    QTest::newRow("key opened by another char") << QString(R"({5key": 1})") << true << QVariant(oddKey);
    // Once the top value is complete, anything after it is ignored, even an unclosed bracket.
    QTest::newRow("null member and trailing text") << QString(R"({"n":null,"t":true} garbage [)") << true
                                                   << QVariant(withNull);
    QTest::newRow("empty object") << QString("{}") << true << QVariant(QVariantMap());
    // A failed object still comes back as a map, emptied of the members read before the failure.
    QTest::newRow("key without colon") << QString(R"({"a" 1})") << false << QVariant(QVariantMap());
    QTest::newRow("object cut") << QString(R"({"a":1)") << false << QVariant(QVariantMap());
    QTest::newRow("object with bad inner array") << QString(R"({"a":[1,)") << false << QVariant(QVariantMap());
    QTest::newRow("word as key") << QString(R"({abc":1})") << false << QVariant(QVariantMap());
    // Inside an array, blanks alone separate the values.
    QTest::newRow("array blanks only") << QString("[1 2 -3]") << true << QVariant(QVariantList { 1u, 2u, -3 });
    QTest::newRow("array extra commas") << QString("[,1,,2,]") << true << QVariant(QVariantList { 1u, 2u });
    QTest::newRow("array with null") << QString("[null]") << true << QVariant(QVariantList { QVariant() });
    QTest::newRow("array nested") << QString(R"([[],{},"x"])") << true
                                  << QVariant(QVariantList { QVariantList(), QVariantMap(), QStringLiteral("x") });
    QTest::newRow("array cut") << QString("[1") << false << QVariant(QVariantList());
    QTest::newRow("array with stray colon") << QString("[1:2]") << false << QVariant(QVariantList());
}

void TestJson::reader()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QVariant, expected);
    // parsedOk starts opposite to the expected result, so passing proves that the reader wrote it.
    bool parsedOk = !ok;
    const QVariant parsed = jsonParse(text, parsedOk);
    QCOMPARE(parsedOk, ok);
    QString where;
    QVERIFY2(sameTree(parsed, expected, where), qPrintable(where));

    // The same text as UTF-8 bytes reads the same.
    parsedOk = !ok;
    // The byte overload receives the same text as UTF-8 and must give the same tree and the same
    // ok.
    const QVariant fromBytes = jsonParse(text.toUtf8(), parsedOk);
    QCOMPARE(parsedOk, ok);
    QVERIFY2(sameTree(fromBytes, expected, where), qPrintable(where));
}

void TestJson::readerNullText()
{
    bool ok = false;
    // A null QString reads as an invalid value with ok true, whereas the empty "" row above fails.
    const QVariant parsed = jsonParse(QString(), ok);
    QVERIFY(ok);
    QVERIFY(!parsed.isValid());
}

void TestJson::readerOfBytesAsOfText_data()
{
    // Bytes read as QString::fromUtf8 makes them into a text: where the decoding changes
    // something, the bytes must not be read as they stand.
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("null") << QByteArray();
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("zero byte first") << QByteArray("\0{}", 3);
    QTest::newRow("zero byte ends an object") << QByteArray("{\"a\":1}\0garbage", 15);
    QTest::newRow("zero byte cuts an object") << QByteArray("{\"a\":1\0}", 8);
    QTest::newRow("zero byte inside a string") << QByteArray("{\"a\":\"x\0y\"}", 11);
    QTest::newRow("byte order mark skipped") << QByteArray("\xef\xbb\xbf{\"a\":1}");
    QTest::newRow("byte order mark after a blank") << QByteArray(" \xef\xbb\xbf{\"a\":1}");
    QTest::newRow("byte order mark in a string kept") << QByteArray("\"\xef\xbb\xbf" "a\"");
    QTest::newRow("invalid byte in a string") << QByteArray("{\"a\":\"x\xff\"}");
    QTest::newRow("cut sequence before a quote") << QByteArray("{\"a\":\"x\xd0\"}");
    QTest::newRow("cut sequence at the end") << QByteArray("\"x\xe2\x82");
    QTest::newRow("overlong slash") << QByteArray("\"\xc0\xaf\"");
    QTest::newRow("encoded surrogate") << QByteArray("\"\xed\xa0\x80\"");
    QTest::newRow("beyond U+10FFFF") << QByteArray("\"\xf4\x90\x80\x80\"");
    QTest::newRow("Latin-1 byte starts no token") << QByteArray("\xab" "1");
    QTest::newRow("DEL, the last ASCII byte, in a string") << QByteArray("{\"a\":\"x\x7f\"}");
    QTest::newRow("non-ASCII key") << QByteArray("{\"\xd0\xba\":\"\xd1\x91\"}");
    QTest::newRow("escapes and numbers") << QByteArray("{\"id\": 7, \"r\\u0065\": \"\\u004fk\\n\", \"n\": [-1, 2.5, 1e5, 18446744073709551616]}");
}

void TestJson::readerOfBytesAsOfText()
{
    QFETCH(QByteArray, bytes);
    bool textOk = false;
    // Reading the decoded text is the reference.
    const QVariant fromText = jsonParse(QString::fromUtf8(bytes), textOk);
    // bytesOk starts opposite to textOk, so the byte reader must write it.
    bool bytesOk = !textOk;
    const QVariant fromBytes = jsonParse(bytes, bytesOk);
    QCOMPARE(bytesOk, textOk);
    QString where;
    QVERIFY2(sameTree(fromBytes, fromText, where), qPrintable(where));
}

// Answers cut anywhere, spliced with blanks, escapes, bytes outside ASCII and zero bytes.
void TestJson::readerOfBytesGenerated()
{
    // Pieces of real answers, broken escapes, bare keywords, lone UTF-8 lead and continuation
    // bytes, a byte order mark, a zero byte, a form feed and a UTF-8 no-break space.
    const QList<QByteArray> pieces = {
        "{", "}", "[", "]", ":", ",", " ", "\t", "\"", "\\", "\\u00e9", "\\u12", "\\q", "\"id\"", "\"response\"",
        "\"Ok\"", "7", "-3", "2.50", "1e5", "-", "true", "nul", "null", "false", "abc", "\xd0\x96", "\xef\xbb\xbf",
        "\xff", "\xc3", "\x80", QByteArray(1, '\0'), "\x01", "\f", "\xc2\xa0",
    };
    QRandomGenerator random(424242);
    for (int i = 0; i < 20000; ++i) {
        QByteArray bytes;
        // Each input joins 1 to 23 pieces chosen at random, which can cut a token or a sequence
        // anywhere.
        const int count = int(random.bounded(1, 24));
        for (int p = 0; p < count; ++p)
            bytes += pieces.at(int(random.bounded(pieces.size())));
        // One input in four is wrapped in an answer-shaped object, so the random bytes also sit in
        // member position.
        if (random.bounded(4) == 0)
            bytes = "{\"id\": 7, \"response\": " + bytes + "}";
        bool textOk = false;
        const QVariant fromText = jsonParse(QString::fromUtf8(bytes), textOk);
        bool bytesOk = !textOk;
        const QVariant fromBytes = jsonParse(bytes, bytesOk);
        QString where;
        if (bytesOk != textOk || !sameTree(fromBytes, fromText, where))
            QFAIL(qPrintable(QStringLiteral("%1: %2").arg(QString::fromLatin1(bytes.toPercentEncoding()), where)));
    }
}

void TestJson::depthLimit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("emptyType");

    // nested(512, "[", "]") is 512 arrays, each holding the next, with an empty one innermost.
    QTest::newRow("512 arrays") << nested(jsonMaxDepth, "[", "]") << true << int(QMetaType::QVariantList);
    QTest::newRow("513 arrays") << nested(jsonMaxDepth + 1, "[", "]") << false << int(QMetaType::QVariantList);
    // The replace turns the innermost unfinished member into an empty object. For depth 2,
    // {"k":{"k":}} becomes {"k":{}}, which keeps the count of levels.
    QTest::newRow("512 objects") << nested(jsonMaxDepth, R"({"k":)", "}").replace(R"({"k":})", "{}")
                                 << true << int(QMetaType::QVariantMap);
    QTest::newRow("513 objects") << nested(jsonMaxDepth + 1, R"({"k":)", "}").replace(R"({"k":})", "{}")
                                 << false << int(QMetaType::QVariantMap);
    // "{}" is inserted between the opens and the closes, so 511 arrays enclose one object: 512
    // levels in all.
    QTest::newRow("511 arrays and an object") << nested(jsonMaxDepth - 1, "[", "]").insert(jsonMaxDepth - 1, "{}")
                                              << true << int(QMetaType::QVariantList);
    QTest::newRow("512 arrays and an object") << nested(jsonMaxDepth, "[", "]").insert(jsonMaxDepth, "{}")
                                              << false << int(QMetaType::QVariantList);
}

void TestJson::depthLimit()
{
    // Up to jsonMaxDepth (512) objects and arrays may enclose one another; one more fails.
    QCOMPARE(jsonMaxDepth, 512);
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, emptyType);
    bool parsedOk = !ok;
    const QVariant parsed = jsonParse(text, parsedOk);
    QCOMPARE(parsedOk, ok);
    // Even a failed read keeps the type of the outermost container. The next check demands that it
    // be empty.
    QCOMPARE(parsed.userType(), emptyType);
    if (!ok)
        QVERIFY(emptyType == QMetaType::QVariantList ? parsed.toList().isEmpty() : parsed.toMap().isEmpty());

    // The innermost value is really there when the depth is allowed.
    if (ok && emptyType == QMetaType::QVariantList) {
        // Following the first element down from the top takes 511 steps. For 512 arrays, the last
        // step reaches the empty innermost list. For 511 arrays, it reaches the object, which ends
        // the loop. Both give jsonMaxDepth - 1.
        QVariant v = parsed;
        int depth = 0;
        while (v.userType() == QMetaType::QVariantList && !v.toList().isEmpty()) {
            v = v.toList().first();
            ++depth;
        }
        QCOMPARE(depth, jsonMaxDepth - 1);
    }
}

void TestJson::veryDeepInputFails()
{
    // Far deeper than any stack would survive with unbounded recursion.
    for (const QString& open : { QStringLiteral("["), QStringLiteral(R"({"a":)"), QStringLiteral("[{\"a\":") }) {
        bool ok = true;
        // A million unclosed openings must end in failure and not in a crash.
        const QVariant parsed = jsonParse(open.repeated(1000000), ok);
        QVERIFY(!ok);
        // The failed result is still a valid value, namely the outer container.
        QVERIFY(parsed.isValid());
    }
}

QVariant TestJson::richTree()
{
    QVariantMap leaf;
    // Every escaped character, a slash, and the control character U+001D in one text.
    leaf.insert(QStringLiteral("escapes"), QStringLiteral("back\\slash \"quoted\" \b\f\n\r\t \x1d /slash/"));
    leaf.insert(QStringLiteral("cyrillic"), QStringLiteral("Яблоки «Гренни», ёжик"));
    leaf.insert(QStringLiteral("non-BMP"), QString::fromUcs4(U"\U0001F600 \U0001D11E \U00010348"));
    // A key holding quotes, a tab and Cyrillic text, whose value list mixes signed, fractional,
    // boolean and null values.
    leaf.insert(QStringLiteral("ключ \"кавычки\" \t"), QVariantList { 1, -2, 3.25, true, false, QVariant() });
    leaf.insert(QString::fromUcs4(U"\U0001F34E"), QVariantMap());
    leaf.insert(QStringLiteral("empty"), QVariantList());

    QVariantMap root;
    root.insert(QStringLiteral("command"), QStringLiteral("AddGoods"));
    // -9223372036854775807 fits in qlonglong but not exactly in a double.
    root.insert(QStringLiteral("id"), Q_INT64_C(-9223372036854775807));
    // qulonglong's maximum likewise cannot be held exactly by a double.
    root.insert(QStringLiteral("big"), std::numeric_limits<qulonglong>::max());
    root.insert(QStringLiteral("price"), 12.5);
    root.insert(QStringLiteral("nested"), QVariantList { leaf, QVariantList { leaf }, QStringList { "a", "Б" } });
    return root;
}

QByteArray TestJson::runPython(const QString& aScript, const QByteArray& aInput, bool& aOk)
{
    const K7Test::ChildResult python = K7Test::runPython(aScript, {}, aInput);
    aOk = python.succeeded();
    // The child's standard error goes to the test log. The output is returned anyway, and the
    // caller checks aOk.
    if (!aOk)
        qWarning("python3: %s", python.standardError.constData());
    return python.standardOutput;
}

void TestJson::pythonReadsWriterOutput()
{
    // python3 parses the writer's text strictly and finds the same values as in the text
    // that Qt's own JSON writer makes of the same tree.
    const QVariant tree = richTree();
    bool ok = false;
    const QByteArray ours = jsonSerialize(tree, ok);
    QVERIFY(ok);
    // The writer's output must be a single line, because the script splits its input at the one
    // newline between the two texts.
    QVERIFY(!ours.contains('\n'));
    // Qt's compact JSON of the same tree is the reference for every member except the 64-bit
    // integers, which the script compares exactly on their own.
    const QByteArray reference = QJsonDocument::fromVariant(tree).toJson(QJsonDocument::Compact);
    QVERIFY(!reference.isEmpty());

    const QString script = QStringLiteral(
        "import json, sys\n"
        "ours, ref = sys.stdin.buffer.read().split(b'\\n')\n"
        "a = json.loads(ours.decode('utf-8'))\n"
        "b = json.loads(ref.decode('utf-8'))\n"
        "# Qt's writer keeps 64-bit integers only as doubles; these two are checked exactly.\n"
        "exact = a.pop('big') == 18446744073709551615 and a.pop('id') == -9223372036854775807\n"
        "b.pop('big'); b.pop('id')\n"
        "print('same' if exact and a == b else 'differ: %r\\n%r' % (a, b))\n");
    bool ran = false;
    // The two texts are joined by the newline that the script splits on.
    const QByteArray answer = runPython(script, ours + '\n' + reference, ran);
    QVERIFY(ran);
    QCOMPARE(answer.trimmed(), QByteArray("same"));
}

void TestJson::readerReadsPythonOutput()
{
    // python3 rewrites the writer's text with every non-ASCII character as a \u escape
    // (surrogate pairs for non-BMP) and its own spacing; the reader gets the tree back.
    const QVariant tree = richTree();
    const QString script = QStringLiteral(
        "import json, sys\n"
        "sys.stdout.write(json.dumps(json.loads(sys.stdin.buffer.read().decode('utf-8')), ensure_ascii=True, indent=1))\n");
    bool ran = false;
    const QByteArray answer = runPython(script, jsonSerialize(tree), ran);
    QVERIFY(ran);
    // The surrogate pair escape shows that python3 really rewrote the non-BMP character, so the
    // reader's handling of escaped pairs is exercised.
    QVERIFY(answer.contains("\\ud83d\\ude00"));

    bool ok = false;
    const QVariant parsed = jsonParse(QString::fromUtf8(answer), ok);
    QVERIFY(ok);
    // Numbers come back in the reader's own types; compare by value.
    QCOMPARE(parsed, tree);
    // And the reader's tree writes the same bytes again.
    QCOMPARE(jsonSerialize(parsed), jsonSerialize(tree));
}

void TestJson::objectScan_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("verdict");
    // The end offset counts from the start of the buffer, so the "blanks before" row expects
    // answer.size() + 4.
    QTest::addColumn<int>("end"); // with Complete: just past the closing brace

    const int incomplete = MJsonObjectScan::Incomplete;
    const int complete = MJsonObjectScan::Complete;
    const int notAnObject = MJsonObjectScan::NotAnObject;
    const QByteArray answer = R"({"id": 7, "response": "Ok", "response-code": 0, "data": {}})";

    QTest::newRow("answer") << answer << complete << answer.size();
    QTest::newRow("blanks before") << " \t\r\n" + answer << complete << answer.size() + 4;
    QTest::newRow("bytes after the close") << answer + R"({"id": 8)" << complete << answer.size();
    QTest::newRow("empty object") << QByteArray("{}") << complete << 2;
    // Braces inside a string are not counted. {"a": "}{}}"} is 13 bytes, and the object ends at
    // its last brace.
    QTest::newRow("braces in a string") << QByteArray(R"({"a": "}{}}"})") << complete << 13;
    QTest::newRow("brackets in a string") << QByteArray(R"({"a": "]]"})") << complete << 11;
    QTest::newRow("escaped quote in a string") << QByteArray(R"({"a": "\"}"})") << complete << 12;
    // An escaped backslash ends the escape. The quote after it closes the string, so the brace
    // after that closes the object.
    QTest::newRow("escaped backslash ends the escape") << QByteArray(R"({"a": "\\"})") << complete << 11;
    QTest::newRow("quote in a key") << QByteArray(R"({"a\"}": 1})") << complete << 11;
    QTest::newRow("nested objects and lists") << QByteArray(R"({"a": {"b": {}}, "c": [1, {"d": [2]}]} x)")
                                              << complete << 38;
    // UTF-8 bytes inside a string are passed over like any other string bytes. The end is 19: the
    // opening brace and "n": take 6 bytes, the quoted string 12 (10 text bytes and two quotes),
    // plus the closing brace.
    QTest::newRow("utf-8 text") << QByteArray("{\"n\": \"\xd0\xa6\xd0\xb5\xd0\xbd\xd0\xb0 {\"}") << complete << 19;
    QTest::newRow("nothing") << QByteArray() << incomplete << -1;
    QTest::newRow("blanks only") << QByteArray(" \r\n\t ") << incomplete << -1;
    QTest::newRow("cut inside a string") << QByteArray(R"({"a": "}")") << incomplete << -1;
    QTest::newRow("cut after an escape") << QByteArray(R"({"a": "\")") << incomplete << -1;
    // chopped(1) drops the outer closing brace, leaving only the inner object closed.
    QTest::newRow("inner object closed, outer not") << QByteArray(R"({"a": {"b": 1}})").chopped(1) << incomplete << -1;
    QTest::newRow("endless string") << "{ \"response-ext\" : \"" + QByteArray(1000, 'a') << incomplete << -1;
    QTest::newRow("list") << QByteArray("[1]") << notAnObject << -1;
    QTest::newRow("number") << QByteArray(" 7") << notAnObject << -1;
    QTest::newRow("string holding an object") << QByteArray(R"("{}")") << notAnObject << -1;
    QTest::newRow("garbage") << QByteArray("\x01\x02garbage]}") << notAnObject << -1;
    // The form feed is not skipped as a blank, so the text does not start with an object.
    QTest::newRow("form feed is no blank") << QByteArray("\f{}") << notAnObject << -1;
}

void TestJson::objectScan()
{
    QFETCH(QByteArray, text);
    QFETCH(int, verdict);
    QFETCH(int, end);

    // The scan of the whole buffer at once is the reference for the piecewise scans below.
    const MJsonObjectScan whole = jsonScanObject(text);
    QCOMPARE(int(whole.verdict), verdict);
    // end is only compared when the verdict is Complete. Otherwise -1 stands in on both sides.
    QCOMPARE(whole.verdict == MJsonObjectScan::Complete ? whole.end : -1, end);

    // The same verdict when the bytes come in two pieces, split anywhere, and one by one.
    for (int split = 0; split <= text.size(); ++split) {
        MJsonObjectScan scan = jsonScanObject(text.left(split));
        scan = jsonScanObject(text, scan);
        QCOMPARE(int(scan.verdict), verdict);
        QCOMPARE(scan.end, whole.end);
    }
    // A default-constructed state starts the byte-by-byte run.
    MJsonObjectScan scan;
    for (int size = 1; size <= text.size(); ++size) {
        // Each call receives the buffer grown by one byte, together with the state from the
        // previous call.
        scan = jsonScanObject(text.left(size), scan);
        // The scanner never claims to have looked at more bytes than it was given. Once Complete,
        // it stops exactly at the end of the object.
        QVERIFY(scan.scanned <= size);
        // Nothing past the verdict is looked at.
        if (scan.verdict == MJsonObjectScan::Complete)
            QCOMPARE(scan.scanned, scan.end);
    }
    QCOMPARE(int(scan.verdict), verdict);

    // The verdict agrees with the reader: a complete object parses, a cut one does not.
    if (text.isEmpty() || verdict == MJsonObjectScan::NotAnObject)
        return;
    bool ok = false;
    // A complete object is cut at its end and must read. For an incomplete one, the whole text
    // must fail.
    jsonParse(QString::fromUtf8(verdict == MJsonObjectScan::Complete ? text.left(end) : text), ok);
    QCOMPARE(ok, verdict == MJsonObjectScan::Complete);
}

// QTEST_GUILESS_MAIN supplies main with a QCoreApplication, so the tests run without a GUI.
QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
