// The goods road to an LS215 M3 end to end: the host program loads the built library,
// tests the emulated M3 (in this process, on its fixed port at a loopback address of its
// own), opens a session, clears the scale, uploads a catalogue in calls of 200 and closes.
// The PLU records and notes the scale keeps must equal the table, item by item.
#include "hostrun.h"
#include "lsm3scaleemulator.h"
#include "tests/support/hostcalls.h"
#include "tests/support/lsm3scaletesting.h"
#include "tests/support/loopback.h"
#include "tests/support/testfiles.h"

#include <QtTest>

namespace {

using K7LSM3Testing::windows1251;
using K7Test::boolResult;
using K7Test::writeFile;

// Drives the host program through a full upload against an in-process scale emulator, then checks
// what the emulator stored. Each test's init starts a fresh emulator on scaleAddress and lsm3Port,
// gives it an identity and writes label files into a folder for that scenario. cleanup fails the
// test if the emulator recorded protocol violations, then destroys it. catalogue builds the
// expected goods, goodsXml turns them into the table the host uploads, and settings supplies the
// set commands that come before the calls. The assertions compare the emulator's PLU records,
// notes and label data with the same Goods list that built the table.
const QHostAddress scaleAddress = K7Test::ownLoopbackAddress(K7Test::MLoopbackRole::Scale);
// Nothing listens here: the datagrams are turned away at once.
const QHostAddress unusedAddress = K7Test::ownLoopbackAddress(K7Test::MLoopbackRole::Unused);
// Fixed port for the emulator. init starts a new emulator on it for every test function and data
// row, so cleanup must destroy the previous one first.
constexpr quint16 lsm3Port = 5002;

struct Goods
{
    // PLU number, which is also the key of the emulator's PLU and note maps.
    int plu;
    qint64 code;
    QString name;
    // Price as the table writes it, with a decimal comma. hundredths holds the same value as an
    // integer, so the check against the stored record is exact.
    QString priceText;
    qint64 hundredths;
    QString description;
    int shelfLife;
};

// Builds aCount fixed items: PLU i+1, code 2000+i, a name cycling through six bases with the PLU
// appended, a price, and a shelf life of i % 400. Every third item also gets a description. An
// aCount of 0 gives an empty list.
QList<Goods> catalogue(int aCount)
{
    // The bases include a percent sign, a comma, double quotes, angle brackets and an ampersand,
    // which exercises both the table's escaping and the Windows-1251 text.
    static const char* const names[] = {"Молоко 3,2%", "Хлеб \"Бородинский\"", "Сыр <Российский>", "Яблоки & груши",
                                        "Колбаса варёная", "Кефир"};
    QList<Goods> goods;
    for (int i = 0; i < aCount; ++i) {
        Goods item;
        item.plu = i + 1;
        item.code = 2000 + i;
        item.name = QStringLiteral("%1 №%2").arg(QString::fromUtf8(names[i % 6])).arg(i + 1);
        // Price in hundredths: i = 3 gives 3*37 % 100000 + 100 = 211, written as "2,11". The
        // modulo keeps the value between 100 and 100099.
        item.hundredths = i * 37 % 100000 + 100;
        // The hundredths are zero-padded to two digits, so 100 becomes "1,00" rather than "1,0".
        item.priceText = QStringLiteral("%1,%2").arg(item.hundredths / 100).arg(item.hundredths % 100, 2, 10, QLatin1Char('0'));
        // Only i divisible by 3 gets a description, which is 150 items in a 450-item catalogue.
        if (i % 3 == 0)
            item.description = QStringLiteral("Состав: вода, соль, ёж (%1)").arg(i);
        // Shelf life wraps at 400, so PLU 401 (i = 400) has 0.
        item.shelfLife = i % 400;
        goods.append(item);
    }
    return goods;
}

QString goodsXml(const QList<Goods>& aGoods)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Table>\n");
    for (const Goods& item : aGoods) {
        // The two-argument arg fills %3 and %4 in one pass, so text placed for the name is not
        // scanned again for later placeholders. toHtmlEscaped keeps quotes, angle brackets and
        // ampersands valid inside the attribute.
        xml += QStringLiteral("<Record PLU=\"%1\" Code=\"%2\" Name=\"%3\" Price=\"%4\" ShelfLife=\"%5\"")
                   .arg(item.plu)
                   .arg(item.code)
                   .arg(item.name.toHtmlEscaped(), item.priceText)
                   .arg(item.shelfLife);
        // An item with no description gets no Description attribute at all. wholeRoad then expects
        // no ingredient note for that PLU.
        if (!item.description.isEmpty())
            xml += QStringLiteral(" Description=\"%1\"").arg(item.description.toHtmlEscaped());
        xml += QStringLiteral("/>\n");
    }
    return xml + QStringLiteral("</Table>\n");
}

} // namespace

class TestLSM3Upload : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<MLSM3ScaleEmulator> mEmulator;
    QString mFolder;

    // Set commands for model, scale address, debug off, and default label 4 with its format and
    // map files. The address defaults to the emulator's; scaleAway passes unusedAddress. The paths
    // read mFolder, so this is only meaningful after init.
    QStringList settings(const QHostAddress& aAddress = scaleAddress) const
    {
        return {QStringLiteral("set"), QStringLiteral("ScaleModel=i:2"),
                QStringLiteral("set"), QStringLiteral("ScaleIP=") + aAddress.toString(),
                QStringLiteral("set"), QStringLiteral("EnableDebug=b:false"),
                QStringLiteral("set"), QStringLiteral("DefaultLabel=i:4"),
                QStringLiteral("set"), QStringLiteral("DefaultLabelFormat=") + mFolder + QStringLiteral("/label.fmt"),
                QStringLiteral("set"), QStringLiteral("DefaultLabelMap=") + mFolder + QStringLiteral("/label.map")};
    }

private slots:
    void init()
    {
        QString problem;
        // On failure the pointer is empty and problem says why, and QVERIFY2 reports it before
        // anything else runs.
        mEmulator = K7LSM3Testing::startEmulator(scaleAddress, lsm3Port, &problem);
        QVERIFY2(mEmulator, qPrintable(problem));
        // The identity comes back in the device test's status line: the name becomes the SN, and
        // the hex digits of 0x2013 appear as "Version 2.013".
        mEmulator->setIdentity(QByteArray("LS215 M3 0042"), 0x2013, scaleAddress);
        // One folder per test function and data row, e.g. "sendingFailures-PLUs", so the rows
        // never share files.
        mFolder = MHostRunner::scenarioFolder(QString::fromLatin1(QTest::currentTestFunction())
                                              + QLatin1Char('-') + QString::fromLatin1(QTest::currentDataTag()));
        // Filler of 1000 'F' and 300 'M' bytes. wholeRoad checks that exactly these arrive under
        // label 4.
        QVERIFY(writeFile(mFolder + QStringLiteral("/label.fmt"), QByteArray(1000, 'F')));
        QVERIFY(writeFile(mFolder + QStringLiteral("/label.map"), QByteArray(300, 'M')));
    }

    void cleanup()
    {
        // Runs after the test body's own checks. Any rule the emulator saw broken fails the test
        // here.
        QCOMPARE(mEmulator->violations(), QStringList());
        mEmulator.reset();
    }

    void wholeRoad()
    {
        // 450 items need three upload calls, and every third item carries a description.
        const QList<Goods> goods = catalogue(450);
        QVERIFY(writeFile(mFolder + QStringLiteral("/goods.xml"), goodsXml(goods).toUtf8()));
        QStringList args = settings();
        args << QStringLiteral("call") << QStringLiteral("DeviceTest")
             << QStringLiteral("call") << QStringLiteral("Open")
             << QStringLiteral("call") << QStringLiteral("ClearGoods") << QStringLiteral("session")
             << QStringLiteral("upload-goods") << mFolder + QStringLiteral("/goods.xml")
             << QStringLiteral("call") << QStringLiteral("Close") << QStringLiteral("session");
        const MHostRun run = MHostRunner::run(args, mFolder);
        QVERIFY2(run.clean(), run.standardError.constData());
        QCOMPARE(run.all(QStringLiteral("error")), QList<QJsonObject>());
        const QList<QJsonObject> calls = run.calls();
        // Four calls: DeviceTest, Open, ClearGoods and Close. The goods upload is reported through
        // upload records instead.
        QCOMPARE(calls.size(), 4);
        for (const QJsonObject& call : calls)
            QVERIFY2(boolResult(call), qPrintable(call.value(QLatin1String("method")).toString()));
        QCOMPARE(run.first(QStringLiteral("status")).value(QLatin1String("text")).toString(),
                 QStringLiteral("Scale info: Model LS215. Version 2.013. SN: LS215 M3 0042."));
        QStringList states;
        for (const QJsonObject& upload : run.all(QStringLiteral("upload"))) {
            states << upload.value(QLatin1String("state")).toString();
            QVERIFY(boolResult(upload));
        }
        // With calls of 200, the 450 items go as 200, 200 and 50, marked first, regular and last.
        QCOMPARE(states, (QStringList {"first", "regular", "last"}));

        const QMap<int, MLSM3PluRecord> plus = mEmulator->plus();
        // Type-4 notes hold the names and type-1 notes the descriptions, both keyed by PLU.
        const QMap<int, MLSM3NoteRecord> names = mEmulator->notes(4);
        const QMap<int, MLSM3NoteRecord> ingredients = mEmulator->notes(1);
        QCOMPARE(plus.size(), goods.size());
        QCOMPARE(names.size(), goods.size());
        QCOMPARE(ingredients.size(), 150);
        for (const Goods& item : goods) {
            const QString where = QStringLiteral("PLU %1").arg(item.plu);
            const MLSM3PluRecord plu = plus.value(item.plu);
            QVERIFY2(plu.violation.isEmpty(), qPrintable(where + QLatin1String(": ") + plu.violation));
            QCOMPARE(plu.name, item.name);
            QCOMPARE(plu.code, item.code);
            QCOMPARE(plu.priceHundredths, item.hundredths);
            QCOMPARE(plu.shelfLife, item.shelfLife);
            // The table carries no department or label. Department 21 is expected on every record,
            // and label 4 matches DefaultLabel=i:4.
            QCOMPARE(plu.dep, 21);
            QCOMPARE(plu.labelNumber, 4);
            QCOMPARE(names.value(item.plu).lines.size(), 1);
            // Note lines are raw bytes. Decoding them as Windows-1251 must give back the exact
            // name, so every character in the catalogue must exist in that code page.
            QCOMPARE(windows1251(names.value(item.plu).lines.at(0)), item.name);
            if (item.description.isEmpty()) {
                // An item with no description must have no type-1 note at all, not an empty one.
                QVERIFY2(!ingredients.contains(item.plu), qPrintable(where));
            } else {
                QCOMPARE(ingredients.value(item.plu).lines.size(), 1);
                QCOMPARE(windows1251(ingredients.value(item.plu).lines.at(0)), item.description);
            }
        }
        QCOMPARE(mEmulator->labelFormats().value(4), QByteArray(1000, 'F'));
        QCOMPARE(mEmulator->labelMaps().value(4), QByteArray(300, 'M'));
    }

    // Each row refuses one sub-command. It gives the error text the host must report and what the
    // emulator should still hold: the PLU count, the name-note count and whether a map for label 4
    // arrived.
    void sendingFailures_data()
    {
        QTest::addColumn<int>("subCommand");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("plus");
        QTest::addColumn<int>("names");
        QTest::addColumn<bool>("label");
        QTest::newRow("PLUs") << 0x2E << "Error update goods info (ErrorReceiveData)" << 0 << 12 << true;
        QTest::newRow("names") << 0x68 << "Error update PLU names (Note4) (ErrorReceiveData)" << 12 << 0 << true;
        QTest::newRow("ingredients") << 0x47 << "Error update ingridients info (ErrorReceiveData)" << 12 << 12 << true;
        QTest::newRow("label map") << 0x1F << "Error upload label template (ErrorReceiveData)" << 12 << 12 << false;
    }

    // A refused step is reported to 1C and the later steps still run.
    void sendingFailures()
    {
        QFETCH(int, subCommand);
        QFETCH(QString, description);
        QFETCH(int, plus);
        QFETCH(int, names);
        QFETCH(bool, label);
        QVERIFY(writeFile(mFolder + QStringLiteral("/goods.xml"), goodsXml(catalogue(12)).toUtf8()));
        mEmulator->addFault({MLSM3Fault::Refuse, 0x98, subCommand, 0, 3, 0});
        K7Test::checkUploadStepFails(settings(), mFolder + QStringLiteral("/goods.xml"), mFolder, description);
        // Refusing PLUs leaves 0 PLUs but 12 names. Refusing names leaves 12 PLUs and 0 names.
        // Refusing the label map leaves no map under label 4.
        QCOMPARE(mEmulator->plus().size(), plus);
        QCOMPARE(mEmulator->notes(4).size(), names);
        QCOMPARE(mEmulator->labelMaps().contains(4), label);
    }

    void scaleAway()
    {
        K7Test::checkOpenWithoutScale(settings(unusedAddress), mFolder);
        // The settings point at unusedAddress, so opening fails without the emulator receiving a
        // single request.
        QCOMPARE(mEmulator->requestCount(), 0);
    }
};

// Qt Test entry point without a GUI application. init and cleanup wrap every test function and
// data row.
QTEST_GUILESS_MAIN(TestLSM3Upload)
#include "tst_lsm3upload.moc"
