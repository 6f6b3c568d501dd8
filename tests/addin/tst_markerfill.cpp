// Filling numbered markers in one pass.
#include "markerfill.h"

#include <QtTest>

class TestMarkerFill : public QObject
{
    Q_OBJECT
private slots:
    void fill_data();
    void fill();
};

void TestMarkerFill::fill_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("expected");
    // Ten values, so %10 has a value of its own; the tenth is upper case so it cannot be mistaken
    // for %1 followed by a literal 0, which would give "a0".
    const QStringList ten = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "J"};
    QTest::newRow("plain") << "%1-%2" << QStringList {"x", "y"} << "x-y";
    QTest::newRow("repeated marker") << "%1 %2 %1" << QStringList {"x", "y"} << "x y x";
    QTest::newRow("tenth is its own marker") << "%1|%10|%9" << ten << "a|J|i";
    // With a single value, %12 becomes "x2": %1 is filled and the second digit is kept as plain
    // text.
    QTest::newRow("two digits beyond the values") << "%12" << QStringList {"x"} << "x2";
    // Filling is done in one pass, so a marker that arrives inside an inserted value is not filled
    // again.
    QTest::newRow("value holding a marker stays") << "%1 and %2" << QStringList {"%2", "y"} << "%2 and y";
    QTest::newRow("value holding %10") << "%1:%10" << QStringList {"%10", "b", "c", "d", "e", "f", "g", "h", "i", "J"} << "%10:J";
    // A marker with no matching value, and %0, stay in the text unchanged.
    QTest::newRow("marker without value") << "%1 %3" << QStringList {"x"} << "x %3";
    QTest::newRow("percent at the end") << "100%" << QStringList {"x"} << "100%";
    QTest::newRow("percent zero") << "%0%1" << QStringList {"x"} << "%0x";
    // Only ASCII digits start a marker, so an Arabic-Indic digit after % is left as it is.
    QTest::newRow("non-ASCII digit is no marker") << QStringLiteral("%\u0661") << QStringList {"x"} << QStringLiteral("%\u0661");
}

void TestMarkerFill::fill()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, values);
    QFETCH(QString, expected);
    QCOMPARE(MMarkerFill::fill(pattern, values), expected);
}

QTEST_GUILESS_MAIN(TestMarkerFill)
#include "tst_markerfill.moc"
