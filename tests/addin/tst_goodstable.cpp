// 1C's goods table: which records are taken, what each attribute becomes, why the others
// are left out, and which tables are refused as a whole.
#include "goodstable.h"
#include "plaintablescan.h"
#include "tests/support/childprocess.h"
#include "tests/support/labeldatacompare.h"

#include <QDomDocument>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <memory>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#endif

Q_DECLARE_METATYPE(MGoodsDefaults)
Q_DECLARE_METATYPE(MTableError::Kind)

namespace {

using Attributes = QList<QPair<QString, QString>>;

const int taken = -1;

// The session values of most rows: none of them equals a record default, so a row shows
// whether a value came from the session or from the record.
MGoodsDefaults sessionDefaults()
{
    MGoodsDefaults defaults;
    defaults.defaultDep = 12;
    defaults.defaultBarCode = QStringLiteral("22PPPPPWWWWWC");
    defaults.defaultBarCodeStruct = 44;
    defaults.defaultLabel = 3;
    return defaults;
}

// A record that is taken, changed by aChanges: a value replaces or adds that attribute,
// a null value leaves it out.
QString record(const Attributes& aChanges = {})
{
    Attributes attributes = {
        {"PLU", "7"},
        {"Code", "1007"},
        {"Name", QStringLiteral("Молоко")},
        {"Price", "59,90"},
    };
    for (const auto& change : aChanges) {
        auto it = std::find_if(attributes.begin(), attributes.end(),
                               [&](const auto& aPair) { return aPair.first == change.first; });
        if (it == attributes.end())
            attributes.append(change);
        else
            it->second = change.second;
    }
    QString text = QStringLiteral("<Record");
    for (const auto& attribute : qAsConst(attributes)) {
        if (!attribute.second.isNull())
            text += QStringLiteral(" %1=\"%2\"").arg(attribute.first, attribute.second.toHtmlEscaped());
    }
    return text + QStringLiteral("/>");
}

// What record() without changes becomes under aDefaults.
MLabelData item(const MGoodsDefaults& aDefaults = sessionDefaults())
{
    MLabelData item;
    item.number = 7;
    item.addCode = 1007;
    item.name = QStringLiteral("Молоко");
    item.price = 59.9;
    item.shelfLife = 0;
    item.labelNumber = aDefaults.defaultLabel;
    item.ownerGroup = 1;
    item.dep = aDefaults.defaultDep;
    item.barCode = aDefaults.defaultBarCode;
    item.barCodeType = aDefaults.defaultBarCodeStruct;
    return item;
}

QString table(const QString& aRecords)
{
    return QStringLiteral("<Table>") + aRecords + QStringLiteral("</Table>");
}

// aLevels elements "a" nested inside one another, each tag after aBreak.
QString nested(int aLevels, const QString& aBreak = QString())
{
    return (aBreak + QStringLiteral("<a>")).repeated(aLevels) + QStringLiteral("</a>").repeated(aLevels);
}

// aPairs pairs of entities, one declaration a line after the first, each naming the next
// one, which is declared after it. The names are written with a character reference, so
// the table itself refers to none of them and the expansion bound lets them be.
QString entityPairs(int aPairs)
{
    QString xml = QStringLiteral("<!DOCTYPE Table [\n");
    for (int i = 0; i < aPairs; ++i)
        xml += QStringLiteral("<!ENTITY a%1 \"&#38;b%1;\">\n<!ENTITY b%1 \"&#38;a%2;\">\n").arg(i).arg(i + 1);
    return xml + QStringLiteral("]>\n<Table><Record PLU=\"1\" Code=\"1\" Name=\"n\" Price=\"1\"/></Table>");
}

// Two entities whose texts hold aCharacters together.
QString entityText(int aCharacters)
{
    return QStringLiteral("<!DOCTYPE Table [<!ENTITY a \"%1\"><!ENTITY b \"%2\">]><Table><Record Name=\"&a;\"/></Table>")
        .arg(QString(aCharacters / 2, QLatin1Char('x')), QString(aCharacters - aCharacters / 2, QLatin1Char('y')));
}

// A thread of the host may have no more stack than Windows gives a thread: one megabyte.
MGoodsTable parseOnHostStack(const QString& aXml)
{
    MGoodsTable result;
    const std::unique_ptr<QThread> thread(
        QThread::create([&] { result = parseGoodsTable(aXml, sessionDefaults()); }));
    thread->setStackSize(1024 * 1024);
    thread->start();
    thread->wait();
    return result;
}

// The most memory this process has held so far, in kilobytes; 0 where it is not known.
long peakMemoryKb()
{
#ifdef Q_OS_LINUX
    struct rusage usage {};
    if (getrusage(RUSAGE_SELF, &usage) == 0)
        return usage.ru_maxrss;
#endif
    return 0;
}

// The values of aNames of each record forEachTableRecord hands over, "(absent)" where a
// record has none; how the reading ended in aError.
QList<QStringList> tableRecords(const QString& aXml, const QStringList& aNames, MTableError& aError)
{
    QList<QStringList> records;
    aError = forEachTableRecord(aXml, [&](const MTableRecord& aRecord) {
        QStringList values;
        for (const QString& name : aNames)
            values.append(aRecord.attribute(name, "(absent)"));
        records.append(values);
    });
    return records;
}

// Reads aXml as the tables are read and as QDomDocument::setContent (no namespace
// processing) reads it, and compares: the same refusal with the same message, line and
// column, or the same records with the same attribute values.
void compareWithDocument(const QString& aXml)
{
    MTableError expectedError;
    QList<QStringList> expectedRecords;
    QStringList names = {"PLU", "Code", "Name", "Price", "x:PLU", "xmlns:y"};
    QDomDocument document;
    if (!document.setContent(aXml, &expectedError.message, &expectedError.line, &expectedError.column)) {
        expectedError.kind = MTableError::NotXml;
    } else if (document.documentElement().tagName() != "Table") {
        expectedError.kind = MTableError::NotTable;
    } else {
        QList<QDomElement> elements;
        for (QDomNode node = document.documentElement().firstChild(); !node.isNull(); node = node.nextSibling()) {
            if (!node.isElement() || node.toElement().tagName() != "Record")
                continue;
            elements.append(node.toElement());
            const QDomNamedNodeMap attributes = node.attributes();
            for (int i = 0; i < attributes.count(); ++i) {
                if (!names.contains(attributes.item(i).nodeName()))
                    names.append(attributes.item(i).nodeName());
            }
        }
        for (const QDomElement& element : qAsConst(elements)) {
            QStringList values;
            for (const QString& name : qAsConst(names))
                values.append(element.attribute(name, "(absent)"));
            expectedRecords.append(values);
        }
    }

    MTableError error;
    const QList<QStringList> records = tableRecords(aXml, names, error);
    QCOMPARE(error.kind, expectedError.kind);
    QCOMPARE(error.message, expectedError.message);
    QCOMPARE(error.line, expectedError.line);
    QCOMPARE(error.column, expectedError.column);
    // A refused table may have had records visited before the text broke off, but never
    // the records of a document that is no table.
    if (!error.failed() || error.kind == MTableError::NotTable)
        QCOMPARE(records, expectedRecords);
}

// Whether aXml holds a character reference beyond U+FFFF, of which the document keeps
// only the low 16 bits.
bool holdsReferenceBeyondBmp(const QString& aXml)
{
    static const QRegularExpression reference(QStringLiteral("&#(x?)([0-9a-fA-F]+);"));
    for (auto it = reference.globalMatch(aXml); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        bool ok = false;
        const qulonglong code = match.captured(2).toULongLong(&ok, match.capturedLength(1) ? 16 : 10);
        if (ok && code > 0xFFFF)
            return true;
    }
    return false;
}

// aAttributes of each Record under Table, as python3's minidom reads aXml; "(absent)"
// where a record has none.
QList<QStringList> pythonRecords(const QString& aXml, const QStringList& aAttributes)
{
    static const char script[] =
        "import json, sys\n"
        "from xml.dom import minidom\n"
        "table = minidom.parseString(sys.stdin.buffer.read()).documentElement\n"
        "records = [e for e in table.childNodes if e.nodeType == e.ELEMENT_NODE and e.tagName == 'Record']\n"
        "if table.tagName != 'Table': records = []\n"
        "print(json.dumps([[e.getAttribute(a) if e.hasAttribute(a) else '(absent)' for a in sys.argv[1:]]\n"
        "                  for e in records]))\n";
    const K7Test::ChildResult python = K7Test::runPython(QString::fromLatin1(script), aAttributes, aXml.toUtf8());
    if (!python.succeeded()) {
        qWarning() << python.standardError;
        return {};
    }
    QList<QStringList> records;
    for (const QJsonValue& record : QJsonDocument::fromJson(python.standardOutput).array()) {
        QStringList values;
        for (const QJsonValue& value : record.toArray())
            values.append(value.toString());
        records.append(values);
    }
    return records;
}

// A reference to a character below U+FFFF written as long as aReference.
QString bmpReferenceLike(const QString& aReference)
{
    const int digits = aReference.indexOf(QLatin1Char('#')) + (aReference.contains(QLatin1Char('x')) ? 2 : 1);
    const int count = aReference.size() - 1 - digits;
    return aReference.left(digits) + QString(count - 2, QLatin1Char('0')) + QStringLiteral("41;");
}

} // namespace

class TestGoodsTable : public QObject
{
    Q_OBJECT
private slots:
    void records_data();
    void records();
    void tables_data();
    void tables();
    void refused_data();
    void refused();
    void hostile_data();
    void hostile();
    void sameAsDocument_data();
    void sameAsDocument();
    void brokenTablesSameAsDocument();
    void referencesBeyondBmp_data();
    void referencesBeyondBmp();
    void errorColumnsAfterReferencesBeyondBmp_data();
    void errorColumnsAfterReferencesBeyondBmp();
};

void TestGoodsTable::records_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<MGoodsDefaults>("defaults");
    QTest::addColumn<int>("skippedAs");      // a reason, or taken
    QTest::addColumn<QString>("pluText");     // reported with a skipped record
    QTest::addColumn<MLabelData>("expected"); // when taken
    QTest::addColumn<QString>("badPrice");    // the price text reported as bad, or null

    const auto takenRow = [](const char* aName, const Attributes& aChanges,
                             const std::function<void(MLabelData&)>& aChange,
                             const MGoodsDefaults& aDefaults = sessionDefaults()) {
        MLabelData expected = item(aDefaults);
        aChange(expected);
        QTest::newRow(aName) << table(record(aChanges)) << aDefaults << taken << QString() << expected << QString();
    };
    const auto skippedRow = [](const char* aName, const Attributes& aChanges, MSkippedGoods::Reason aReason) {
        QString pluText = QStringLiteral("7");
        for (const auto& change : aChanges) {
            if (change.first == QLatin1String("PLU"))
                pluText = change.second;
        }
        QTest::newRow(aName) << table(record(aChanges)) << sessionDefaults() << int(aReason) << pluText
                             << MLabelData() << QString();
    };
    const auto badPriceRow = [](const char* aName, const QString& aPrice) {
        MLabelData expected = item();
        expected.price = 0;
        QTest::newRow(aName) << table(record({{"Price", aPrice}})) << sessionDefaults() << taken << QString()
                             << expected << aPrice;
    };
    const auto keep = [](MLabelData&) {};

    takenRow("every default", {}, keep);

    // PLU
    takenRow("PLU 999999999", {{"PLU", "999999999"}}, [](MLabelData& e) { e.number = 999999999; });
    takenRow("PLU 1000000000 taken as number 0", {{"PLU", "1000000000"}}, [](MLabelData& e) { e.number = 0; });
    takenRow("PLU 2147483647 taken as number 0", {{"PLU", "2147483647"}}, [](MLabelData& e) { e.number = 0; });
    takenRow("PLU between blanks", {{"PLU", " 8 "}}, [](MLabelData& e) { e.number = 8; });
    takenRow("PLU with a plus sign", {{"PLU", "+8"}}, [](MLabelData& e) { e.number = 8; });
    takenRow("PLU with leading zeros", {{"PLU", "0008"}}, [](MLabelData& e) { e.number = 8; });
    skippedRow("PLU 2147483648", {{"PLU", "2147483648"}}, MSkippedGoods::BadPlu);
    skippedRow("PLU 0", {{"PLU", "0"}}, MSkippedGoods::BadPlu);
    skippedRow("PLU -0", {{"PLU", "-0"}}, MSkippedGoods::BadPlu);
    skippedRow("PLU -5", {{"PLU", "-5"}}, MSkippedGoods::BadPlu);
    skippedRow("PLU abc", {{"PLU", "abc"}}, MSkippedGoods::BadPlu);
    skippedRow("PLU beyond 32 bits", {{"PLU", "4294967303"}}, MSkippedGoods::BadPlu);
    skippedRow("PLU absent", {{"PLU", QString()}}, MSkippedGoods::BadPlu);

    // Code, a 64-bit number
    takenRow("Code 3000000000", {{"Code", "3000000000"}}, [](MLabelData& e) { e.addCode = 3000000000LL; });
    takenRow("Code at the 64-bit limit", {{"Code", "9223372036854775807"}},
             [](MLabelData& e) { e.addCode = Q_INT64_C(9223372036854775807); });
    takenRow("Code of 18 digits", {{"Code", "999999999999999999"}},
             [](MLabelData& e) { e.addCode = Q_INT64_C(999999999999999999); });
    takenRow("Code of 19 digits", {{"Code", "1000000000000000000"}},
             [](MLabelData& e) { e.addCode = Q_INT64_C(1000000000000000000); });
    skippedRow("Code beyond 64 bits", {{"Code", "9223372036854775808"}}, MSkippedGoods::BadCode);
    skippedRow("Code 0", {{"Code", "0"}}, MSkippedGoods::BadCode);
    skippedRow("Code -3", {{"Code", "-3"}}, MSkippedGoods::BadCode);
    skippedRow("Code not a number", {{"Code", "12a"}}, MSkippedGoods::BadCode);
    skippedRow("Code hexadecimal", {{"Code", "0x10"}}, MSkippedGoods::BadCode);
    skippedRow("Code absent", {{"Code", QString()}}, MSkippedGoods::BadCode);

    // Name
    takenRow("Name with markup characters", {{"Name", QStringLiteral("Сыр \"Российский\" <50%> & Co")}},
             [](MLabelData& e) { e.name = QStringLiteral("Сыр \"Российский\" <50%> & Co"); });
    takenRow("Name of one blank", {{"Name", " "}}, [](MLabelData& e) { e.name = QStringLiteral(" "); });
    skippedRow("Name empty", {{"Name", ""}}, MSkippedGoods::NoName);
    skippedRow("Name absent", {{"Name", QString()}}, MSkippedGoods::NoName);

    // Price
    skippedRow("Price absent", {{"Price", QString()}}, MSkippedGoods::NoPrice);
    skippedRow("Price empty", {{"Price", ""}}, MSkippedGoods::NoPrice);
    takenRow("Price with a decimal point", {{"Price", "12.5"}}, [](MLabelData& e) { e.price = 12.5; });
    takenRow("Price with a blank and a decimal comma", {{"Price", "1 234,50"}},
             [](MLabelData& e) { e.price = 1234.5; });
    takenRow("Price with a no-break space", {{"Price", QStringLiteral("1\u00A0234,50")}},
             [](MLabelData& e) { e.price = 1234.5; });
    takenRow("Price between tabs and line breaks", {{"Price", "\t 7,25 \n"}},
             [](MLabelData& e) { e.price = 7.25; });
    takenRow("Price negative", {{"Price", "-3,5"}}, [](MLabelData& e) { e.price = -3.5; });
    takenRow("Price of blanks only is blank, not bad", {{"Price", "   "}}, [](MLabelData& e) { e.price = 0; });
    badPriceRow("Price with two decimal points", "1.2.3");
    badPriceRow("Price with a thousands comma", "1,234.50");
    badPriceRow("Price in words", QStringLiteral("сто рублей"));
    badPriceRow("Price infinite", "inf");

    // Checked in the order PLU, Code, Name, Price; the first failure is the reason.
    skippedRow("PLU and Name wrong", {{"PLU", "0"}, {"Name", ""}}, MSkippedGoods::BadPlu);
    skippedRow("PLU and Code wrong", {{"PLU", "-1"}, {"Code", "0"}}, MSkippedGoods::BadPlu);
    skippedRow("Code and Name wrong", {{"Code", "0"}, {"Name", ""}}, MSkippedGoods::BadCode);
    skippedRow("Code and Price wrong", {{"Code", "0"}, {"Price", QString()}}, MSkippedGoods::BadCode);
    skippedRow("Name and Price wrong", {{"Name", QString()}, {"Price", QString()}}, MSkippedGoods::NoName);

    // Description
    takenRow("Description Milk", {{"Description", "Milk"}},
             [](MLabelData& e) { e.messages = QStringList {QString(), "Milk"}; });
    takenRow("Description in Cyrillic", {{"Description", QStringLiteral("Состав: молоко; жирность 3,2%")}},
             [](MLabelData& e) { e.messages = QStringList {QString(), QStringLiteral("Состав: молоко; жирность 3,2%")}; });
    takenRow("Description empty", {{"Description", ""}}, keep);

    // ShelfLife
    takenRow("ShelfLife 30", {{"ShelfLife", "30"}}, [](MLabelData& e) { e.shelfLife = 30; });
    takenRow("ShelfLife 9999", {{"ShelfLife", "9999"}}, [](MLabelData& e) { e.shelfLife = 9999; });
    takenRow("ShelfLife -9999", {{"ShelfLife", "-9999"}}, [](MLabelData& e) { e.shelfLife = -9999; });
    takenRow("ShelfLife 10000", {{"ShelfLife", "10000"}}, [](MLabelData& e) { e.shelfLife = 364; });
    takenRow("ShelfLife -10000", {{"ShelfLife", "-10000"}}, [](MLabelData& e) { e.shelfLife = 364; });
    takenRow("ShelfLife not a number", {{"ShelfLife", "year"}}, [](MLabelData& e) { e.shelfLife = 0; });
    takenRow("ShelfLife -2147483648", {{"ShelfLife", "-2147483648"}}, [](MLabelData& e) { e.shelfLife = 364; });
    takenRow("ShelfLife beyond 32 bits reads as 0", {{"ShelfLife", "4294967297"}},
             [](MLabelData& e) { e.shelfLife = 0; });

    // IsWeightGoods
    const auto piece = [](MLabelData& e) { e.weightUnit = MWeightUnit::wuPCSKg; };
    takenRow("IsWeightGoods false", {{"IsWeightGoods", "false"}}, piece);
    takenRow("IsWeightGoods FALSE", {{"IsWeightGoods", "FALSE"}}, piece);
    takenRow("IsWeightGoods False", {{"IsWeightGoods", "False"}}, piece);
    takenRow("IsWeightGoods 0", {{"IsWeightGoods", "0"}}, keep);
    takenRow("IsWeightGoods no", {{"IsWeightGoods", "no"}}, keep);
    takenRow("IsWeightGoods true", {{"IsWeightGoods", "true"}}, keep);
    takenRow("IsWeightGoods false with a blank", {{"IsWeightGoods", " false"}}, keep);

    // LabelFormat
    MGoodsDefaults label5 = sessionDefaults();
    label5.defaultLabel = 5;
    MGoodsDefaults label40 = sessionDefaults();
    label40.defaultLabel = 40;
    MGoodsDefaults labelNegative = sessionDefaults();
    labelNegative.defaultLabel = -3;
    takenRow("LabelFormat absent, session label 5", {}, [](MLabelData& e) { e.labelNumber = 5; }, label5);
    takenRow("LabelFormat absent, session label 40", {}, [](MLabelData& e) { e.labelNumber = 6; }, label40);
    takenRow("LabelFormat absent, session label negative", {}, [](MLabelData& e) { e.labelNumber = 6; },
             labelNegative);
    takenRow("LabelFormat -1, session label 5", {{"LabelFormat", "-1"}}, [](MLabelData& e) { e.labelNumber = 5; },
             label5);
    takenRow("LabelFormat 0", {{"LabelFormat", "0"}}, [](MLabelData& e) { e.labelNumber = 0; });
    takenRow("LabelFormat 30", {{"LabelFormat", "30"}}, [](MLabelData& e) { e.labelNumber = 30; });
    takenRow("LabelFormat 31", {{"LabelFormat", "31"}}, [](MLabelData& e) { e.labelNumber = 6; });
    takenRow("LabelFormat -2", {{"LabelFormat", "-2"}}, [](MLabelData& e) { e.labelNumber = 6; });
    takenRow("LabelFormat x reads as 0", {{"LabelFormat", "x"}}, [](MLabelData& e) { e.labelNumber = 0; });
    takenRow("LabelFormat empty reads as 0", {{"LabelFormat", ""}}, [](MLabelData& e) { e.labelNumber = 0; });

    // ButtonNumber
    takenRow("ButtonNumber -1", {{"ButtonNumber", "-1"}}, keep);
    takenRow("ButtonNumber 0", {{"ButtonNumber", "0"}}, keep);
    takenRow("ButtonNumber 15", {{"ButtonNumber", "15"}}, [](MLabelData& e) { e.buttonNumber = 15; });
    takenRow("ButtonNumber 999999999", {{"ButtonNumber", "999999999"}},
             [](MLabelData& e) { e.buttonNumber = 999999999; });
    takenRow("ButtonNumber 1000000000", {{"ButtonNumber", "1000000000"}}, keep);
    takenRow("ButtonNumber -7", {{"ButtonNumber", "-7"}}, keep);
    takenRow("ButtonNumber not a number", {{"ButtonNumber", QStringLiteral("первая")}}, keep);

    // Attributes that carry nothing
    takenRow("WeightPieceOfGoods and unknown attributes ignored",
             {{"WeightPieceOfGoods", "0,5"}, {"Dep", "3"}, {"plu", "9"}}, keep);

    // Session values
    const auto withDefaults = [](int aDep, const QString& aBarCode, int aStruct) {
        MGoodsDefaults defaults = sessionDefaults();
        defaults.defaultDep = aDep;
        defaults.defaultBarCode = aBarCode;
        defaults.defaultBarCodeStruct = aStruct;
        return defaults;
    };
    takenRow("session dep 0", {}, [](MLabelData& e) { e.dep = 0; }, withDefaults(0, "", 7));
    takenRow("session dep 99", {}, [](MLabelData& e) { e.dep = 99; }, withDefaults(99, "", 7));
    takenRow("session dep 150", {}, [](MLabelData& e) { e.dep = 21; }, withDefaults(150, "", 7));
    takenRow("session dep -1", {}, [](MLabelData& e) { e.dep = 21; }, withDefaults(-1, "", 7));
    takenRow("session barcode struct 999", {}, [](MLabelData& e) { e.barCodeType = 999; },
             withDefaults(21, "", 999));
    takenRow("session barcode struct 1000", {}, [](MLabelData& e) { e.barCodeType = 7; },
             withDefaults(21, "", 1000));
    takenRow("session barcode struct -1", {}, [](MLabelData& e) { e.barCodeType = 7; },
             withDefaults(21, "", -1));
    takenRow("session barcode text copied as it is", {}, keep,
             withDefaults(21, QStringLiteral(" 2,PP PPP;ВВВ "), 0));
}

void TestGoodsTable::records()
{
    QFETCH(QString, xml);
    QFETCH(MGoodsDefaults, defaults);
    QFETCH(int, skippedAs);
    QFETCH(QString, pluText);
    QFETCH(MLabelData, expected);
    QFETCH(QString, badPrice);

    const MGoodsTable result = parseGoodsTable(xml, defaults);
    QCOMPARE(result.error.kind, MTableError::None);

    if (skippedAs != taken) {
        QVERIFY(result.goods.isEmpty());
        QCOMPARE(result.skipped.size(), 1);
        QCOMPARE(int(result.skipped.first().reason), skippedAs);
        QCOMPARE(result.skipped.first().plu, pluText);
        QVERIFY(result.badPrices.isEmpty());
        return;
    }

    QVERIFY(result.skipped.isEmpty());
    QCOMPARE(result.goods.size(), 1);
    compareItems(result.goods.first(), expected);
    if (QTest::currentTestFailed())
        return;
    if (badPrice.isNull()) {
        QVERIFY(result.badPrices.isEmpty());
    } else {
        QCOMPARE(result.badPrices.size(), 1);
        QCOMPARE(result.badPrices.first().plu, 7);
        QCOMPARE(result.badPrices.first().text, badPrice);
    }
}

void TestGoodsTable::tables_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QList<int>>("numbers");  // of the goods taken, in order
    QTest::addColumn<QStringList>("skipped"); // PLU texts of the records left out, in order
    QTest::addColumn<QList<int>>("badPrices");
    QTest::addColumn<QList<int>>("wideNumbers"); // PLUs taken with number 0, in order

    const auto plu = [](const QString& aPlu, const QString& aPrice = "1") {
        return record({{"PLU", aPlu}, {"Price", aPrice}});
    };

    QTest::newRow("no records") << "<Table/>" << QList<int>() << QStringList() << QList<int>() << QList<int>();
    QTest::newRow("only blanks and a comment") << "<Table>\n  <!-- пусто -->\n</Table>" << QList<int>()
                                               << QStringList() << QList<int>() << QList<int>();
    QTest::newRow("records in table order") << table(plu("3") + plu("1") + plu("2")) << QList<int> {3, 1, 2}
                                            << QStringList() << QList<int>() << QList<int>();
    QTest::newRow("same PLU twice") << table(plu("4") + plu("4")) << QList<int> {4, 4} << QStringList()
                                    << QList<int>() << QList<int>();
    QTest::newRow("skipped, bad prices and wide numbers in table order")
        << table(plu("0") + plu("5", "x") + plu("abc") + plu("6") + record({{"PLU", QString()}})
                 + plu("1000000000", "1.2.3") + plu("8", "   "))
        << QList<int> {5, 6, 0, 8} << QStringList {"0", "abc", ""} << QList<int> {5, 1000000000}
        << QList<int> {1000000000};
    QTest::newRow("other children than Record skipped")
        << table("text" + plu("1") + "<!--" + plu("2") + "-->" + "<record PLU=\"3\" Code=\"3\" Name=\"n\" Price=\"1\"/>"
                 + "<Item PLU=\"4\" Code=\"4\" Name=\"n\" Price=\"1\"/>" + "<![CDATA[" + plu("5") + "]]>"
                 + "<?pi " + plu("6") + "?>" + plu("7"))
        << QList<int> {1, 7} << QStringList() << QList<int>() << QList<int>();
    QTest::newRow("nested elements ignored")
        << table("<Record PLU=\"1\" Code=\"1\" Name=\"n\" Price=\"1\">" + plu("2") + "</Record>" + "<Group>"
                 + plu("3") + "</Group>")
        << QList<int> {1} << QStringList() << QList<int>() << QList<int>();
    QTest::newRow("prefixed Record skipped")
        << "<Table xmlns:g=\"urn:goods\"><g:Record PLU=\"1\" Code=\"1\" Name=\"n\" Price=\"1\"/>" + plu("2")
               + "</Table>"
        << QList<int> {2} << QStringList() << QList<int>() << QList<int>();
    QTest::newRow("default namespace does not hide Table")
        << "<Table xmlns=\"urn:goods\">" + plu("9") + "</Table>" << QList<int> {9} << QStringList() << QList<int>()
        << QList<int>();
    QTest::newRow("declaration and line breaks")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Table>\n  " + plu("11") + "\n  " + plu("12") + "\n</Table>\n"
        << QList<int> {11, 12} << QStringList() << QList<int>() << QList<int>();
}

void TestGoodsTable::tables()
{
    QFETCH(QString, xml);
    QFETCH(QList<int>, numbers);
    QFETCH(QStringList, skipped);
    QFETCH(QList<int>, badPrices);
    QFETCH(QList<int>, wideNumbers);

    const MGoodsTable result = parseGoodsTable(xml, sessionDefaults());
    QCOMPARE(result.error.kind, MTableError::None);
    QList<int> takenNumbers;
    for (const MLabelData& goods : result.goods)
        takenNumbers.append(goods.number);
    QCOMPARE(takenNumbers, numbers);
    QStringList skippedPlus;
    for (const MSkippedGoods& record : result.skipped)
        skippedPlus.append(record.plu);
    QCOMPARE(skippedPlus, skipped);
    QList<int> badPricePlus;
    for (const MBadPrice& price : result.badPrices)
        badPricePlus.append(price.plu);
    QCOMPARE(badPricePlus, badPrices);
    QCOMPARE(result.wideNumbers, wideNumbers);
}

void TestGoodsTable::refused_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<MTableError::Kind>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");

    // Where the parser stops: the 17th character of line 3 opens a tag inside a tag.
    QTest::newRow("error on line 3, column 17")
        << "<Table>\n" + record() + "\n<Record PLU=\"2\" <Record/>\n</Table>" << MTableError::NotXml
        << "error occurred while parsing element" << 3 << 17;
    // Columns count characters, not UTF-8 bytes.
    QTest::newRow("bare ampersand after a Cyrillic name")
        << QStringLiteral("<Table>\n<Record PLU=\"1\"/>\n<Record Name=\"Сыр&\" Price=\"5\"/>\n</Table>")
        << MTableError::NotXml << "letter is expected" << 3 << 19;
    QTest::newRow("Table never closed") << "<Table><Record/>" << MTableError::NotXml << "unexpected end of file" << 1
                                        << 17;
    QTest::newRow("closing tag misspelt") << "<Table>\n" + record() + "\n</Tabel>" << MTableError::NotXml
                                          << "tag mismatch" << 3 << 8;
    QTest::newRow("empty text") << "" << MTableError::NotXml << "unexpected end of file" << 1 << 1;
    QTest::newRow("lower-case table") << "<table>" + record() + "</table>" << MTableError::NotTable << "" << 0 << 0;
    QTest::newRow("Record as document element") << record() << MTableError::NotTable << "" << 0 << 0;
    QTest::newRow("prefixed Table")
        << "<g:Table xmlns:g=\"urn:goods\">" + record() + "</g:Table>" << MTableError::NotTable << "" << 0 << 0;

    // Declarations the reader would take minutes over, its time growing with the square
    // of their number; what they take is time, not memory or stack. It stops at the end of
    // the 1001st, on line 1002.
    const QString declarations = QStringLiteral("entity declarations too large");
    const int pairEnd = QStringLiteral("<!ENTITY a500 \"&#38;b500;\">").size();
    QTest::newRow("501 pairs of entities") << entityPairs(501) << MTableError::NotXml << declarations << 1002 << pairEnd;
    QTest::newRow("20000 pairs of entities") << entityPairs(20000) << MTableError::NotXml << declarations << 1002
                                             << pairEnd;
    // Declarations held in a parameter entity count alike: here the 1001st is the last
    // one it holds, and the reader stands at the end of the reference.
    QString held;
    for (int i = 0; i < 1000; ++i)
        held += QStringLiteral("<!ENTITY e%1 'x'>").arg(i);
    const QString holder = "<!DOCTYPE Table [<!ENTITY % d \"" + held + "\">%d;";
    QTest::newRow("1001 declarations through a parameter entity")
        << holder + "]><Table/>" << MTableError::NotXml << declarations << 1 << holder.size();
    // The text of b passes 64 KiB by one character.
    const QString text = entityText(64 * 1024 + 1);
    QTest::newRow("entity text past 64 KiB") << text << MTableError::NotXml << declarations << 1
                                             << text.indexOf(QLatin1String("]>"));

    // A reference beyond U+10FFFF names no character, whatever the reader's conversion
    // makes of it: refused where its '&' stands.
    const QString outOfRange = QStringLiteral("character reference out of range");
    const auto rangeRow = [&](const char* aName, const QString& aXml) {
        const int at = aXml.lastIndexOf(QLatin1String("&#"));
        const int lineStart = aXml.lastIndexOf(QLatin1Char('\n'), at) + 1;
        QTest::newRow(aName) << aXml << MTableError::NotXml << outOfRange << aXml.left(at).count(QLatin1Char('\n')) + 1
                             << at - lineStart + 1;
    };
    rangeRow("reference to U+110000 in a value", "<Table>\n" + record() + "\n<Record PLU=\"2\" Name=\"a&#x110000;\"/>\n</Table>");
    rangeRow("decimal reference to U+110000 in text", "<Table>" + record() + "\n  x&#1114112;y</Table>");
    rangeRow("reference to 7FFFFFFF", "<Table><Record Name=\"&#x7FFFFFFF;\"/></Table>");
    rangeRow("largest number the reader converts", "<Table><Record Name=\"&#4294967295;\"/></Table>");
    rangeRow("leading zeros", "<Table><Record Name=\"&#x0000000110000;\"/></Table>");
    rangeRow("after a pair on the same line", "<Table><Record Name=\"&#x1F600;&#x10FFFF;b\" Description=\"&#x110000;\"/></Table>");
    rangeRow("in an entity's value", "<!DOCTYPE Table [\n<!ENTITY e \"&#x110000;\">]><Table/>");
    rangeRow("in a default attribute", "<!DOCTYPE Table [\n<!ATTLIST Record Name CDATA \"&#x110000;\">]><Table/>");
    // Where the document could end, the reader would take the end of the text.
    rangeRow("after the document element", "<Table>" + record() + "</Table>\n&#x110000;");
    // The reader reads an entity's text again where the entity is used, apart from the
    // table's own text: a reference beyond U+FFFF in that text, written there with "&#38;",
    // or one its end leaves for the text after the entity's reference to complete, is
    // refused at the end of the declaration (aDeclared), where the reader stands.
    const QString inEntity = QStringLiteral("character reference beyond U+FFFF in an entity");
    const QString cut = QStringLiteral("character reference cut at the end of an entity");
    const auto entityRow = [](const char* aName, const QString& aDeclared, const QString& aRest, const QString& aMessage) {
        QTest::newRow(aName) << aDeclared + aRest << MTableError::NotXml << aMessage << aDeclared.count(QLatin1Char('\n')) + 1
                             << aDeclared.size() - aDeclared.lastIndexOf(QLatin1Char('\n')) - 1;
    };
    const QString used = QStringLiteral("]><Table><Record Name=\"&e;\"/></Table>");
    const auto entity = [](const char* aValue) { return QStringLiteral("<!DOCTYPE Table [<!ENTITY e \"%1\">").arg(QLatin1String(aValue)); };
    entityRow("U+1F600 in an entity", entity("&#38;#x1F600;"), used, inEntity);
    entityRow("U+10FFFF in an entity", entity("a&#38;#x10FFFF;b"), used, inEntity);
    entityRow("U+10000 in an entity, decimal", entity("&#38;#65536;"), used, inEntity);
    entityRow("U+10000 in an entity, leading zeros", entity("&#38;#x00010000;"), used, inEntity);
    entityRow("after a reference below U+FFFF", entity("&#38;#x416;&#38;#x1F600;"), used, inEntity);
    entityRow("U+110000 in an entity", entity("&#38;#x110000;"), used, outOfRange);
    entityRow("in an entity on line 2", "<!DOCTYPE Table [\n  <!ENTITY e '&#38;#x1F600;'>", used, inEntity);
    entityRow("in an entity holding a record", "<!DOCTYPE Table [<!ENTITY r \"<Record PLU='1' Name='&#38;#x1F600;'/>\">",
              "]><Table>&r;</Table>", inEntity);
    entityRow("in a parameter entity's declarations", "<!DOCTYPE Table [<!ENTITY % p \"<!ENTITY e '&#38;#x1F600;'>\">",
              "%p;" + used, inEntity);
    // Declared by the parameter entity's text: the reader stands at the end of its reference.
    entityRow("in an entity a parameter entity declares",
              "<!DOCTYPE Table [<!ENTITY % p \"<!ENTITY e '&#38;#38;#x1F600;'>\">%p;", used, inEntity);
    entityRow("cut after its digits", "<!DOCTYPE Table [<!ENTITY a \"&#38;#x1F\">",
              "]><Table><Record Name=\"&a;600;\"/></Table>", cut);
    // (A lone '&' at the end is refused by the expansion bound already: it may name any entity.)
    entityRow("cut after its #", "<!DOCTYPE Table [<!ENTITY a \"x&#38;#\">",
              "]><Table><Record Name=\"&a;x1F600;\"/></Table>", cut);
    entityRow("cut after its x", entity("&#38;#x"), used, cut);
    entityRow("cut in a parameter entity", "<!DOCTYPE Table [<!ENTITY % p \"&#38;#x1F\">",
              "<!ENTITY e \"%p;600;\">" + used, cut);

    // A number past 32 bits the reader refuses itself, at the end of the reference.
    const QString overflow = QStringLiteral("<Table><Record Name=\"&#x100000000;\"/></Table>");
    QTest::newRow("reference past 32 bits") << overflow << MTableError::NotXml << "error occurred while parsing reference"
                                            << 1 << overflow.indexOf(QLatin1Char(';')) + 1;
}

void TestGoodsTable::refused()
{
    QFETCH(QString, xml);
    QFETCH(MTableError::Kind, kind);
    QFETCH(QString, message);
    QFETCH(int, line);
    QFETCH(int, column);

    const MGoodsTable result = parseGoodsTable(xml, sessionDefaults());
    QCOMPARE(result.error.kind, kind);
    QVERIFY(result.error.failed());
    QCOMPARE(result.error.message, message);
    QCOMPARE(result.error.line, line);
    QCOMPARE(result.error.column, column);
    QVERIFY(result.goods.isEmpty());
    QVERIFY(result.skipped.isEmpty());
    QVERIFY(result.badPrices.isEmpty());
    QVERIFY(result.wideNumbers.isEmpty());
}

// Tables made to exhaust the reader: nesting that would take more stack than a thread of
// the host has, and entities whose references expand a few kilobytes into hundreds of
// megabytes. Each is refused as a table that is not XML, where the reader stopped and
// before it took the memory.
void TestGoodsTable::hostile_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");

    const QString tooDeep = QStringLiteral("tag nesting too deep");
    const QString tooLarge = QStringLiteral("entity expansion too large");
    const QString modelTooDeep = QStringLiteral("content model nesting too deep");

    // Table and Record are two of the 256 levels; the reader stops at the '>' of the
    // 255th element inside the Record.
    const QString open = QStringLiteral("<Table><Record PLU=\"1\" Code=\"1\" Name=\"n\" Price=\"1\">");
    const QString close = QStringLiteral("</Record></Table>");
    QTest::newRow("257 levels") << open + nested(255) + close << tooDeep << 1 << open.size() + 255 * 3;
    QTest::newRow("5000 levels") << open + nested(5000) + close << tooDeep << 1 << open.size() + 255 * 3;
    QTest::newRow("30000 levels") << open + nested(30000) + close << tooDeep << 1 << open.size() + 255 * 3;
    QTest::newRow("5000 levels, one a line") << open + nested(5000, "\n") + close << tooDeep << 256 << 3;

    // The reader itself refuses an entity whose text would pass 4096 characters, but not
    // 2000 references to one of 3000: refused at the end of that entity's declaration,
    // on line 5.
    QString laughs = QStringLiteral("<!DOCTYPE Table [\n<!ENTITY l0 \"lol\">\n");
    for (int level = 1; level <= 3; ++level)
        laughs += QStringLiteral("<!ENTITY l%1 \"%2\">\n").arg(level).arg(QStringLiteral("&l%1;").arg(level - 1).repeated(10));
    laughs += QStringLiteral("]>\n<Table><Record PLU=\"1\" Code=\"1\" Name=\"%1\" Price=\"1\"/></Table>")
                  .arg(QStringLiteral("&l3;").repeated(2000));
    QTest::newRow("laughs in 2000 references") << laughs << tooLarge << 5 << 55;

    // 4000 characters referred to 16000 times: 64 million characters from 52 KB.
    const QString declared = QStringLiteral("<!DOCTYPE Table [<!ENTITY e \"%1\">").arg(QString(4000, QLatin1Char('x')));
    const QString many = QStringLiteral("&e;").repeated(16000);
    const int afterDeclaration = declared.size();
    QTest::newRow("many references in an attribute")
        << declared + "]><Table><Record PLU=\"1\" Code=\"1\" Name=\"" + many + "\" Price=\"1\"/></Table>" << tooLarge
        << 1 << afterDeclaration;
    QTest::newRow("many references in content")
        << declared + "]><Table><Record>" + many + "</Record></Table>" << tooLarge << 1 << afterDeclaration;
    QTest::newRow("many references in a default attribute")
        << declared + "<!ATTLIST Record Name CDATA \"" + many + "\">]><Table><Record/></Table>" << tooLarge << 1
        << afterDeclaration;
    const QString parameter = QStringLiteral("<!DOCTYPE Table [<!ENTITY % p \"%1\">").arg(QString(4000, QLatin1Char('x')));
    QTest::newRow("many parameter references in an entity")
        << parameter + "<!ENTITY q \"" + QStringLiteral("%p;").repeated(16000) + "\">]><Table><Record Name=\"&q;\"/></Table>"
        << tooLarge << 1 << parameter.size();
    // What a reference left open at the end of an entity's text names depends on the
    // text where it is used, so it has no bound.
    const QString openEnded = QStringLiteral("<!DOCTYPE Table [<!ENTITY x \"&#38;a\">");
    QTest::newRow("reference completed after the entity")
        << openEnded + "<!ENTITY ab \"b\">]><Table>&x;b;</Table>" << tooLarge << 1 << openEnded.size();

    // The reader stops at the 257th parenthesis.
    const QString model = QStringLiteral("<!DOCTYPE Table [<!ELEMENT Table ");
    QTest::newRow("content model 257 deep")
        << model + QString(257, '(') + "Record" + QString(257, ')') + ">]><Table/>" << modelTooDeep << 1
        << model.size() + 257;
    QTest::newRow("content model 30000 deep")
        << model + QString(30000, '(') + "Record" + QString(30000, ')') + ">]><Table/>" << modelTooDeep << 1
        << model.size() + 257;
    // Written with character references, the parentheses are the entity's alone.
    const QString modelEntity = QStringLiteral("<!DOCTYPE Table [<!ENTITY % m \"<!ELEMENT Table %1Record%2>\">")
                                    .arg(QStringLiteral("&#40;").repeated(30000), QStringLiteral("&#41;").repeated(30000));
    QTest::newRow("content model 30000 deep in a parameter entity")
        << modelEntity + "%m;]><Table/>" << modelTooDeep << 1 << modelEntity.size();
}

void TestGoodsTable::hostile()
{
    QFETCH(QString, xml);
    QFETCH(QString, message);
    QFETCH(int, line);
    QFETCH(int, column);

    const long before = peakMemoryKb();
    const MGoodsTable result = parseOnHostStack(xml);
    // Far less than the hundreds of megabytes the expanded text would take.
    QVERIFY2(peakMemoryKb() - before < 32 * 1024, qPrintable(QString::number(peakMemoryKb() - before)));
    QCOMPARE(result.error.kind, MTableError::NotXml);
    QCOMPARE(result.error.message, message);
    QCOMPARE(result.error.line, line);
    QCOMPARE(result.error.column, column);
    QVERIFY(result.goods.isEmpty());
}

// The tables are read without building a QDomDocument, yet must accept, refuse and read
// exactly as QDomDocument::setContent (no namespace processing) does, which is the
// reference here, above all for texts that are not XML.
void TestGoodsTable::sameAsDocument_data()
{
    QTest::addColumn<QString>("xml");

    const QString goods = QStringLiteral("<Record PLU=\"1\" Code=\"2\" Name=\"Хлеб\" Price=\"3\"/>");
    QTest::newRow("plain") << table(goods + goods);
    QTest::newRow("attribute given twice") << "<Table><Record PLU=\"1\" PLU=\"2\" Name=\"a\" Name=\"\"/></Table>";
    QTest::newRow("line breaks and tabs in values")
        << "<Table><Record Name=\"a\tb\nc\r\nd\" Price=\"1&#10;2&#9;3&#13;\"/></Table>";
    QTest::newRow("predefined entities")
        << "<Table><Record Name=\"&lt;&gt;&amp;&quot;&apos;&#x416;&#1046;\"/></Table>";
    QTest::newRow("entity of the internal subset")
        << "<!DOCTYPE Table [<!ENTITY milk \"Молоко\">]><Table><Record Name=\"&milk; 3,2%\"/></Table>";
    QTest::newRow("entity holding a Record")
        << "<!DOCTYPE Table [<!ENTITY r \"<Record PLU='3'/>\">]><Table>&r;" + goods + "</Table>";
    QTest::newRow("default attribute of the internal subset")
        << "<!DOCTYPE Table [<!ATTLIST Record Code CDATA \"5\">]><Table><Record PLU=\"1\"/></Table>";
    QTest::newRow("external document type") << "<!DOCTYPE Table SYSTEM \"goods.dtd\"><Table>" + goods + "</Table>";
    QTest::newRow("undeclared entity in a value") << "<Table><Record Name=\"&milk;\"/></Table>";
    QTest::newRow("undeclared entity in content") << "<Table>&milk;" + goods + "</Table>";
    QTest::newRow("text after the table") << table(goods) + "x";
    QTest::newRow("text before the table") << "x" + table(goods);
    QTest::newRow("CDATA after the table") << table(goods) + "<![CDATA[x]]>";
    QTest::newRow("comments and instructions around")
        << "<!-- a --><?pi x?>\n" + table(goods) + "\n<!-- b --><?pi y?>";
    QTest::newRow("two tables") << table(goods) + table(goods);
    QTest::newRow("empty") << "";
    QTest::newRow("blanks only") << " \n\t";
    QTest::newRow("byte order mark") << QStringLiteral("\uFEFF") + table(goods);
    QTest::newRow("declaration of another encoding")
        << "<?xml version=\"1.0\" encoding=\"windows-1251\"?>" + table(goods);
    QTest::newRow("declaration after a blank") << " <?xml version=\"1.0\"?>" + table(goods);
    QTest::newRow("version 1.1") << "<?xml version=\"1.1\"?>" + table(goods);
    QTest::newRow("undeclared prefixes") << "<Table><Record x:PLU=\"1\" xmlns:y=\"urn:y\"/><y:Record/></Table>";
    QTest::newRow("control character in a value") << "<Table><Record Name=\"a\u0001b\"/></Table>";
    QTest::newRow("less-than in a value") << "<Table><Record Name=\"a<b\"/></Table>";
    QTest::newRow("comment never closed") << "<Table><!--" + goods + "</Table>";
    QTest::newRow("tags crossed") << "<Table><Record><Group></Record></Group></Table>";
    QTest::newRow("end inside an attribute") << "<Table><Record PLU=\"1";
    QTest::newRow("attribute without value") << "<Table><Record PLU/></Table>";
    QTest::newRow("unquoted value") << "<Table><Record PLU=1/></Table>";
    QTest::newRow("close tag only") << "</Table>";
    QTest::newRow("lower-case table") << "<table>" + goods + "</table>";
    QTest::newRow("records deep inside") << table("<Record>" + goods + "<a><Record PLU=\"5\"/></a></Record>");

    // Where the quick road stops decoding by itself: character references up to seven
    // digits and within the plain characters, and no surrogate, raw or referenced.
    QTest::newRow("references of seven digits") << "<Table><Record Name=\"&#0000065;&#x000004A;\"/></Table>";
    QTest::newRow("reference of eight digits") << "<Table><Record Name=\"&#00000065;\"/></Table>";
    QTest::newRow("hexadecimal reference of eight digits") << "<Table><Record Name=\"&#x0000004A;\"/></Table>";
    // The document keeps only the low 16 bits of those beyond U+FFFF: see referencesBeyondBmp.
    for (const char* reference : {"&#0;", "&#x9;", "&#x1F;", "&#x20;", "&#xD7FF;", "&#xD800;", "&#xDBFF;&#xDC00;",
                                  "&#xDFFF;", "&#xE000;", "&#xFFFD;", "&#xFFFE;", "&#xFFFF;"})
        QTest::addRow("reference %s", reference) << "<Table><Record Name=\"a" + QLatin1String(reference) + "\"/></Table>";
    const QString high(QChar(0xD83D));
    const QString low(QChar(0xDE00));
    const QString pair = high + low;
    QTest::newRow("pair in a value") << "<Table><Record Name=\"" + pair + "\" PLU=\"a" + pair + "b\"/></Table>";
    QTest::newRow("pair in text") << "<Table>" + pair + goods + "</Table>";
    QTest::newRow("lone high surrogate ending a value") << "<Table><Record Name=\"a" + high + "\"/></Table>";
    QTest::newRow("lone low surrogate starting a value") << "<Table><Record Name=\"" + low + "a\"/></Table>";
    QTest::newRow("pair ending the text") << table(goods) + pair;
    QTest::newRow("lone high surrogate ending the text") << table(goods) + high;

    // As deep and as many as tables may go.
    QTest::newRow("256 levels") << table("<Record PLU=\"1\">" + nested(254) + "</Record>" + goods);
    QTest::newRow("content model 256 deep")
        << "<!DOCTYPE Table [<!ELEMENT Table " + QString(256, '(') + "Record" + QString(256, ')') + ">]>" + table(goods);
    QTest::newRow("entity within an entity")
        << "<!DOCTYPE Table [<!ENTITY a \"Мол\"><!ENTITY b \"&a;око &a;\">]><Table><Record Name=\"&b;\"/>&b;</Table>";
    QTest::newRow("entity declared after the one that uses it")
        << "<!DOCTYPE Table [<!ENTITY b \"&a;око\"><!ENTITY a \"Мол\">]><Table><Record Name=\"&b;\"/></Table>";
    QTest::newRow("parameter entity in an entity")
        << "<!DOCTYPE Table [<!ENTITY % p \"Хлеб\"><!ENTITY q \"%p; белый\">]><Table><Record Name=\"&q;\"/></Table>";
    QTest::newRow("parameter entity holding declarations")
        << "<!DOCTYPE Table [<!ENTITY % d \"<!ENTITY milk &#34;Молоко&#34;>\">%d;]><Table><Record Name=\"&milk;\"/></Table>";
    QTest::newRow("entity declared twice")
        << "<!DOCTYPE Table [<!ENTITY a \"first\"><!ENTITY a \"second\">]><Table><Record Name=\"&a;\"/></Table>";
    QTest::newRow("references written with &#38; in an entity")
        << "<!DOCTYPE Table [<!ENTITY e \"&#38;#x416;&#38;#65535;&#38;#38;&#38;amp;\">]><Table><Record Name=\"&e;\"/></Table>";
    QTest::newRow("entity text ending in an entity's name, unused")
        << "<!DOCTYPE Table [<!ENTITY a \"&#38;#38;\"><!ENTITY b \"x&#38;a\">]>" + table(goods);
    QTest::newRow("entity in 2000 records")
        << "<!DOCTYPE Table [<!ENTITY milk \"Молоко 3,2%\">]>"
               + table(QStringLiteral("<Record PLU=\"1\" Code=\"2\" Name=\"&milk; &amp; &milk;\" Price=\"3\"/>\n").repeated(2000));
    QTest::newRow("entities naming each other, unused")
        << "<!DOCTYPE Table [<!ENTITY a \"x&b;\"><!ENTITY b \"y&a;\">]>" + table(goods);
    QTest::newRow("entities naming each other, used")
        << "<!DOCTYPE Table [<!ENTITY a \"x&b;\"><!ENTITY b \"y&a;\">]><Table><Record Name=\"&a;\"/></Table>";
    // The reader has always refused this one itself: it lets no entity expand past 4096
    // characters.
    QString laughs = QStringLiteral("<!DOCTYPE Table [<!ENTITY l0 \"lol\">");
    for (int level = 1; level <= 9; ++level)
        laughs += QStringLiteral("<!ENTITY l%1 \"%2\">").arg(level).arg(QStringLiteral("&l%1;").arg(level - 1).repeated(10));
    QTest::newRow("billion laughs") << laughs + "]><Table><Record Name=\"&l9;\"/></Table>";
    QTest::newRow("entity naming itself, used")
        << "<!DOCTYPE Table [<!ENTITY a \"x&a;\">]><Table>&a;</Table>";
    QTest::newRow("1000 entities, in pairs") << entityPairs(500);
    QTest::newRow("64 KiB of entity text") << entityText(64 * 1024);
}

void TestGoodsTable::sameAsDocument()
{
    QFETCH(QString, xml);
    compareWithDocument(xml);
}

// Tables as 1C writes them, broken in one or two places at random: whatever the quick
// road takes must read as the document does, and whatever it leaves must be read or
// refused by the full reader as the document is.
void TestGoodsTable::brokenTablesSameAsDocument()
{
    const QStringList tables = {
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Table>\n"
                       "<Record PLU=\"1\" Code=\"1001\" Name=\"Молоко &quot;Домик&quot; 3,2%\" Price=\"59,90\" "
                       "Description=\"Состав: молоко&#10;срок 5 дней\"/>\n"
                       "<Record PLU='2' Code='1002' Name='Хлеб &amp; булка' Price='25'></Record>\n</Table>"),
        QStringLiteral("<Table a=\"1\"><Group><Record PLU=\"3\"/></Group>\n\t<Record PLU=\"4\" "
                       "Name=\"&#x416;&#1046;&lt;&gt;&apos;\" x:PLU = \"5\" />text</Table>"),
        QStringLiteral("<?xml version='1.0' standalone='yes'?><Goods><Record PLU=\"5\"/></Goods>"),
        QStringLiteral("<!-- c --><Table><Record PLU=\"6\" Code=\"7\"/></Table>\r\n"),
    };
    // Mostly what values hold, so that many broken tables stay plain; then markup.
    const QString inserted = QStringLiteral("AaZz09._ЖжAaZz09._Жж \t\n\r<>&;#x\"'=/?!-[]:\u0001\uFFFE") + QChar(0xD800);
    QRandomGenerator random(20261215);
    int quick = 0;
    for (int i = 0; i < 4000; ++i) {
        QString xml = tables.at(int(random.bounded(tables.size())));
        for (int edits = 1 + int(random.bounded(2)); edits > 0; --edits) {
            const int at = int(random.bounded(xml.size()));
            const QChar character = inserted.at(int(random.bounded(inserted.size())));
            switch (random.bounded(3)) {
            case 0: xml.insert(at, character); break;
            case 1: xml.remove(at, 1); break;
            default: xml[at] = character; break;
            }
        }
        if (holdsReferenceBeyondBmp(xml))
            continue;
        quick += scanPlainTable(xml, 256).outcome != MPlainTableScan::Unsure;
        compareWithDocument(xml);
        if (QTest::currentTestFailed()) {
            qWarning() << "the table:" << xml;
            return;
        }
    }
    // Enough of them took the quick road for the comparison to say something of it.
    QVERIFY2(quick > 400, qPrintable(QString::number(quick)));
}

// A reference beyond U+FFFF is read as the character it names, wherever the reader reads
// references, and left as it stands where the text is literal; held to python3's reader.
void TestGoodsTable::referencesBeyondBmp_data()
{
    QTest::addColumn<QString>("xml");

    const auto named = [](const QString& aName, const QString& aDescription = QString()) {
        return table(record({{"Name", aName}, {"Description", aDescription}}).replace(QLatin1String("&amp;"), QLatin1String("&")));
    };
    QTest::newRow("U+10000, five hexadecimal digits") << named("&#x10000;");
    QTest::newRow("U+10FFFF, six hexadecimal digits") << named("&#x10FFFF;");
    QTest::newRow("U+10000, decimal") << named("&#65536;");
    QTest::newRow("U+10FFFF, decimal") << named("&#1114111;");
    QTest::newRow("lower-case digits") << named("&#x1f600;&#x10ffff;");
    QTest::newRow("leading zeros") << named("&#x0001F600;", "&#00000000128512;");
    QTest::newRow("amid other text") << named(QStringLiteral("Чай &#x1F375; с мятой"), "a&#x1F600;b&#128512;c");
    QTest::newRow("beside other references") << named("&lt;&#x1F600;&#x416;&#x10000;&amp;&#xD7FF;");
    QTest::newRow("in many records, on one line") << table(record({{"Name", "x"}}).replace("\"x\"", "\"&#x1F600;\"").repeated(500));
    QTest::newRow("as 1C writes the table")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Table>\n"
           "<Record PLU=\"1\" Code=\"1001\" Name=\"Торт &#x1F382;\" Price=\"59,90\" Description=\"&#x1F95B;&#10;молоко\"/>\n</Table>";
    QTest::newRow("through an entity")
        << "<!DOCTYPE Table [<!ENTITY e \"&#x1F600;\">]><Table><Record Name=\"&e;&e;\"/></Table>";
    QTest::newRow("in a record held by an entity")
        << "<!DOCTYPE Table [<!ENTITY r \"<Record Name='&#x1F600;'/>\">]><Table>&r;</Table>";
    QTest::newRow("in a default attribute")
        << "<!DOCTYPE Table [<!ATTLIST Record Description CDATA \"&#x1F600;\">]><Table><Record Name=\"a\"/></Table>";
    QTest::newRow("entity called SYSTEM")
        << "<!DOCTYPE Table [<!ENTITY SYSTEM \"&#x1F600;\">]><Table><Record Name=\"&SYSTEM;\"/></Table>";
    // An entity's value may hold what opens a comment; it opens none there.
    QTest::newRow("comment opened in an entity's value")
        << "<!DOCTYPE Table [<!ENTITY a \"<!--\"><!ENTITY b '&#x1F600;-->'>]><Table><Record Name=\"&b;\"/></Table>";

    // Literal text: the reference stays as it stands there, however far it reaches.
    const QString goods = QStringLiteral("<Record Name=\"&#x1F600;\"/>");
    QTest::newRow("in comments") << "<!-- &#x110000; -->\n<Table><!-- &#x1F600; &#x110000; -->" + goods + "</Table>";
    QTest::newRow("in a CDATA section") << "<Table><![CDATA[&#x110000;<!--]]>" + goods + "</Table>";
    QTest::newRow("in instructions")
        << "<?xml version=\"1.0\"?><?pi &#x110000;?><Table><?pi &#x110000;<!--?>" + goods + "</Table>";
    QTest::newRow("in the system literal of the document type")
        << "<!DOCTYPE Table SYSTEM \"&#x110000;\"><Table>" + goods + "</Table>";
    QTest::newRow("in the system literal of an entity")
        << "<!DOCTYPE Table [<!ENTITY % x SYSTEM \"&#x110000;<!--\"><!ENTITY y PUBLIC \"-//y\" '&#x110000;'>]><Table>" + goods
               + "</Table>";
}

void TestGoodsTable::referencesBeyondBmp()
{
    QFETCH(QString, xml);
    const QStringList names = {"Name", "Description"};
    MTableError error;
    const QList<QStringList> records = tableRecords(xml, names, error);
    QCOMPARE(error.kind, MTableError::None);
    const QList<QStringList> expected = pythonRecords(xml, names);
    QVERIFY(!expected.isEmpty());
    QCOMPARE(records, expected);
}

// The reader is handed more text than the table holds where it stands in for a reference;
// the errors after it are reported where they are in the table, as for a reference of the
// same length below U+FFFF. The records read before an error read the characters named.
void TestGoodsTable::errorColumnsAfterReferencesBeyondBmp_data()
{
    QTest::addColumn<QString>("xml"); // %1 stands for the reference
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QStringList>("names"); // of the records read before the error

    const QString smile = QString::fromUcs4(U"\U0001F600");
    const QStringList one = {smile};
    const QString broken = QStringLiteral("<Record PLU=\"2\" <x/></Table>");
    QTest::newRow("same line") << "<Table><Record Name=\"%1\"/>" + broken << "&#x1F600;" << one;
    QTest::newRow("three on the same line") << "<Table><Record Name=\"%1a%1\"/><Record Name=\"%1\"/>" + broken
                                            << "&#x1F600;" << QStringList {smile + "a" + smile, smile};
    QTest::newRow("decimal") << "<Table><Record Name=\"%1\"/>" + broken << "&#128512;" << one;
    QTest::newRow("longer than its halves") << "<Table><Record Name=\"%1\"/>" + broken << "&#x0000000001F600;" << one;
    QTest::newRow("next line") << "<Table><Record Name=\"%1\"/>\n" + broken << "&#x1F600;" << one;
    QTest::newRow("next line after CR LF") << "<Table><Record Name=\"%1\"/>\r\n" + broken << "&#x1F600;" << one;
    QTest::newRow("next line after a lone CR") << "<Table><Record Name=\"%1\"/>\r" + broken << "&#x1F600;" << one;
    QTest::newRow("line after the reference's") << "<Table>\n<Record Name=\"%1\"/>\n\n" + broken << "&#x1F600;" << one;
    QTest::newRow("end of the text") << "<Table><Record Name=\"%1\"/>" << "&#x1F600;" << one;
    QTest::newRow("in an entity's value")
        << "<!DOCTYPE Table [<!ENTITY e \"%1\">]><Table><Record Name=\"&e;\"/>" + broken << "&#x1F600;" << one;
    // The reader counts a line more after an entity whose text ends in a line break.
    QTest::newRow("after an entity ending a line")
        << "<!DOCTYPE Table [<!ENTITY n \"&#10;\">]><Table><Record Description=\"%1&n;\" Name=\"%1\"/>" + broken
        << "&#x1F600;" << one;
    QTest::newRow("tag nesting too deep")
        << "<Table><Record Name=\"%1\">" + nested(300) + "</Record></Table>" << "&#x1F600;" << one;
    QTest::newRow("reference out of range") << "<Table><Record Name=\"%1\"/><Record Name=\"&#x110000;\"/>"
                                            << "&#x1F600;" << one;
    QTest::newRow("reference out of range after the table")
        << "<Table><Record Name=\"%1\"/></Table>&#x110000;" << "&#x1F600;" << one;
    QTest::newRow("where a reference is not read") << "<Table><Record Name=\"%1\"/><Record %1/></Table>" << "&#x1F600;"
                                                   << one;
}

void TestGoodsTable::errorColumnsAfterReferencesBeyondBmp()
{
    QFETCH(QString, xml);
    QFETCH(QString, reference);
    QFETCH(QStringList, names);

    const MTableError expected = forEachTableRecord(xml.arg(bmpReferenceLike(reference)), [](const MTableRecord&) {});
    QCOMPARE(expected.kind, MTableError::NotXml);
    QStringList read;
    const MTableError error = forEachTableRecord(
        xml.arg(reference), [&](const MTableRecord& aRecord) { read.append(aRecord.attribute(QStringLiteral("Name"))); });
    QCOMPARE(error.kind, expected.kind);
    QCOMPARE(error.message, expected.message);
    QCOMPARE(error.line, expected.line);
    QCOMPARE(error.column, expected.column);
    QCOMPARE(read, names);
}

QTEST_GUILESS_MAIN(TestGoodsTable)
#include "tst_goodstable.moc"
