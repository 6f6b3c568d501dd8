// Number and text helpers: typed numbers, prices for people, link-file lines, line lists.
#include "childprocess.h"
#include "numbersworks.h"

#include <QtTest>

#include <cstdio>

// Qt Test runs each private slot as a test function; for a slot X with an X_data partner, X runs
// once per row that X_data adds, and cleanup() runs after every test function.
class TestNumbers : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void parseNumber_data();
    void parseNumber();
    void formatMoney_data();
    void formatMoney();
    void formatMoneyFollowsSystemLocale_data();
    void formatMoneyFollowsSystemLocale();
    void splitLine_data();
    void splitLine();
    void unescapeQuotes_data();
    void unescapeQuotes();
    void stringListAtGrows();
    void stringListAtDetaches();
    void stringListAtNegativeIndex();
};

namespace {

// These are the values the child process prints, in this order. Each expected list in
// formatMoneyFollowsSystemLocale_data needs one entry per value in the same order; for example,
// the last value 0.005 is expected as "0.01".
const double moneyValues[] = { 12.5, 1234567.5, 0.0, -3.456, 0.005 };
// When this variable is set, main() prints the money lines and returns instead of running the
// tests. formatMoneyFollowsSystemLocale sets it only in the child's environment.
const char printMoneyEnv[] = "K7_TEST_PRINT_MONEY";

// The same values through the system locale of a process that has no Qt application
// object, as inside 1C: one line each.
int printMoney()
{
    // The text is encoded as UTF-8, so the parent can decode stdout with fromUtf8 and split it on
    // '\n'. The ru_RU grouping character is not ASCII and would not survive another encoding.
    for (double value : moneyValues)
        std::printf("%s\n", MNumbersWorks::formatMoney(value).toUtf8().constData());
    return 0;
}

} // namespace

void TestNumbers::cleanup()
{
    // formatMoney() changes the default locale on every row. Restoring it here keeps the last
    // row's locale (ru_RU) from leaking into later tests.
    QLocale::setDefault(QLocale::system());
}

// The rows show the parser's rules. A comma or a dot is the decimal point, plain blanks are
// dropped, and any text it cannot read whole gives 0. Infinite and NaN results also give 0.
void TestNumbers::parseNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");

    QTest::newRow("12.5") << "12.5" << 12.5;
    QTest::newRow("blanks around") << " 12.5 " << 12.5;
    QTest::newRow("decimal comma") << "1,5" << 1.5;
    // The plain blank between digits is removed and the comma is read as the decimal point, so "1
    // 234,50" becomes 1234.5.
    QTest::newRow("blank thousands, comma") << "1 234,50" << 1234.5;
    // A comma followed by a dot is not taken as grouping plus decimal point, so the whole text
    // fails and gives 0.
    QTest::newRow("comma thousands") << "1,234.50" << 0.0;
    QTest::newRow("exponent") << "1e3" << 1000.0;
    QTest::newRow("negative exponent") << "2,5e-3" << 0.0025;
    QTest::newRow("negative") << "-0,75" << -0.75;
    QTest::newRow("integer") << "42" << 42.0;
    QTest::newRow("letters") << "abc" << 0.0;
    // A number followed by other characters is not partly accepted; "12kg" gives 0, not 12.
    QTest::newRow("trailing letters") << "12kg" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("blanks only") << "   " << 0.0;
    // U+00A0 is not treated like a plain blank: it stays in the text, which then fails and gives
    // 0.
    QTest::newRow("no-break space stays") << QString("1") + QChar(0xA0) + "234" << 0.0;
    QTest::newRow("inf") << "inf" << 0.0;
    QTest::newRow("-inf") << "-inf" << 0.0;
    QTest::newRow("nan") << "nan" << 0.0;
    // 1e999 is beyond double range, and the result is 0 rather than infinity.
    QTest::newRow("overflow") << "1e999" << 0.0;
    // The largest finite double must come back exactly, so the overflow rule may reject only
    // values past the top of the range.
    QTest::newRow("largest double") << "1.7976931348623157e308" << 1.7976931348623157e308;
}

void TestNumbers::parseNumber()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    const double parsed = MNumbersWorks::parseNumber(text);
    // Finiteness is checked first, so an infinity or NaN result fails here with a clear cause
    // before the value comparison.
    QVERIFY(qIsFinite(parsed));
    QCOMPARE(parsed, expected);
}

// These rows fix two decimal places, rounding, the locale's decimal separator and its grouping.
// The C locale has no grouping, and ru_RU puts U+00A0 between groups of three.
void TestNumbers::formatMoney_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");

    const QString nbsp(QChar(0xA0));
    QTest::newRow("C 12.5") << "C" << 12.5 << "12.50";
    QTest::newRow("C no grouping") << "C" << 1234567.5 << "1234567.50";
    // The value is rounded to two decimals: -3.456 becomes -3.46.
    QTest::newRow("C rounds") << "C" << -3.456 << "-3.46";
    QTest::newRow("C zero") << "C" << 0.0 << "0.00";
    QTest::newRow("ru 12.5") << "ru_RU" << 12.5 << "12,50";
    // 1234567.5 becomes "1", nbsp, "234", nbsp, "567,50".
    QTest::newRow("ru grouping") << "ru_RU" << 1234567.5 << "1" + nbsp + "234" + nbsp + "567,50";
    QTest::newRow("ru rounds") << "ru_RU" << -3.456 << "-3,46";
}

void TestNumbers::formatMoney()
{
    QFETCH(QString, locale);
    QFETCH(double, value);
    QFETCH(QString, expected);
    // formatMoney is expected to follow QLocale's default locale in this process. cleanup() puts
    // the default back.
    QLocale::setDefault(QLocale(locale));
    QCOMPARE(MNumbersWorks::formatMoney(value), expected);
}

void TestNumbers::formatMoneyFollowsSystemLocale_data()
{
    // systemLocale is the LC_ALL value given to the child. expected holds the child's output
    // lines, one per entry of moneyValues.
    QTest::addColumn<QString>("systemLocale");
    QTest::addColumn<QStringList>("expected");

    const QString nbsp(QChar(0xA0));
    // Qt's system locale for "C" groups digits (QLocale::c() itself does not).
    QTest::newRow("C") << "C" << QStringList { "12.50", "1,234,567.50", "0.00", "-3.46", "0.01" };
    QTest::newRow("ru_RU.UTF-8") << "ru_RU.UTF-8"
                                 << QStringList { "12,50", "1" + nbsp + "234" + nbsp + "567,50", "0,00", "-3,46", "0,01" };
}

// The system locale cannot be switched inside a running process, so the test re-runs this binary
// with LC_ALL set and compares what it prints line by line.
void TestNumbers::formatMoneyFollowsSystemLocale()
{
    QFETCH(QString, systemLocale);
    QFETCH(QStringList, expected);

    // A fresh process reads its system locale from the environment.
    K7Test::ChildOptions options;
    // LC_ALL overrides the other locale variables, so the child's system locale depends only on
    // this value.
    options.environment = { { QStringLiteral("LC_ALL"), systemLocale },
                            { QLatin1String(printMoneyEnv), QStringLiteral("1") } };
    const K7Test::ChildResult child =
        K7Test::runChild(K7Test::ownProgramCommand(QCoreApplication::applicationFilePath()), options);
    // The child's stderr becomes the failure message, so an error in the child shows up in this
    // test's output.
    QVERIFY2(child.succeeded(), child.standardError.constData());
    // SkipEmptyParts drops the empty piece that follows the final newline.
    const QStringList lines = QString::fromUtf8(child.standardOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines, expected);
}

// Each row pairs a line and a separator with the fields it yields. Quotes and trailing separators
// follow rules that differ between the last field and the others.
void TestNumbers::splitLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QByteArrayList>("fields");

    QTest::newRow("plain") << "1-10;5;Fruit" << ";" << QByteArrayList { "1-10", "5", "Fruit" };
    QTest::newRow("empty line") << "" << ";" << QByteArrayList {};
    QTest::newRow("no separator") << "abc" << ";" << QByteArrayList { "abc" };
    // A trailing separator adds no empty last field, so a lone separator yields one empty field,
    // and "a;b;" yields two fields.
    QTest::newRow("separator only") << ";" << ";" << QByteArrayList { "" };
    QTest::newRow("empty middle field") << "a;;b" << ";" << QByteArrayList { "a", "", "b" };
    QTest::newRow("trailing separator") << "a;b;" << ";" << QByteArrayList { "a", "b" };
    QTest::newRow("blanks kept") << " a ; b " << ";" << QByteArrayList { " a ", " b " };
    QTest::newRow("cyrillic as utf-8") << "Фрукты;1" << ";" << QByteArrayList { "Фрукты", "1" };
    QTest::newRow("quoted separator") << "a;\"x;y\";b" << ";" << QByteArrayList { "a", "x;y", "b" };
    // Inside a quoted field that is not last, a doubled quote becomes one quote. The next row
    // shows that the last field keeps the doubled quote and loses only the outer quotes.
    QTest::newRow("quoted, doubled quote") << "\"a\"\"b\";c" << ";" << QByteArrayList { "a\"b", "c" };
    QTest::newRow("quoted, doubled quote last") << "c;\"a\"\"b\"" << ";" << QByteArrayList { "c", "a\"\"b" };
    QTest::newRow("quoted, even run then close") << "\"a\"\"b\"x;c" << ";" << QByteArrayList { "a\"b", "c" };
    // Quotes inside a quoted field are taken in pairs. In a run of three, the first two give one
    // quote and the third closes the field.
    QTest::newRow("quoted, odd run closes") << "\"a\"\"\";c" << ";" << QByteArrayList { "a\"", "c" };
    // Whatever follows the closing quote, up to the next separator, is dropped.
    QTest::newRow("quoted, bytes after close dropped") << "\"ab\"xyz;c" << ";" << QByteArrayList { "ab", "c" };
    QTest::newRow("quoted, then trailing separator") << "\"ab\";" << ";" << QByteArrayList { "ab" };
    QTest::newRow("quoted holds the only separator") << "\"a;b\"" << ";" << QByteArrayList { "a;b" };
    QTest::newRow("quoted, rest after close dropped") << "\"a;b\"c" << ";" << QByteArrayList { "a;b" };
    QTest::newRow("quoted empty") << "\"\";b" << ";" << QByteArrayList { "", "b" };
    // An unclosed quote in a field that is not last leaves that field empty, and splitting goes on
    // at the next separator. In the last field the text after the quote is kept.
    QTest::newRow("unterminated quote") << "\"abc;d;e" << ";" << QByteArrayList { "", "d", "e" };
    QTest::newRow("unterminated quote last") << "a;\"bc" << ";" << QByteArrayList { "a", "bc" };
    QTest::newRow("lone quote last") << "a;\"" << ";" << QByteArrayList { "a", "" };
    // Unquoted fields other than the last one unescape quotes too. A doubled quote gives one
    // quote, a lone quote inside the field is dropped, and a quote at the field's end is kept.
    QTest::newRow("unquoted, doubled quote") << "a\"\"b;c" << ";" << QByteArrayList { "a\"b", "c" };
    QTest::newRow("unquoted, single quote dropped") << "a\"b;c" << ";" << QByteArrayList { "ab", "c" };
    QTest::newRow("unquoted, quote at end kept") << "ab\";c" << ";" << QByteArrayList { "ab\"", "c" };
    QTest::newRow("last field quotes untouched") << "c;a\"\"b" << ";" << QByteArrayList { "c", "a\"\"b" };
    // In a field that is not last, byte 0x11 becomes the two bytes 0x13 0x10, quoted or not. The
    // last field keeps it unchanged.
    QTest::newRow("byte 0x11 in a field") << "a\x11" "b;c\x11" "d" << ";"
                                          << QByteArrayList { "a\x13\x10" "b", "c\x11" "d" };
    QTest::newRow("byte 0x11 in a quoted field") << "\"\x11\";c" << ";" << QByteArrayList { "\x13\x10", "c" };
    QTest::newRow("other separator") << "a,b;c" << "," << QByteArrayList { "a", "b;c" };
    // Both rows split on ';', so a separator that is not exactly one character falls back to ';'.
    QTest::newRow("two-character separator") << "a,,b;c" << ",," << QByteArrayList { "a,,b", "c" };
    QTest::newRow("empty separator") << "a,b;c" << "" << QByteArrayList { "a,b", "c" };
    QTest::newRow("quote as separator ends") << "\"ab" << "\"" << QByteArrayList { "" };
}

void TestNumbers::splitLine()
{
    QFETCH(QString, line);
    QFETCH(QString, separator);
    QFETCH(QByteArrayList, fields);
    // The QString form and the byte form must agree. The byte form gets the line's UTF-8, so the
    // Cyrillic row also checks that the QString form returns UTF-8 bytes.
    QCOMPARE(::splitLine(line, separator), fields);
    QCOMPARE(splitLineBytes(line.toUtf8(), separator), fields);
}

// These rows give the quote rules on their own. A doubled quote gives one quote, a lone quote
// followed by a byte is dropped, and a quote at the very end is kept.
void TestNumbers::unescapeQuotes_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty") << QByteArray("") << QByteArray("");
    QTest::newRow("no quote") << QByteArray("abc") << QByteArray("abc");
    QTest::newRow("doubled") << QByteArray("a\"\"b") << QByteArray("a\"b");
    QTest::newRow("two only") << QByteArray("\"\"") << QByteArray("\"");
    QTest::newRow("lone dropped") << QByteArray("\"a") << QByteArray("a");
    QTest::newRow("last kept") << QByteArray("a\"") << QByteArray("a\"");
    // The first two quotes give one quote; the third is lone before 'x' and is dropped, which
    // leaves a quote followed by x.
    QTest::newRow("three before byte") << QByteArray("\"\"\"x") << QByteArray("\"x");
}

void TestNumbers::unescapeQuotes()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, expected);
    // The first argument is the quote character to unescape.
    QCOMPARE(::unescapeQuotes('"', field), expected);
}

// stringListAt returns a reference to the element at the index, padding the list with null strings
// up to it. Index 1 on an empty list gives two elements; index 4 on two elements gives five.
void TestNumbers::stringListAtGrows()
{
    QStringList list;
    // The reference is written before the next stringListAt call, since growing the list can move
    // its elements.
    QString& second = stringListAt(list, 1);
    QCOMPARE(list, QStringList({ QString(), QString() }));
    second = QStringLiteral("two");
    QCOMPARE(list.at(1), QStringLiteral("two"));

    stringListAt(list, 0) = QStringLiteral("one");
    QCOMPARE(list, QStringList({ "one", "two" }));
    QCOMPARE(stringListAt(list, 4), QString());
    QCOMPARE(list.size(), 5);
}

// The list shares its data with a const copy, so a write through the returned reference must
// detach first and leave the copy untouched.
void TestNumbers::stringListAtDetaches()
{
    QStringList list { "a", "b" };
    const QStringList copy = list;
    stringListAt(list, 1) = QStringLiteral("changed");
    QCOMPARE(copy, QStringList({ "a", "b" }));
    QCOMPARE(list, QStringList({ "a", "changed" }));
}

void TestNumbers::stringListAtNegativeIndex()
{
    // A negative index touches nothing outside the list and leaves the list alone.
    QStringList list { "a" };
    stringListAt(list, -1) = QStringLiteral("lost");
    // The "lost" write through index -1 does not show up in a later negative-index call, which
    // again returns a null string.
    QCOMPARE(stringListAt(list, -5), QString());
    QCOMPARE(list, QStringList({ "a" }));
}

int main(int argc, char* argv[])
{
    // The print mode runs before any QCoreApplication exists, so formatMoney runs as it would in a
    // host process without one.
    if (qEnvironmentVariableIsSet(printMoneyEnv))
        return printMoney();
    // The application object is needed for applicationFilePath(), which
    // formatMoneyFollowsSystemLocale uses to start the child.
    QCoreApplication app(argc, argv);
    TestNumbers test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_numbers.moc"
