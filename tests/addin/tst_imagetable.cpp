// 1C's table of product pictures: which records are taken, how the pictures decode, and
// which tables are refused as a whole. Base64 texts were made with python3's base64 module.
#include "imagetable.h"

#include <QtTest>

#include <algorithm>

// Registers the enum so it can serve as a column type in refused_data.
Q_DECLARE_METATYPE(MTableError::Kind)

namespace {

using Attributes = QList<QPair<QString, QString>>;

// The eight bytes that open every PNG file, and their Base64 form.
const QByteArray pngSignature = QByteArray::fromHex("89504e470d0a1a0a");
// record() puts this text into every Picture by default, so the picture expected by default is
// pngSignature.
const char* const pngSignatureBase64 = "iVBORw0KGgo=";

// A record that is taken, changed by aChanges: a value replaces or adds that attribute,
// a null value leaves it out.
QString record(const Attributes& aChanges = {})
{
    // The defaults make a record that is taken, with PLU 7, Code 1007 and the PNG signature as its
    // picture.
    Attributes attributes = {{"PLU", "7"}, {"Code", "1007"}, {"Picture", pngSignatureBase64}};
    for (const auto& change : aChanges) {
        // Changes match attribute names exactly; an unknown name is appended after the defaults,
        // which keep their order.
        auto it = std::find_if(attributes.begin(), attributes.end(),
                               [&](const auto& aPair) { return aPair.first == change.first; });
        if (it == attributes.end())
            attributes.append(change);
        else
            it->second = change.second;
    }
    QString text = QStringLiteral("<Record");
    for (const auto& attribute : qAsConst(attributes)) {
        // A null QString drops the attribute, while "" is empty but not null and so writes
        // Picture="".
        if (!attribute.second.isNull())
            text += QStringLiteral(" %1=\"%2\"").arg(attribute.first, attribute.second.toHtmlEscaped());
    }
    return text + QStringLiteral("/>");
}

QString table(const QString& aRecords)
{
    return QStringLiteral("<Table>") + aRecords + QStringLiteral("</Table>");
}

} // namespace

// QtTest runs each *_data slot's rows through the slot of the same name without the suffix.
class TestImageTable : public QObject
{
    Q_OBJECT
private slots:
    void records_data();
    void records();
    void tables_data();
    void tables();
    void refused_data();
    void refused();
};

void TestImageTable::records_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("number");
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QByteArray>("picture");

    // takenRow expects a one-record table to yield exactly that image. skippedRow expects the
    // record to be skipped and fills the unused columns with zeros.
    const auto takenRow = [](const char* aName, const Attributes& aChanges, int aNumber, qint64 aCode,
                             const QByteArray& aPicture) {
        QTest::newRow(aName) << table(record(aChanges)) << true << aNumber << aCode << aPicture;
    };
    const auto skippedRow = [](const char* aName, const Attributes& aChanges) {
        QTest::newRow(aName) << table(record(aChanges)) << false << 0 << qint64(0) << QByteArray();
    };

    takenRow("plain", {}, 7, 1007, pngSignature);

    // PLU
    takenRow("PLU 1", {{"PLU", "1"}}, 1, 1007, pngSignature);
    // 999999999 is the largest PLU taken, and the next two rows skip 1000000000 and 2147483647.
    // The limit is therefore nine digits, not the qint32 range.
    takenRow("PLU 999999999", {{"PLU", "999999999"}}, 999999999, 1007, pngSignature);
    skippedRow("PLU 1000000000", {{"PLU", "1000000000"}});
    skippedRow("PLU 2147483647", {{"PLU", "2147483647"}});
    skippedRow("PLU -1", {{"PLU", "-1"}});
    // Zero and negative numbers are skipped, so PLUs start at 1.
    skippedRow("PLU 0", {{"PLU", "0"}});
    skippedRow("PLU not a number", {{"PLU", QStringLiteral("семь")}});
    skippedRow("PLU absent", {{"PLU", QString()}});

    // Code, a 64-bit number
    takenRow("Code 1", {{"Code", "1"}}, 7, 1, pngSignature);
    // 3000000000 is larger than qint32 but is taken, because the code is held as a 64-bit number.
    takenRow("Code 3000000000", {{"Code", "3000000000"}}, 7, 3000000000LL, pngSignature);
    skippedRow("Code 0", {{"Code", "0"}});
    skippedRow("Code -5", {{"Code", "-5"}});
    // This is one past the largest qint64, so the record is skipped rather than wrapping around.
    skippedRow("Code beyond 64 bits", {{"Code", "9223372036854775808"}});
    // Exponent notation is not read as a number, so 1e3 is skipped rather than read as 1000.
    skippedRow("Code not a number", {{"Code", "1e3"}});
    skippedRow("Code absent", {{"Code", QString()}});

    // Picture
    takenRow("Picture of a 1x1 GIF", {{"Picture", "R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw=="}},
             7, 1007,
             QByteArray::fromHex("47494638396101000100800000ffffff00000021f90401000000002c000000000100010000"
                                 "02024401003b"));
    // Blanks, CR and LF inside the Base64 are passed over, so the decoded bytes are the same as
    // for the unbroken text.
    takenRow("Picture split by blanks and line breaks", {{"Picture", "iVBO Rw0K\r\nGgo="}}, 7, 1007,
             pngSignature);
    // Characters outside the alphabet do not fail the record. The record is skipped only when
    // nothing decodes, as in the rows that follow.
    takenRow("Picture with Cyrillic letters passed over", {{"Picture", QStringLiteral("iVBOЖRw0KGgoЯ=")}}, 7,
             1007, pngSignature);
    skippedRow("Picture empty", {{"Picture", ""}});
    skippedRow("Picture absent", {{"Picture", QString()}});
    // Padding alone decodes to no bytes, so it is treated like an empty picture.
    skippedRow("Picture of padding only", {{"Picture", "===="}});
    skippedRow("Picture outside the alphabet", {{"Picture", QStringLiteral("!!! ЖЖЖ ***")}});

    // Attributes that carry nothing
    takenRow("unknown attributes ignored", {{"Name", QStringLiteral("Хлеб")}, {"picture", ""}}, 7, 1007,
             pngSignature);
}

void TestImageTable::records()
{
    QFETCH(QString, xml);
    QFETCH(bool, taken);
    QFETCH(int, number);
    QFETCH(qint64, code);
    QFETCH(QByteArray, picture);

    // Every row here must parse as a table; a skipped record shows only in the skipped count and
    // never as an error.
    const MImageTable result = parseImageTable(xml);
    QCOMPARE(result.error.kind, MTableError::None);
    // A skipped record adds no image and raises skipped by exactly one.
    if (!taken) {
        QVERIFY(result.images.isEmpty());
        QCOMPARE(result.skipped, 1);
        return;
    }
    QCOMPARE(result.skipped, 0);
    QCOMPARE(result.images.size(), 1);
    QCOMPARE(result.images.first().number, number);
    QCOMPARE(result.images.first().code, code);
    QCOMPARE(result.images.first().picture, picture);
}

void TestImageTable::tables_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QList<int>>("numbers"); // of the images taken, in order
    QTest::addColumn<int>("skipped");

    const auto plu = [](const QString& aPlu) { return record({{"PLU", aPlu}}); };

    // <Table/> is a valid empty table: it yields no images and skips nothing.
    QTest::newRow("no records") << "<Table/>" << QList<int>() << 0;
    QTest::newRow("records in table order") << table(plu("3") + plu("1") + plu("2")) << QList<int> {3, 1, 2} << 0;
    // PLU 0, PLU -2 and the empty picture each count once, giving 3, and the records that are
    // taken keep their order.
    QTest::newRow("skipped ones counted")
        << table(plu("0") + plu("5") + plu("-2") + record({{"Picture", ""}}) + plu("6")) << QList<int> {5, 6} << 3;
    // Only Record elements directly under Table count. Text, a comment, a lower-case record and
    // CDATA are passed over without adding to skipped.
    QTest::newRow("other children than Record skipped")
        << table("text" + plu("1") + "<!--" + plu("2") + "-->" + "<record PLU=\"3\" Code=\"3\" Picture=\"AAAA\"/>"
                 + "<![CDATA[" + plu("4") + "]]>" + plu("5"))
        << QList<int> {1, 5} << 0;
    // The children of a Record and Records inside other elements are not read, so only PLU 1 is
    // taken.
    QTest::newRow("nested elements ignored")
        << table("<Record PLU=\"1\" Code=\"1\" Picture=\"AAAA\">" + plu("2") + "</Record><Group>" + plu("3")
                 + "</Group>")
        << QList<int> {1} << 0;
}

void TestImageTable::tables()
{
    QFETCH(QString, xml);
    QFETCH(QList<int>, numbers);
    QFETCH(int, skipped);

    const MImageTable result = parseImageTable(xml);
    QCOMPARE(result.error.kind, MTableError::None);
    QList<int> takenNumbers;
    for (const MProductImage& image : result.images)
        takenNumbers.append(image.number);
    QCOMPARE(takenNumbers, numbers);
    QCOMPARE(result.skipped, skipped);
}

void TestImageTable::refused_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<MTableError::Kind>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");

    // Where the parser stops: the ampersand on line 2 opens no entity, the quote in the
    // 40th column is no letter of an entity name.
    QTest::newRow("error on line 2, column 40")
        << "<Table>\n<Record PLU=\"7\" Code=\"7\" Picture=\"ABCD&\"/>\n</Table>" << MTableError::NotXml
        << "letter is expected" << 2 << 40;
    // The end of the text is one column behind its 59 characters.
    QTest::newRow("Table never closed") << "<Table>" + record() << MTableError::NotXml << "unexpected end of file"
                                        << 1 << 60;
    // The root name is matched case-sensitively. A wrong root gives NotTable with an empty message
    // and 0 for both line and column.
    QTest::newRow("lower-case table") << "<table>" + record() + "</table>" << MTableError::NotTable << "" << 0 << 0;
    QTest::newRow("goods of another name") << "<Goods>" + record() + "</Goods>" << MTableError::NotTable << "" << 0
                                           << 0;

    // Read by the goods table's reader, so bounded alike: at the '>' of the 257th
    // element, at the end of the declaration of an entity referred to for 8 million
    // characters, and at the end of the 1001st entity declaration.
    const QString open = QStringLiteral("<Table><Record PLU=\"7\" Code=\"7\" Picture=\"AAAA\">");
    // Table and Record make two levels and the 255 <a> elements bring it to 257. Each <a> is 3
    // characters, so the last '>' lies at column open.size() + 765.
    QTest::newRow("257 levels") << open + QStringLiteral("<a>").repeated(255) + QStringLiteral("</a>").repeated(255)
                                           + "</Record></Table>"
                                << MTableError::NotXml << "tag nesting too deep" << 1 << open.size() + 255 * 3;
    // The entity's value is 4000 characters, so the 2000 references would expand to 8,000,000. The
    // expected column, declared.size(), is the end of that declaration.
    const QString declared = QStringLiteral("<!DOCTYPE Table [<!ENTITY p \"%1\">").arg(QString(4000, QLatin1Char('A')));
    QTest::newRow("entity past the bound")
        << declared + "]><Table><Record PLU=\"7\" Code=\"7\" Picture=\"" + QStringLiteral("&p;").repeated(2000)
               + "\"/></Table>"
        << MTableError::NotXml << "entity expansion too large" << 1 << declared.size();
    QString many = QStringLiteral("<!DOCTYPE Table [");
    // The declarations p0 to p1000 each hold one letter, so their expansion stays small; the
    // expected column, many.size(), is the end of the last one.
    for (int i = 0; i < 1001; ++i)
        many += QStringLiteral("<!ENTITY p%1 \"A\">").arg(i);
    QTest::newRow("1001 entities") << many + "]><Table><Record PLU=\"7\" Code=\"7\" Picture=\"&p0;AAA\"/></Table>"
                                   << MTableError::NotXml << "entity declarations too large" << 1 << many.size();
}

void TestImageTable::refused()
{
    QFETCH(QString, xml);
    QFETCH(MTableError::Kind, kind);
    QFETCH(QString, message);
    QFETCH(int, line);
    QFETCH(int, column);

    const MImageTable result = parseImageTable(xml);
    QCOMPARE(result.error.kind, kind);
    QCOMPARE(result.error.message, message);
    QCOMPARE(result.error.line, line);
    QCOMPARE(result.error.column, column);
    // A refused table yields no images and no skip count, even when a whole record came before the
    // fault, as in "Table never closed".
    QVERIFY(result.images.isEmpty());
    QCOMPARE(result.skipped, 0);
}

// Same main and moc setup as the host ABI tests: there is no GUI object, and the Q_OBJECT class is
// defined in this .cpp.
QTEST_GUILESS_MAIN(TestImageTable)
#include "tst_imagetable.moc"
