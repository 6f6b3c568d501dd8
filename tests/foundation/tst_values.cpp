// Weight units and firmware versions: the small values that the drivers compare and send.

#include "foundation/firmwareversion.h"
#include "foundation/weightunit.h"

#include <QMetaEnum>
#include <QtTest>

class TestValues : public QObject
{
    Q_OBJECT
private slots:
    void weightUnitFromCode_data();
    void weightUnitFromCode();
    void weightUnitDefaultAndCopy();
    void weightUnitNames();
    void weightUnitEnumRegistered();

    void firmwareVersionParse_data();
    void firmwareVersionParse();
    void firmwareVersionDefault();
    void firmwareVersionToString_data();
    void firmwareVersionToString();
};

// Codes 0 through 12 must be kept as given. Every other int must fall back to wuKg, so the rows
// probe just past the top (13, 14), far past it, a negative value and both ends of the int range.
void TestValues::weightUnitFromCode_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("expected");
    for (int code = 0; code <= 12; ++code)
        QTest::addRow("valid %d", code) << code << code;
    QTest::newRow("13") << 13 << int(MWeightUnit::wuKg);
    QTest::newRow("14") << 14 << int(MWeightUnit::wuKg);
    QTest::newRow("100") << 100 << int(MWeightUnit::wuKg);
    QTest::newRow("-1") << -1 << int(MWeightUnit::wuKg);
    QTest::newRow("int min") << std::numeric_limits<int>::min() << int(MWeightUnit::wuKg);
    QTest::newRow("int max") << std::numeric_limits<int>::max() << int(MWeightUnit::wuKg);
}

void TestValues::weightUnitFromCode()
{
    QFETCH(int, code);
    QFETCH(int, expected);
    const MWeightUnit unit(code);
    QCOMPARE(unit.toInt(), expected);
    // The toInt accessor and the int conversion are held to the same value, so the two can't drift
    // apart.
    QCOMPARE(int(unit), expected);
}

// wuPCSLb is expected to be code 12.
void TestValues::weightUnitDefaultAndCopy()
{
    const MWeightUnit byDefault;
    QCOMPARE(byDefault.toInt(), int(MWeightUnit::wuKg));

    MWeightUnit unit(MWeightUnit::wuPCSLb);
    QCOMPARE(unit.toInt(), 12);
    MWeightUnit copy(unit);
    QCOMPARE(copy.toInt(), 12);
    unit = MWeightUnit(MWeightUnit::wuG);
    // The copy must still read 12 after its source is reassigned, so it holds its own value.
    QCOMPARE(copy.toInt(), 12);
    copy = unit;
    QCOMPARE(copy.toInt(), int(MWeightUnit::wuG));
    MWeightUnit& self = copy;
    // Self-assignment through a reference must leave the value intact.
    copy = self;
    QCOMPARE(copy.toInt(), int(MWeightUnit::wuG));
}

void TestValues::weightUnitNames()
{
    const QMap<int, QString> names = MWeightUnit::weightUnitNames();
    const QStringList expected = {"50 g", "g", "10 g", "100 g", "Kg", "Oz", "Lb", "500 g",
                                  "600 g", "pcs g", "pcs kg", "pcs oz", "pcs lb"};
    // Keys must come back ascending from 0 to 12, and values in key order, so each name is checked
    // against the code at its position in the expected list.
    QCOMPARE(names.keys(), QList<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    QCOMPARE(QStringList(names.values()), expected);
}

void TestValues::weightUnitEnumRegistered()
{
    // The enum must be registered with the meta-object system under the class's scope, with 13
    // keys, wuKg = 4 and wuPCSKg = 10: the same codes the tests above rely on.
    const QMetaEnum units = QMetaEnum::fromType<MWeightUnit::MWeightUnitTypes>();
    QCOMPARE(units.name(), "MWeightUnitTypes");
    QCOMPARE(units.scope(), "MWeightUnit");
    QCOMPARE(units.keyCount(), 13);
    QCOMPARE(units.keyToValue("wuKg"), 4);
    QCOMPARE(units.keyToValue("wuPCSKg"), 10);
    QCOMPARE(QByteArray(MWeightUnit::staticMetaObject.className()), QByteArray("MWeightUnit"));
}

void TestValues::firmwareVersionParse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");

    // Two parts split by a point or a comma are valid, and so are four parts; three or five are
    // not. A version is invalid when both numbers are zero, but a nonzero value in either one is
    // enough. A negative major keeps its numbers and is still invalid, while rejected texts leave
    // 0 and 0.
    QTest::newRow("two parts") << "2.17" << true << 2 << 17;
    QTest::newRow("comma") << "1,5" << true << 1 << 5;
    QTest::newRow("no separator") << "215" << false << 0 << 0;
    QTest::newRow("empty") << "" << false << 0 << 0;
    QTest::newRow("zero") << "0.0" << false << 0 << 0;
    QTest::newRow("minor only") << "0.1" << true << 0 << 1;
    QTest::newRow("major only") << "5." << true << 5 << 0;
    QTest::newRow("lone point") << "." << false << 0 << 0;
    QTest::newRow("negative major keeps numbers") << "-1.5" << false << -1 << 5;
    QTest::newRow("three parts") << "1.2.3" << false << 0 << 0;
    QTest::newRow("five parts") << "1.2.3.4.5" << false << 0 << 0;
    QTest::newRow("point wins over comma") << "1.2,3" << true << 1 << 0;
    QTest::newRow("not a number") << "v.x" << false << 0 << 0;
    QTest::newRow("four parts") << "1.2.3.4" << true << 1 << 207;
    QTest::newRow("four parts, power 1") << "3.0.5.12" << true << 3 << 62;
    QTest::newRow("four parts, zeros") << "2.1.0.0" << true << 2 << 100;
    QTest::newRow("four parts, comma") << "2,1,0,0" << true << 2 << 100;
    QTest::newRow("four parts, doubled point") << "4..1.3" << true << 4 << 4;
    // -1 / 10 truncates to 0: 5 * 10^0 + (-1) = 4; -15 / 10 = -1: 0.5 - 15 = -14.5 -> -14.
    QTest::newRow("four parts, negative last") << "1.0.5.-1" << true << 1 << 4;
    QTest::newRow("four parts, truncation toward zero") << "1.0.5.-15" << false << 1 << -14;
    QTest::newRow("largest int") << "2147483647.2147483647" << true << 2147483647 << 2147483647;
    // 21474836 × 100 + 0 + 47 comes to exactly 2147483647. The row with 48 below goes one past
    // that and must be invalid.
    QTest::newRow("four parts fit exactly") << "1.21474836.0.47" << true << 1 << 2147483647;

    // Numbers that an int cannot hold make the version invalid instead of wrapping.
    QTest::newRow("major overflow") << "99999999999.1" << false << 0 << 0;
    QTest::newRow("major one above int") << "2147483648.1" << false << 0 << 0;
    QTest::newRow("major one below int") << "-2147483649.1" << false << 0 << 0;
    QTest::newRow("minor overflow") << "1.99999999999" << false << 0 << 0;
    QTest::newRow("beyond 64 bits") << "1.99999999999999999999999" << false << 0 << 0;
    QTest::newRow("comma overflow") << "1,4294967296" << false << 0 << 0;
    QTest::newRow("four parts, part overflow") << "1.2.3.4000000000" << false << 0 << 0;
    QTest::newRow("four parts, sum one above int") << "1.21474836.0.48" << false << 0 << 0;
    // Fourth parts of 3000 and 4000 raise the power of ten to 10^300 and 10^400. These rows, and
    // the one multiplying that power by a zero third part, must all come out invalid rather than
    // wrap.
    QTest::newRow("four parts, huge power") << "1.0.1.3000" << false << 0 << 0;
    QTest::newRow("four parts, infinite power") << "1.0.1.4000" << false << 0 << 0;
    QTest::newRow("four parts, zero times infinity") << "1.0.0.4000" << false << 0 << 0;
    QTest::newRow("four parts, negative huge") << "1.-21474837.0.0" << false << 0 << 0;
    QTest::newRow("four parts, largest parts")
        << "2147483647.2147483647.2147483647.2147483647" << false << 0 << 0;
}

void TestValues::firmwareVersionParse()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, major);
    QFETCH(int, minor);

    // Type 3 goes in, and every row expects it back unchanged, whether or not the text was valid.
    const MFirmwareVersion version(text, 3);
    QCOMPARE(version.valid, valid);
    QCOMPARE(version.major, major);
    QCOMPARE(version.minor, minor);
    QCOMPARE(version.type, 3);
}

void TestValues::firmwareVersionDefault()
{
    const MFirmwareVersion version;
    QCOMPARE(version.valid, false);
    QCOMPARE(version.major, 0);
    QCOMPARE(version.minor, 0);
    QCOMPARE(version.type, 0);
    // An invalid default version still formats, as "0.000".
    QCOMPARE(version.toString(), QStringLiteral("0.000"));
    QCOMPARE(QByteArray(MFirmwareVersion::staticMetaObject.className()), QByteArray("MFirmwareVersion"));
}

void TestValues::firmwareVersionToString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The minor is padded to three digits (17 becomes "017") but never cut, so 2345 stays four
    // digits. Leading zeros in the text are dropped. The folded row prints the 207 that four-part
    // parsing computes.
    QTest::newRow("2.17") << "2.17" << "2.017";
    QTest::newRow("1,5") << "1,5" << "1.005";
    QTest::newRow("12.345") << "12.345" << "12.345";
    QTest::newRow("four-digit minor") << "1.2345" << "1.2345";
    QTest::newRow("leading zeros") << "03.007" << "3.007";
    QTest::newRow("both separators") << "1.2,3" << "1.000";
    QTest::newRow("folded") << "1.2.3.4" << "1.207";
}

void TestValues::firmwareVersionToString()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(MFirmwareVersion(text, 0).toString(), expected);
}

QTEST_APPLESS_MAIN(TestValues)
#include "tst_values.moc"
