// The Aclas scale system-parameter block: the defaults every driver starts with.

#include "scalesystemparameters.h"

#include <QtTest>

namespace {

// Each element is stored as an int, so an array of bytes and an array of ints both compare equal
// to the plain integer literals in the expected lists, whatever their element type.
template <typename T, std::size_t N>
QVariantList numbers(const std::array<T, N>& aValues)
{
    QVariantList list;
    for (const T value : aValues)
        list << int(value);
    return list;
}

// Builds aCount copies of aValue; a count of zero or less gives an empty list.
QVariantList repeated(const QVariant& aValue, int aCount)
{
    QVariantList list;
    for (int i = 0; i < aCount; ++i)
        list << aValue;
    return list;
}

// Elements stay QByteArray, so they are compared as byte arrays against the QByteArray() entries
// in the expected list.
template <std::size_t N>
QVariantList byteStrings(const std::array<QByteArray, N>& aValues)
{
    QVariantList list;
    for (const QByteArray& value : aValues)
        list << value;
    return list;
}

} // namespace

class TestScaleSystemParameters : public QObject
{
    Q_OBJECT
private slots:
    void defaults_data();
    void defaults();
    void defaultDigits();
    void setDefaultsRestoresEveryMember();
};

// Rows follow the block's declaration order.
void TestScaleSystemParameters::defaults_data()
{
    QTest::addColumn<QVariantList>("actual");
    QTest::addColumn<QVariantList>("expected");

    // Every row reads a default-constructed block, so these rows check the constructor's defaults
    // and nothing else.
    const MScaleSystemParameters p;
    QTest::newRow("13 ints") << numbers(p.generalValues)
                             << QVariantList {0, 6, 0, 0, 0, 5, 2, 2, 5, 0, 0, 0, 0};
    QTest::newRow("18 bytes") << numbers(p.generalFlags)
                              << QVariantList {0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0};
    QTest::newRow("9 ints") << numbers(p.extraValues)
                            << QVariantList {3, 0, 0, 9, 0, 0, 16000, 129, 0};
    // The protocol is turned into an int so that both sides hold the same QVariant type; a
    // matching text with a different protocol still fails.
    QTest::newRow("address") << QVariantList {p.gatewayAddress.toString(), int(p.gatewayAddress.protocol())}
                             << QVariantList {QStringLiteral("192.168.0.1"), int(QAbstractSocket::IPv4Protocol)};
    // The int comes first and then the three flags, so the four expected zeros map in that order.
    QTest::newRow("int, 3 bytes") << (QVariantList {p.addressValue} + numbers(p.addressFlags))
                                  << QVariantList {0, 0, 0, 0};
    QTest::newRow("spare code") << QVariantList {p.spareCode} << QVariantList {QByteArray()};
    QTest::newRow("int, 2 bytes, int") << (QVariantList {p.tailValue} + numbers(p.tailFlags) + QVariantList {p.lastValue})
                                       << QVariantList {0, 0, 0, 0};
    QTest::newRow("byte string") << QVariantList {p.spareData} << QVariantList {QByteArray()};
    QTest::newRow("13 bytes") << numbers(p.optionFlags) << repeated(1, 13);
    QTest::newRow("25 byte strings") << byteStrings(p.texts) << repeated(QByteArray(), 25);
}

void TestScaleSystemParameters::defaults()
{
    QFETCH(QVariantList, actual);
    QFETCH(QVariantList, expected);
    // Comparing QVariantLists checks element by element and fails on a length mismatch, so a
    // missing or extra array element fails too.
    QCOMPARE(actual, expected);
}

// Which digits is free; how many, and that the six codes are alike, is not.
void TestScaleSystemParameters::defaultDigits()
{
    const MScaleSystemParameters p;
    // The anchors require the whole code to be exactly four ASCII digits, with nothing before or
    // after.
    const QRegularExpression fourDigits(QStringLiteral("^[0-9]{4}$"));
    for (const QByteArray& code : p.accessCodes) {
        QVERIFY2(fourDigits.match(QString::fromLatin1(code)).hasMatch(), code.constData());
        // Comparing each code with the first proves all six are equal; on the first pass the code
        // is compared with itself.
        QCOMPARE(code, p.accessCodes.front());
    }
    // The serial number must be exactly twelve digits; the failure message prints the actual
    // value.
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]{12}$")).match(QString::fromLatin1(p.serialNumber)).hasMatch(),
             p.serialNumber.constData());
}

void TestScaleSystemParameters::setDefaultsRestoresEveryMember()
{
    const MScaleSystemParameters fresh;
    MScaleSystemParameters p;
    // One member of every group is changed, so a setDefaults that skips any group leaves p unequal
    // to fresh.
    p.generalValues[12] = 7;
    p.generalFlags[0] = 9;
    p.extraValues[6] = 1;
    p.gatewayAddress = QHostAddress(QStringLiteral("127.0.0.1"));
    p.addressValue = 1;
    p.addressFlags[2] = 1;
    p.accessCodes[5] = "1234";
    p.spareCode = "x";
    p.serialNumber = "123456789012";
    p.tailValue = 1;
    p.tailFlags[1] = 1;
    p.lastValue = 1;
    p.spareData = "x";
    // The default for optionFlags is 1, so 0 is what makes this element differ.
    p.optionFlags[12] = 0;
    p.texts[24] = "x";
    QVERIFY(p != fresh);

    p.setDefaults();
    QVERIFY(p == fresh);

    // Each member on its own must count for equality, or the check above proves little.
    MScaleSystemParameters one;
    one.texts[24] = "x";
    QVERIFY(one != fresh);
    // Resets one to the defaults first, so that lastValue is the only member that differs in the
    // next check.
    one = fresh;
    one.lastValue = 1;
    QVERIFY(one != fresh);
}

QTEST_GUILESS_MAIN(TestScaleSystemParameters)
#include "tst_scalesystemparameters.moc"
