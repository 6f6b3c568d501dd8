// The upload records and their conversion into the Aclas PLU record: what the scales get.

#include "foundation/aclasplu.h"
#include "foundation/groupdata.h"
#include "foundation/labeldata.h"
#include "foundation/labelfiles.h"
#include "tests/support/labeldatacompare.h"

#include <QtTest>

#include <functional>
#include <limits>

namespace {

// An item whose every member holds an in-range value that differs from the PLU defaults,
// so that a member falling back to its default is visible.
MLabelData sampleItem()
{
    // sampleItem: each value is in range for both PLU forms, so converting the unchanged sample
    // lists no dropped value.
    MLabelData item;
    item.name = QStringLiteral("Яблоки «Гала»");
    item.number = 123;
    item.barCode = QStringLiteral("2200123000000");
    item.buttonNumber = 17;
    item.addCode = 4567;
    item.barCodeType = 12;
    item.price = 99.5;
    // The unit differs from the default wuKg, so a fallback to the default unit is visible.
    item.weightUnit = MWeightUnit(MWeightUnit::wuPCSKg);
    item.dep = 3;
    item.tare = 0.25;
    item.icePercent = 1.5;
    item.shelfLife = 30;
    item.producedDate = QDateTime(QDate(2026, 10, 19), QTime(10, 20));
    item.labelNumber = 5;
    // The first message is a null string. labelDataCopies overwrites element 1 to check that the
    // list is not shared with copies.
    item.messages = QStringList{QString(), QStringLiteral("Description")};
    item.pictureFileName = QStringLiteral("apple.png");
    item.secondPictureFileName = QStringLiteral("apple2.png");
    item.ownerGroup = 8;
    return item;
}

// Every member of the PLU, so that a test sees the one that changed and the ones that did not.
void comparePLU(const MAclasPLU& aActual, const MAclasPLU& aExpected)
{
    // A failing QCOMPARE returns only from comparePLU, so callers check QTest::currentTestFailed()
    // before going on.
    QCOMPARE(aActual.name, aExpected.name);
    QCOMPARE(aActual.number, aExpected.number);
    QCOMPARE(aActual.code, aExpected.code);
    QCOMPARE(aActual.barCodeType, aExpected.barCodeType);
    QCOMPARE(aActual.price, aExpected.price);
    QCOMPARE(aActual.weightUnit, aExpected.weightUnit);
    QCOMPARE(aActual.unitHighBits, aExpected.unitHighBits);
    QCOMPARE(aActual.dep, aExpected.dep);
    QCOMPARE(aActual.tare, aExpected.tare);
    QCOMPARE(aActual.icePercent, aExpected.icePercent);
    QCOMPARE(aActual.shelfLife, aExpected.shelfLife);
    QCOMPARE(aActual.auxCode, aExpected.auxCode);
    QCOMPARE(aActual.messageNumber, aExpected.messageNumber);
    QCOMPARE(aActual.labelNumber, aExpected.labelNumber);
    QCOMPARE(aActual.discount, aExpected.discount);
    QCOMPARE(aActual.auxValue, aExpected.auxValue);
    QCOMPARE(aActual.auxKind, aExpected.auxKind);
    QCOMPARE(aActual.date, aExpected.date);
}

using ItemSetter = std::function<void(MLabelData&, qint64)>;
using PLUSetter = std::function<void(MAclasPLU&, qint64)>;

using ItemGetter = std::function<qint64(const MLabelData&)>;

// setItem stores a value in the item member, and setPLU stores the expected converted value in the
// PLU member. item reads the item member back after any change the item made on storing. pluName
// is the field name the dropped-value list uses, for example "code" for addCode.
struct Member
{
    ItemSetter setItem;
    PLUSetter setPLU;
    ItemGetter item;
    const char* pluName;
};

// The item member under test and the PLU member it converts into.
Member member(const QString& aName)
{
    // The map is built once. A name missing from it gives a default Member with empty functions,
    // and the QVERIFY in conversionBoundaries catches that.
    static const QMap<QString, Member> members = {
        {"number", {[](MLabelData& d, qint64 v) { d.number = int(v); },
                    [](MAclasPLU& p, qint64 v) { p.number = int(v); },
                    [](const MLabelData& d) { return qint64(d.number); }, "number"}},
        {"addCode", {[](MLabelData& d, qint64 v) { d.addCode = v; },
                     [](MAclasPLU& p, qint64 v) { p.code = v; },
                     [](const MLabelData& d) { return d.addCode; }, "code"}},
        {"barCodeType", {[](MLabelData& d, qint64 v) { d.barCodeType = int(v); },
                         [](MAclasPLU& p, qint64 v) { p.barCodeType = int(v); },
                         [](const MLabelData& d) { return qint64(d.barCodeType); }, "barCodeType"}},
        {"weightUnit", {[](MLabelData& d, qint64 v) { d.weightUnit = MWeightUnit(int(v)); },
                        [](MAclasPLU& p, qint64 v) { p.weightUnit = int(v); },
                        [](const MLabelData& d) { return qint64(d.weightUnit.toInt()); }, "weightUnit"}},
        {"dep", {[](MLabelData& d, qint64 v) { d.dep = int(v); },
                 [](MAclasPLU& p, qint64 v) { p.dep = int(v); },
                 [](const MLabelData& d) { return qint64(d.dep); }, "dep"}},
        {"shelfLife", {[](MLabelData& d, qint64 v) { d.shelfLife = int(v); },
                       [](MAclasPLU& p, qint64 v) { p.shelfLife = int(v); },
                       [](const MLabelData& d) { return qint64(d.shelfLife); }, "shelfLife"}},
        {"labelNumber", {[](MLabelData& d, qint64 v) { d.labelNumber = int(v); },
                         [](MAclasPLU& p, qint64 v) { p.labelNumber = int(v); },
                         [](const MLabelData& d) { return qint64(d.labelNumber); }, "labelNumber"}},
    };
    return members.value(aName);
}

// A value the PLU could not take is named with what the item had and what goes instead;
// a value it took is not named.
void compareDropped(const QList<MDroppedValue>& aDropped, const Member& aMember, qint64 aItemValue, qint64 aPLUValue)
{
    // The value read back from the item is used, not the one set. Weight unit 13 reads back as the
    // wuKg code 4, matches the PLU value 4, and so counts as taken with nothing listed.
    if (aItemValue == aPLUValue) {
        QCOMPARE(aDropped.size(), 0);
        return;
    }
    QCOMPARE(aDropped.size(), 1);
    QCOMPARE(aDropped.first().field, QString::fromLatin1(aMember.pluName));
    QCOMPARE(aDropped.first().value, QString::number(aItemValue));
    QCOMPARE(aDropped.first().sent, QString::number(aPLUValue));
}

} // namespace

class TestRecords : public QObject
{
    Q_OBJECT
private slots:
    void labelDataDefaults();
    void aclasPLUDefaults();
    void defaultItemConverts();
    void conversionBoundaries_data();
    void conversionBoundaries();
    void severalValuesDropped();
    void valuesCopiedUnchanged_data();
    void valuesCopiedUnchanged();
    void producedDate();
    void labelDataCopies();
    void labelDataReset();
    void aclasPLUCopiesEveryMember();
    void groupData();
    void labelFiles();
};

// The numeric defaults match the PLU defaults (barCodeType 7, dep 21, shelfLife 364, labelNumber
// 6), so a default item converts with nothing changed.
void TestRecords::labelDataDefaults()
{
    const MLabelData item;
    QVERIFY(item.name.isEmpty());
    QCOMPARE(item.number, 0);
    QVERIFY(item.barCode.isEmpty());
    QCOMPARE(item.buttonNumber, 0);
    QCOMPARE(item.addCode, Q_INT64_C(0));
    QCOMPARE(item.barCodeType, 7);
    QCOMPARE(item.price, 0.0);
    QCOMPARE(item.weightUnit.toInt(), int(MWeightUnit::wuKg));
    QCOMPARE(item.dep, 21);
    QCOMPARE(item.tare, 0.0);
    QCOMPARE(item.icePercent, 0.0);
    QCOMPARE(item.shelfLife, 364);
    QVERIFY(item.producedDate.isNull());
    QCOMPARE(item.labelNumber, 6);
    QVERIFY(item.messages.isEmpty());
    QVERIFY(item.pictureFileName.isEmpty());
    QVERIFY(item.secondPictureFileName.isEmpty());
    QCOMPARE(item.ownerGroup, 0);
    // The class name must be available from a static meta-object, so MLabelData needs Qt
    // meta-object support.
    QCOMPARE(QByteArray(MLabelData::staticMetaObject.className()), QByteArray("MLabelData"));
}

void TestRecords::aclasPLUDefaults()
{
    const MAclasPLU plu;
    QVERIFY(plu.name.isEmpty());
    QCOMPARE(plu.number, 0);
    QCOMPARE(plu.code, Q_INT64_C(0));
    QCOMPARE(plu.barCodeType, 7);
    QCOMPARE(plu.price, 0.0);
    // 4 is the code the default item's wuKg converts to, as defaultItemConverts checks.
    QCOMPARE(plu.weightUnit, 4);
    QCOMPARE(plu.unitHighBits, 0);
    QCOMPARE(plu.dep, 21);
    QCOMPARE(plu.tare, 0.0);
    QCOMPARE(plu.icePercent, 0.0);
    QCOMPARE(plu.shelfLife, 364);
    QCOMPARE(plu.auxCode, 5);
    QCOMPARE(plu.messageNumber, 0);
    QCOMPARE(plu.labelNumber, 6);
    QCOMPARE(plu.discount, 0);
    QCOMPARE(plu.auxValue, 0.0);
    QCOMPARE(plu.auxKind, 0);
    QVERIFY(plu.date.isNull());
}

void TestRecords::defaultItemConverts()
{
    const MLabelData item;
    comparePLU(item.toLSPLU(), MAclasPLU());
    // This stops the LSM3 comparison after an LS failure, so only the first difference is
    // reported.
    if (QTest::currentTestFailed())
        return;
    comparePLU(item.toLSM3PLU(), MAclasPLU());
}

// Each row gives the member, the value stored in the item, and the expected PLU value for the LS
// form and for the LSM3 form. An out-of-range value takes that member's PLU default.
void TestRecords::conversionBoundaries_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<qint64>("expectedLS");
    QTest::addColumn<qint64>("expectedM3");

    const qint64 intMin = std::numeric_limits<int>::min();
    const qint64 intMax = std::numeric_limits<int>::max();
    // Row names read "member case", for example "number max+1".
    const auto row = [](const char* aMember, const char* aCase, qint64 aValue, qint64 aLS, qint64 aM3) {
        QTest::addRow("%s %s", aMember, aCase) << QString::fromLatin1(aMember) << aValue << aLS << aM3;
    };

    row("number", "min", 0, 0, 0);
    row("number", "max", 999999, 999999, 999999);
    row("number", "max+1", 1000000, 0, 0);
    row("number", "-1", -1, 0, 0);
    row("number", "int min", intMin, 0, 0);

    row("addCode", "min", 0, 0, 0);
    row("addCode", "max", Q_INT64_C(9999999999), Q_INT64_C(9999999999), Q_INT64_C(9999999999));
    // addCode takes up to ten digits; one more than 9999999999 gives 0.
    row("addCode", "max+1", Q_INT64_C(10000000000), 0, 0);
    row("addCode", "-1", -1, 0, 0);
    row("addCode", "int64 min", std::numeric_limits<qint64>::min(), 0, 0);

    row("barCodeType", "min", 0, 0, 0);
    row("barCodeType", "max", 99, 99, 99);
    row("barCodeType", "max+1", 100, 7, 7);
    row("barCodeType", "-1", -1, 7, 7);

    // The unit itself refuses codes above 12, so 13 arrives at the PLU as wuKg.
    row("weightUnit", "min", 0, 0, 0);
    row("weightUnit", "max", 12, 12, 12);
    row("weightUnit", "13", 13, 4, 4);
    row("weightUnit", "14", 14, 4, 4);
    row("weightUnit", "-1", -1, 4, 4);

    row("dep", "min", 0, 0, 0);
    row("dep", "max", 99, 99, 99);
    row("dep", "max+1", 100, 21, 21);
    row("dep", "-1", -1, 21, 21);

    // shelfLife accepts -9999 through 9999, so -1 passes while ±10000 and the int limits give 364.
    row("shelfLife", "min", -9999, -9999, -9999);
    row("shelfLife", "max", 9999, 9999, 9999);
    row("shelfLife", "max+1", 10000, 364, 364);
    row("shelfLife", "min-1", -10000, 364, 364);
    row("shelfLife", "-1", -1, -1, -1);
    row("shelfLife", "int min", intMin, 364, 364);
    row("shelfLife", "int max", intMax, 364, 364);

    row("labelNumber", "min", 0, 0, 0);
    row("labelNumber", "LS max", 7, 7, 7);
    // The LS form accepts labels 0 through 7 and the LSM3 form 0 through 30, so 8 becomes 6 for LS
    // but stays 8 for LSM3.
    row("labelNumber", "LS max+1", 8, 6, 8);
    row("labelNumber", "M3 max", 30, 6, 30);
    row("labelNumber", "M3 max+1", 31, 6, 6);
    row("labelNumber", "-1", -1, 6, 6);
    row("labelNumber", "int min", intMin, 6, 6);
}

void TestRecords::conversionBoundaries()
{
    QFETCH(QString, name);
    QFETCH(qint64, value);
    QFETCH(qint64, expectedLS);
    QFETCH(qint64, expectedM3);

    const Member m = member(name);
    QVERIFY(m.setItem && m.setPLU && m.item);

    // A fresh sample is used, so the member under test is the only difference from the sample.
    MLabelData item = sampleItem();
    m.setItem(item, value);

    // Everything but the member under test converts as the unchanged sample does.
    QList<MDroppedValue> dropped;
    // The expected PLU is the converted unchanged sample with one member replaced, so comparePLU
    // also shows that no other member moved.
    MAclasPLU expected = sampleItem().toLSPLU();
    m.setPLU(expected, expectedLS);
    comparePLU(item.toLSPLU(&dropped), expected);
    if (QTest::currentTestFailed())
        return;
    compareDropped(dropped, m, m.item(item), expectedLS);
    if (QTest::currentTestFailed())
        return;

    // The list is cleared, so the LSM3 result is checked on its own.
    dropped.clear();
    expected = sampleItem().toLSM3PLU();
    m.setPLU(expected, expectedM3);
    comparePLU(item.toLSM3PLU(&dropped), expected);
    if (QTest::currentTestFailed())
        return;
    compareDropped(dropped, m, m.item(item), expectedM3);
}

// Each value the scale cannot hold is named once, whatever else the item holds.
void TestRecords::severalValuesDropped()
{
    // The entries come in barCodeType, number, labelNumber order in both forms. In LSM3 label 8 is
    // in range and is not listed.
    MLabelData item = sampleItem();
    item.number = 1000000;
    item.barCodeType = 100;
    item.labelNumber = 8;
    const auto fields = [](const QList<MDroppedValue>& aDropped) {
        QStringList texts;
        for (const MDroppedValue& dropped : aDropped)
            texts << dropped.field + QLatin1Char(' ') + dropped.value + QLatin1String(" -> ") + dropped.sent;
        return texts;
    };
    QList<MDroppedValue> dropped;
    item.toLSPLU(&dropped);
    QCOMPARE(fields(dropped),
             (QStringList {"barCodeType 100 -> 7", "number 1000000 -> 0", "labelNumber 8 -> 6"}));
    dropped.clear();
    item.toLSM3PLU(&dropped);
    QCOMPARE(fields(dropped), (QStringList {"barCodeType 100 -> 7", "number 1000000 -> 0"}));
    dropped.clear();
    sampleItem().toLSPLU(&dropped);
    QCOMPARE(fields(dropped), QStringList());
}

// name, price, tare and icePercent go across unchanged, including empty, negative and very large
// values and a 300-character name.
void TestRecords::valuesCopiedUnchanged_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("price");
    QTest::addColumn<double>("tare");
    QTest::addColumn<double>("icePercent");
    QTest::newRow("empty name, zeros") << QString() << 0.0 << 0.0 << 0.0;
    QTest::newRow("negative values") << QStringLiteral("x") << -12.5 << -0.001 << -3.0;
    QTest::newRow("large values") << QString(300, QLatin1Char('A')) << 1e12 << 99999.999 << 250.0;
}

void TestRecords::valuesCopiedUnchanged()
{
    QFETCH(QString, name);
    QFETCH(double, price);
    QFETCH(double, tare);
    QFETCH(double, icePercent);

    MLabelData item = sampleItem();
    item.name = name;
    item.price = price;
    item.tare = tare;
    item.icePercent = icePercent;
    for (const MAclasPLU& plu : {item.toLSPLU(), item.toLSM3PLU()}) {
        QCOMPARE(plu.name, name);
        QCOMPARE(plu.price, price);
        QCOMPARE(plu.tare, tare);
        QCOMPARE(plu.icePercent, icePercent);
        // Members the item has no value for stay at their defaults.
        QCOMPARE(plu.unitHighBits, 0);
        QCOMPARE(plu.auxCode, 5);
        QCOMPARE(plu.messageNumber, 0);
        QCOMPARE(plu.discount, 0);
        QCOMPARE(plu.auxValue, 0.0);
        QCOMPARE(plu.auxKind, 0);
    }
}

void TestRecords::producedDate()
{
    MLabelData item = sampleItem();
    const QDateTime date = item.producedDate;
    QCOMPARE(item.toLSPLU().date, date);
    QCOMPARE(item.toLSM3PLU().date, date);

    // February has no 30th, so the date and the QDateTime are invalid, and the PLU date is
    // expected to be null.
    item.producedDate = QDateTime(QDate(2026, 2, 30), QTime(0, 0));  // no such day
    QVERIFY(!item.producedDate.isValid());
    QVERIFY(item.toLSPLU().date.isNull());
    QVERIFY(item.toLSM3PLU().date.isNull());

    // An invalid date changes only the date; every other member converts as for the sample.
    MAclasPLU expected = sampleItem().toLSPLU();
    expected.date = QDateTime();
    comparePLU(item.toLSPLU(), expected);
}

void TestRecords::labelDataCopies()
{
    MLabelData original = sampleItem();
    const MLabelData copy(original);
    compareItems(copy, sampleItem());
    if (QTest::currentTestFailed())
        return;
    comparePLU(copy.toLSPLU(), original.toLSPLU());
    comparePLU(copy.toLSM3PLU(), original.toLSM3PLU());

    // A change to the original after copying (messages above all, shared until written)
    // does not reach the copy, nor a copy held in a list.
    QList<MLabelData> list;
    list.append(original);
    // Writing through the non-const index detaches the original's message list, so copies keep the
    // sample messages.
    original.messages[1] = QStringLiteral("changed");
    original.messages.append(QStringLiteral("more"));
    original.number = 999;
    original.weightUnit = MWeightUnit(MWeightUnit::wuG);
    compareItems(copy, sampleItem());
    compareItems(list.first(), sampleItem());

    MLabelData assigned;
    assigned = copy;
    compareItems(assigned, sampleItem());
    // Self-assignment through a reference must leave every member as it was.
    MLabelData& self = assigned;
    assigned = self;
    compareItems(assigned, sampleItem());
}

void TestRecords::labelDataReset()
{
    MLabelData item = sampleItem();
    item.reset();
    compareItems(item, MLabelData());
}

void TestRecords::aclasPLUCopiesEveryMember()
{
    // Every member gets a distinct non-default value, so a member skipped by copying or assignment
    // shows up.
    MAclasPLU plu;
    plu.name = QStringLiteral("N");
    plu.number = 1;
    plu.code = 2;
    plu.barCodeType = 3;
    plu.price = 4.5;
    plu.weightUnit = 6;
    plu.unitHighBits = 7;
    plu.dep = 8;
    plu.tare = 9.5;
    plu.icePercent = 10.5;
    plu.shelfLife = 11;
    plu.auxCode = 12;
    plu.messageNumber = 13;
    plu.labelNumber = 14;
    plu.discount = 15;
    plu.auxValue = 16.5;
    plu.auxKind = 2;
    plu.date = QDateTime(QDate(2026, 1, 2), QTime(3, 4));

    const MAclasPLU copied(plu);
    comparePLU(copied, plu);
    MAclasPLU assigned;
    assigned = plu;
    comparePLU(assigned, plu);
    MAclasPLU& self = assigned;
    assigned = self;
    comparePLU(assigned, plu);
    QList<MAclasPLU> list{plu};
    // reset() restores the defaults in this object only; the copy held in the list keeps the
    // values.
    plu.reset();
    comparePLU(list.first(), copied);
    comparePLU(plu, MAclasPLU());
}

void TestRecords::groupData()
{
    MGroupData group;
    QCOMPARE(group.number, 0);
    // A group's owner defaults to -1, unlike an item's ownerGroup, which defaults to 0; reset()
    // goes back to -1.
    QCOMPARE(group.ownerGroup, -1);
    QVERIFY(group.name.isEmpty());
    QVERIFY(group.pictureFileName.isEmpty());
    QVERIFY(group.secondPictureFileName.isEmpty());

    group.number = 3;
    group.ownerGroup = 1;
    group.name = QStringLiteral("Выпечка");
    group.pictureFileName = QStringLiteral("bread.png");
    group.secondPictureFileName = QStringLiteral("bread2.png");
    QList<MGroupData> list{group};
    const MGroupData copy(group);
    group.reset();
    for (const MGroupData& g : {copy, list.first()}) {
        QCOMPARE(g.number, 3);
        QCOMPARE(g.ownerGroup, 1);
        QCOMPARE(g.name, QStringLiteral("Выпечка"));
        QCOMPARE(g.pictureFileName, QStringLiteral("bread.png"));
        QCOMPARE(g.secondPictureFileName, QStringLiteral("bread2.png"));
    }
    QCOMPARE(group.number, 0);
    QCOMPARE(group.ownerGroup, -1);
    QVERIFY(group.name.isEmpty());
}

void TestRecords::labelFiles()
{
    MLabelFiles files;
    files.labelNumber = 2;
    files.fileNameFormat = QStringLiteral("standart_fmt.lnx");
    files.fileNameMap = QStringLiteral("standart_map.lnx");
    // The copy and the assigned object each keep their own values after the original is changed.
    const MLabelFiles copy(files);
    MLabelFiles assigned;
    assigned = files;
    files.fileNameFormat.clear();
    files.labelNumber = 0;
    for (const MLabelFiles& f : {copy, assigned}) {
        QCOMPARE(f.labelNumber, 2);
        QCOMPARE(f.fileNameFormat, QStringLiteral("standart_fmt.lnx"));
        QCOMPARE(f.fileNameMap, QStringLiteral("standart_map.lnx"));
    }
}

// QTEST_APPLESS_MAIN runs the tests with no QCoreApplication.
QTEST_APPLESS_MAIN(TestRecords)
#include "tst_records.moc"
