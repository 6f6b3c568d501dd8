// The names table: lookups by name and by number, exact matching, out-of-range numbers.
#include "namestable.h"

#include <QtTest>

// Checks the global namesTable: exact lookups of method and property names in either language, and
// the reverse lookups and per-number info.
class TestNamesTable : public QObject
{
    Q_OBJECT
private slots:
    void findMethod_data();
    void findMethod();
    void findProp_data();
    void findProp();
    void names_data();
    void names();
    void info();
};

void TestNamesTable::findMethod_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("number");
    // Each method has an English name and a Russian name, and both give the same number.
    QTest::newRow("English") << QStringLiteral("Open") << 4;
    QTest::newRow("Russian") << QStringLiteral("Подключить") << 4;
    // Matching is exact: letter case and a leading blank both make the lookup fail, and an empty
    // name finds nothing.
    QTest::newRow("lower case") << QStringLiteral("open") << -1;
    QTest::newRow("upper case") << QStringLiteral("OPEN") << -1;
    QTest::newRow("leading blank") << QStringLiteral(" Open") << -1;
    QTest::newRow("empty") << QString() << -1;
    // The lookup gives a number for any name in the table, whatever the row's label says about
    // that method being served.
    QTest::newRow("not served but declared") << QStringLiteral("ShowLog") << 12;
    // Method numbers run from 0 to 22, which fits methodCount() returning 23 in info().
    QTest::newRow("last") << QStringLiteral("SetApplicationInformation") << 22;
    QTest::newRow("last Russian") << QStringLiteral("УстановитьИнформациюПриложения") << 22;
    QTest::newRow("first") << QStringLiteral("ПолучитьНомерВерсии") << 0;
    // The name is found only when it is spelt exactly as the table holds it.
    QTest::newRow("misspelt as declared") << QStringLiteral("ТестированияОборудования") << 18;
}

void TestNamesTable::findMethod()
{
    QFETCH(QString, name);
    QFETCH(int, number);
    const std::u16string text = name.toStdU16String();
    // findMethod takes a null-terminated UTF-16 pointer, and text keeps that buffer alive while
    // the call runs.
    QCOMPARE(namesTable.findMethod(text.c_str()), number);
}

void TestNamesTable::findProp_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("number");
    QTest::newRow("English") << QStringLiteral("IPAddress") << 1;
    // Only the exact characters match: a Latin "IP" followed by a Cyrillic word is found, but a
    // Cyrillic letter that merely looks like the Latin P is not.
    QTest::newRow("Latin IP, Cyrillic word") << QStringLiteral("IPАдрес") << 1;
    QTest::newRow("Cyrillic Р instead of P") << QStringLiteral("IРАдрес") << -1;
    QTest::newRow("Password") << QStringLiteral("Password") << 3;
    QTest::newRow("pictures") << QStringLiteral("КартинкиТоваров") << 4;
    QTest::newRow("unknown") << QStringLiteral("Picture") << -1;
    // Method and property names are looked up separately, so a method name finds no property.
    QTest::newRow("method name") << QStringLiteral("Open") << -1;
}

void TestNamesTable::findProp()
{
    QFETCH(QString, name);
    QFETCH(int, number);
    const std::u16string text = name.toStdU16String();
    QCOMPARE(namesTable.findProp(text.c_str()), number);
    // A null name gives -1, and this is checked again on every row.
    QCOMPARE(namesTable.findProp(nullptr), -1);
}

void TestNamesTable::names_data()
{
    QTest::addColumn<bool>("method");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("alias");
    QTest::addColumn<QString>("name");
    QTest::newRow("method English") << true << 4 << 0 << QStringLiteral("Open");
    QTest::newRow("method Russian") << true << 4 << 1 << QStringLiteral("Подключить");
    // Alias 0 gives the English name and any other alias gives the Russian one, as alias 7 shows.
    QTest::newRow("any other alias is Russian") << true << 4 << 7 << QStringLiteral("Подключить");
    // A number outside 0 to 22 for methods, or 0 to 4 for properties, gives an empty string.
    QTest::newRow("method past the end") << true << 23 << 0 << QString();
    QTest::newRow("method negative") << true << -1 << 0 << QString();
    QTest::newRow("prop English") << false << 1 << 0 << QStringLiteral("IPAddress");
    QTest::newRow("prop Russian") << false << 4 << 1 << QStringLiteral("КартинкиТоваров");
    QTest::newRow("prop past the end") << false << 5 << 0 << QString();
    QTest::newRow("prop negative") << false << -3 << 1 << QString();
}

void TestNamesTable::names()
{
    QFETCH(bool, method);
    QFETCH(int, number);
    QFETCH(int, alias);
    QFETCH(QString, name);
    QCOMPARE(method ? namesTable.methodName(number, alias) : namesTable.propName(number, alias), name);
}

void TestNamesTable::info()
{
    QCOMPARE(namesTable.methodInfo(19).paramCount, 5);
    QCOMPARE(namesTable.methodInfo(18).paramCount, 4);
    // An out-of-range method number gives default info: zero parameters and no return value.
    QCOMPARE(namesTable.methodInfo(40).paramCount, 0);
    QVERIFY(!namesTable.methodInfo(40).hasRetVal);
    QVERIFY(namesTable.methodInfo(22).hasRetVal);
    QCOMPARE(namesTable.methodCount(), 23);
    QCOMPARE(namesTable.propCount(), 5);
    QVERIFY(namesTable.propInfo(2).readable && namesTable.propInfo(2).writable);
    // Property 9 lies beyond the five properties, so it is reported as neither readable nor
    // writable.
    QVERIFY(!namesTable.propInfo(9).readable && !namesTable.propInfo(9).writable);
}

QTEST_GUILESS_MAIN(TestNamesTable)
#include "tst_namestable.moc"
