// The goods road end to end: the host program loads the built library, opens a session
// with the emulated smart scale (in this process, on loopback), tests it, clears it,
// uploads a catalogue in calls of 200 and its pictures, and closes it. What the scale
// keeps must equal what was uploaded, item by item.
#include "hostrun.h"
#include "smartscaleemulator.h"
#include "tests/support/hostcalls.h"
#include "tests/support/smartscaletesting.h"
#include "tests/support/testfiles.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QJsonArray>

namespace {

using K7Test::boolResult;
using K7Test::writeFile;

// One goods item as the table gives it and as the scale must receive it.
struct Goods
{
    int plu;
    qint64 code;
    QString name;
    // The table's comma-decimal form of price. price is the same number as a double, the value the
    // scale must receive.
    QString priceText;
    double price;
    QString description;
    // Shelf life may be negative: catalogue puts -24 on every ninth item.
    int shelfLife;
    // Written as IsWeightGoods "true" or "false". Even i are weighed.
    bool weighed;
};

// Builds aCount fixed items with a PLU of i+1, a cycling name, a price, a shelf life and a weighed
// flag. Some codes exceed 32 bits, and every third item gets a description. An aCount of 0 gives
// an empty list.
QList<Goods> catalogue(int aCount)
{
    static const char* const names[] = {"Молоко 3,2%", "Хлеб \"Бородинский\"", "Сыр <Российский>", "Яблоки & груши",
                                        "Колбаса варёная", "Кефир"};
    QList<Goods> goods;
    for (int i = 0; i < aCount; ++i) {
        Goods item;
        item.plu = i + 1;
        // Every 50th code does not fit 32 bits.
        item.code = i % 50 == 7 ? 3000000000LL + i : 2000 + i;
        item.name = QStringLiteral("%1 №%2").arg(QString::fromUtf8(names[i % 6])).arg(i + 1);
        // i = 3 gives 211 cents, so price 2.11 and text "2,11".
        const int cents = i * 37 % 100000 + 100;
        item.price = cents / 100.0;
        item.priceText = QStringLiteral("%1,%2").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0'));
        if (i % 3 == 0)
            item.description = QStringLiteral("Состав: вода, соль (%1)").arg(i);
        // i = 0, 9, 18 and so on get -24. The rest get i % 400, so i = 401 gets 1.
        item.shelfLife = i % 9 == 0 ? -24 : i % 400;
        item.weighed = i % 2 == 0;
        goods.append(item);
    }
    return goods;
}

QString escaped(const QString& aText)
{
    // Escapes quotes, angle brackets and ampersands so the text stays valid inside an XML
    // attribute.
    return aText.toHtmlEscaped();
}

QString goodsXml(const QList<Goods>& aGoods)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Table>\n");
    for (const Goods& item : aGoods) {
        // The two-argument arg fills %3 and %4 in one pass, so the escaped name is not scanned
        // again for placeholders.
        xml += QStringLiteral("<Record PLU=\"%1\" Code=\"%2\" Name=\"%3\" Price=\"%4\" ShelfLife=\"%5\" IsWeightGoods=\"%6\"")
                   .arg(item.plu)
                   .arg(item.code)
                   .arg(escaped(item.name), item.priceText)
                   .arg(item.shelfLife)
                   .arg(item.weighed ? QStringLiteral("true") : QStringLiteral("false"));
        // Items without a description get no Description attribute. wholeRoad then expects no
        // goods-message-1 key for them.
        if (!item.description.isEmpty())
            xml += QStringLiteral(" Description=\"%1\"").arg(escaped(item.description));
        xml += QStringLiteral("/>\n");
    }
    return xml + QStringLiteral("</Table>\n");
}

// setFileTime needs an open file, so the file is first opened read-write. Returns false if either
// the open or the time change fails.
bool setModified(const QString& aPath, const QDateTime& aTime)
{
    QFile file(aPath);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(aTime, QFileDevice::FileModificationTime);
}

} // namespace

class TestSmartUpload : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<MSmartScaleEmulator> mEmulator;
    QString mFolder;

    QStringList settings() const
    {
        return {QStringLiteral("set"), QStringLiteral("ScaleModel=i:0"),
                QStringLiteral("set"), QStringLiteral("ScaleIP=127.0.0.1"),
                QStringLiteral("set"), QStringLiteral("ScalePort=i:%1").arg(mEmulator->port()),
                QStringLiteral("set"), QStringLiteral("EnableDebug=b:false"),
                QStringLiteral("set"), QStringLiteral("EnableLinkGoodsAndGroupsFile=b:true"),
                QStringLiteral("set"), QStringLiteral("LinkGoodsAndGroupsFile=") + mFolder + QStringLiteral("/links.txt"),
                QStringLiteral("set"), QStringLiteral("DefaultLabel=i:3"),
                QStringLiteral("set"), QStringLiteral("DefaultLabelFormat=") + mFolder + QStringLiteral("/label_fmt.lnx"),
                QStringLiteral("set"), QStringLiteral("DefaultLabelMap=") + mFolder + QStringLiteral("/label_map.lnx"),
                QStringLiteral("set"), QStringLiteral("ImagesLocalPath=") + mFolder + QStringLiteral("/images")};
    }

private slots:
    void init()
    {
        mEmulator = K7SmartTesting::startEmulator();
        // A null emulator stops the test before the folder is prepared.
        QVERIFY(mEmulator);
        // One folder per test function and data row, so the rows never share files.
        mFolder = MHostRunner::scenarioFolder(QString::fromLatin1(QTest::currentTestFunction())
                                              + QLatin1Char('-') + QString::fromLatin1(QTest::currentDataTag()));
        // Link file: PLUs 1-100 into "Молочное" (2), 101-250 into "Хлеб" (3); the first
        // entry of a PLU wins, so 90 stays in 2 and "Другое" is never made.
        QVERIFY(writeFile(mFolder + QStringLiteral("/links.txt"),
                          QStringLiteral("1-100;2;Молочное;milk.png;\n101-250;3;Хлеб;;bread2.png\n90;5;Другое\n").toUtf8()));
        // Filler of 3000 and 20000 bytes. The map is later compared byte for byte with the file
        // the scale stored.
        QVERIFY(writeFile(mFolder + QStringLiteral("/label_fmt.lnx"), QByteArray(3000, 'F')));
        QVERIFY(writeFile(mFolder + QStringLiteral("/label_map.lnx"), QByteArray(20000, 'M')));
        QVERIFY(QDir().mkpath(mFolder + QStringLiteral("/images")));
        QVERIFY(writeFile(mFolder + QStringLiteral("/images/1.png"), QByteArray(500, 'p')));
        QVERIFY(writeFile(mFolder + QStringLiteral("/images/2.jpg"), QByteArray(700, 'j')));
        // A file that is not a picture. Only 1.png and 2.jpg are expected among the stored files.
        QVERIFY(writeFile(mFolder + QStringLiteral("/images/notes.txt"), QByteArray("not a picture")));
        // Pictures are sent oldest first. Distinct times keep the order fixed; on a tie Qt
        // would order by name through a collator that it keeps per thread and never frees
        // in a host that unloads it, which the leak checker would lay at this test's door.
        QVERIFY(setModified(mFolder + QStringLiteral("/images/1.png"), QDateTime(QDate(2026, 1, 1), QTime(10, 0))));
        // 2.jpg is an hour newer than 1.png, so 1.png always goes first.
        QVERIFY(setModified(mFolder + QStringLiteral("/images/2.jpg"), QDateTime(QDate(2026, 1, 1), QTime(11, 0))));
    }

    void cleanup()
    {
        // Waits until the emulator has no live connections, with 5000 as the limit, so nothing is
        // still arriving when violations are read.
        QVERIFY(mEmulator->waitForLiveConnections(0, 5000));
        QCOMPARE(mEmulator->violations(), QStringList());
        mEmulator.reset();
    }

    void wholeRoad()
    {
        // 450 items give three goods calls, and 150 of them carry descriptions.
        const QList<Goods> goods = catalogue(450);
        QVERIFY(writeFile(mFolder + QStringLiteral("/goods.xml"), goodsXml(goods).toUtf8()));
        QString images = QStringLiteral("<Table>");
        // Five image records for PLUs 1 to 5 with codes 101 to 105. Record i carries 10*i copies
        // of the letter 'a'+i, base64-encoded: 10 'b' bytes for i = 1, 50 'f' bytes for i = 5.
        for (int i = 1; i <= 5; ++i)
            images += QStringLiteral("<Record PLU=\"%1\" Code=\"%2\" Picture=\"%3\"/>").arg(i).arg(100 + i)
                          .arg(QString::fromLatin1(QByteArray(10 * i, char('a' + i)).toBase64()));
        QVERIFY(writeFile(mFolder + QStringLiteral("/images.xml"), (images + QStringLiteral("</Table>")).toUtf8()));

        QStringList args = settings();
        // With --batch=3 the five image records go as 3 and then 2. That adds the states first and
        // last, and one log total of each size.
        args << QStringLiteral("set") << QStringLiteral("EnableSendImagesToScale=b:true")
             << QStringLiteral("locale") << QStringLiteral("ru_RU")
             << QStringLiteral("call") << QStringLiteral("DeviceTest")
             << QStringLiteral("call") << QStringLiteral("Open")
             << QStringLiteral("call") << QStringLiteral("ClearGoods") << QStringLiteral("session")
             << QStringLiteral("upload-goods") << mFolder + QStringLiteral("/goods.xml")
             << QStringLiteral("upload-images") << mFolder + QStringLiteral("/images.xml") << QStringLiteral("--batch=3")
             << QStringLiteral("call") << QStringLiteral("Close") << QStringLiteral("session");
        const MHostRun run = MHostRunner::run(args, mFolder);
        QVERIFY2(run.clean(), run.standardError.constData());
        QCOMPARE(run.all(QStringLiteral("error")), QList<QJsonObject>());

        const QList<QJsonObject> calls = run.calls();
        // Four calls: DeviceTest, Open, ClearGoods and Close. Both uploads are reported as upload
        // records instead.
        QCOMPARE(calls.size(), 4);
        for (const QJsonObject& call : calls)
            QVERIFY2(boolResult(call), qPrintable(call.value(QLatin1String("method")).toString()));
        // The device test speaks the host's language.
        QVERIFY(run.first(QStringLiteral("status")).value(QLatin1String("text")).toString()
                    .startsWith(QStringLiteral("Информация о весах: Модель LS515-12-34 rev 2.1.")));

        const QList<QJsonObject> uploads = run.all(QStringLiteral("upload"));
        QStringList states;
        for (const QJsonObject& upload : uploads) {
            states << upload.value(QLatin1String("state")).toString();
            QVERIFY(boolResult(upload));
        }
        // The goods go as 200, 200 and 50 (first, regular, last), then the images as 3 and 2
        // (first, last).
        QCOMPARE(states, (QStringList{"first", "regular", "last", "first", "last"}));

        // The goods, item by item, in table order.
        const QList<QVariantMap> received = mEmulator->goods();
        QCOMPARE(received.size(), goods.size());
        for (int i = 0; i < goods.size(); ++i) {
            const Goods& item = goods.at(i);
            const QVariantMap& got = received.at(i);
            const QString where = QStringLiteral("PLU %1").arg(item.plu);
            QCOMPARE(got.value(QStringLiteral("goods-no")).toInt(), item.plu);
            QCOMPARE(got.value(QStringLiteral("goods-add-code")).toLongLong(), item.code);
            QCOMPARE(got.value(QStringLiteral("goods-name")).toString(), item.name);
            // Exact double comparison: the received price must equal cents / 100.0 bit for bit,
            // e.g. 2.11 for i = 3.
            QVERIFY2(got.value(QStringLiteral("goods-price")).toDouble() == item.price, qPrintable(where));
            QCOMPARE(got.value(QStringLiteral("goods-shelf-life")).toInt(), item.shelfLife);
            // Group from the link file: PLUs 1 to 100 in 2, 101 to 250 in 3, the rest in 1. PLU 90
            // stays in 2 despite its own line, and PLU 300 is in 1.
            const int group = item.plu <= 100 ? 2 : item.plu <= 250 ? 3 : 1;
            QVERIFY2(got.value(QStringLiteral("goods-owner-group")).toInt() == group, qPrintable(where));
            QCOMPARE(got.value(QStringLiteral("goods-dep")).toInt(), 21);
            // Department 21, barcode type 7 and label 3 are expected on every item. Label 3
            // matches DefaultLabel=i:3.
            QCOMPARE(got.value(QStringLiteral("goods-barcode-type")).toInt(), 7);
            QCOMPARE(got.value(QStringLiteral("goods-label")).toInt(), 3);
            if (item.description.isEmpty()) {
                QVERIFY2(!got.contains(QStringLiteral("goods-message-1")), qPrintable(where));
            } else {
                // A described item has an empty first message and its description in the second.
                QCOMPARE(got.value(QStringLiteral("goods-message-1")).toString(), QString());
                QCOMPARE(got.value(QStringLiteral("goods-message-2")).toString(), item.description);
            }
        }

        // The groups of the link file, in the order of their first PLU.
        const QList<QVariantMap> groups = mEmulator->groups();
        QStringList groupLines;
        for (const QVariantMap& group : groups)
            groupLines << QStringLiteral("%1:%2:%3:%4").arg(group.value(QStringLiteral("group-no")).toInt())
                              .arg(group.value(QStringLiteral("group-name")).toString(),
                                   group.value(QStringLiteral("group-picture-filename")).toString(),
                                   group.value(QStringLiteral("group-second-picture-filename")).toString());
        // Only the two groups from the link file arrive, ordered by their first PLU. Group 1 is
        // not among them. The empty picture field of "Хлеб" stays empty.
        QCOMPARE(groupLines, (QStringList{"2:Молочное:milk.png:", "3:Хлеб::bread2.png"}));

        const QList<QVariantMap> labels = mEmulator->labels();
        QCOMPARE(labels.size(), 1);
        // A single label record numbered 3, carrying the bare file names of its format and map.
        QCOMPARE(labels.at(0).value(QStringLiteral("label-no")).toInt(), 3);
        QCOMPARE(labels.at(0).value(QStringLiteral("label-filename-format")).toString(), QStringLiteral("label_fmt.lnx"));
        QCOMPARE(labels.at(0).value(QStringLiteral("label-filename-map")).toString(), QStringLiteral("label_map.lnx"));

        const QMap<QString, MSmartFileRecord> files = mEmulator->files();
        // QMap keys are sorted, so this order is alphabetical, not sending order: "./" sorts
        // before "/". notes.txt is absent, and image paths keep their doubled slash.
        QCOMPARE(files.keys(), (QStringList{"./Data/Images//1.png", "./Data/Images//2.jpg",
                                            "/opt/K7Sensor/Data/Labels/label_fmt.lnx",
                                            "/opt/K7Sensor/Data/Labels/label_map.lnx"}));
        QCOMPARE(files.value(QStringLiteral("/opt/K7Sensor/Data/Labels/label_map.lnx")).data, QByteArray(20000, 'M'));
        QCOMPARE(files.value(QStringLiteral("./Data/Images//2.jpg")).data, QByteArray(700, 'j'));

        // Pictures of 1C's image table are checked and counted per call, not kept.
        const QString log = MHostRunner::readLog(mFolder);
        // One total of 3 and one of 2 show the image table arrived in the two calls --batch=3
        // produced.
        QCOMPARE(log.count(QStringLiteral("Total goods images: 3")), 1);
        QCOMPARE(log.count(QStringLiteral("Total goods images: 2")), 1);
        QVERIFY(log.contains(QStringLiteral("Total goods: 450")));
        QVERIFY(log.contains(QStringLiteral("Total groups: 2")));
        QVERIFY(log.contains(QStringLiteral("Upload images success.")));
    }

    void sendingFailures_data()
    {
        // Each row gives whether pictures are sent, which command to refuse and on which
        // occurrence, the expected error text, whether all goods still arrive, and the expected
        // label count.
        QTest::addColumn<bool>("images");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("occurrence");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("goodsArrive");
        QTest::addColumn<int>("labels");
        // With images on, the first AddFile is a picture, so both label files still go and one
        // label record arrives. With images off, the first AddFile is the label format and the
        // second the map, and refusing either leaves no label.
        QTest::newRow("image folder") << true << "AddFile" << 1 << "Error send images to scale (ErrorSendData)" << true << 1;
        QTest::newRow("label format") << false << "AddFile" << 1 << "Error send label format to scale (ErrorSendData)"
                                      << true << 0;
        QTest::newRow("label map") << false << "AddFile" << 2 << "Error send label map to scale (ErrorSendData)" << true << 0;
        // The fifth UpdateGoods is refused. The row expects 4 goods on the scale afterwards
        // instead of all 20.
        QTest::newRow("goods") << false << "UpdateGoods" << 5 << "Error update goods info (ErrorInReceivedData)" << false << 0;
    }

    void sendingFailures()
    {
        QFETCH(bool, images);
        QFETCH(QString, command);
        QFETCH(int, occurrence);
        QFETCH(QString, description);
        QFETCH(bool, goodsArrive);
        QFETCH(int, labels);
        const QList<Goods> goods = catalogue(20);
        QVERIFY(writeFile(mFolder + QStringLiteral("/goods.xml"), goodsXml(goods).toUtf8()));
        mEmulator->addFault({MSmartFault::Refuse, command, occurrence, 3, QString(), 0});

        QStringList withImages = settings();
        // Only this row setting decides whether the image folder is sent before the label files.
        withImages << QStringLiteral("set") << QStringLiteral("EnableSendImagesToScale=b:%1").arg(images ? "true" : "false");
        K7Test::checkUploadStepFails(withImages, mFolder + QStringLiteral("/goods.xml"), mFolder, description);
        // A failed step does not stop the steps after it.
        QCOMPARE(mEmulator->goods().size(), goodsArrive ? goods.size() : 4);
        QCOMPARE(mEmulator->labels().size(), labels);
    }

    void tableErrors_data()
    {
        // Each row calls one upload method with a table string and expects one error naming that
        // method, with the given description and scode.
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("scode");
        QTest::newRow("goods, bad XML") << "UploadGoods" << "<Table>\n<Record PLU=\"1\">\n</Table>"
                                        << "Error XML data parse (tag mismatch. Col: 8. Line: 3)" << 4;
        // Well-formed XML whose root is not Table gives the bare parse error, with no position.
        QTest::newRow("goods, not a table") << "UploadGoods" << "<Goods/>" << "Error XML data parse" << 4;
        // An unquoted attribute value: the parser stops at column 20, the "1" after "PLU=".
        QTest::newRow("images, bad XML") << "UploadProductImages" << "<Table><Record PLU=1/></Table>"
                                         << "Error XML data parse (unexpected character. Col: 20. Line: 1)" << 10;
        QTest::newRow("images, not a table") << "UploadProductImages" << "<Images/>" << "Error XML data parse" << 10;
    }

    void tableErrors()
    {
        QFETCH(QString, method);
        QFETCH(QString, table);
        QFETCH(QString, description);
        QFETCH(int, scode);
        QStringList args = settings();
        // The upload method is called directly, with the table as a string argument and "last" as
        // its state.
        args << QStringLiteral("call") << QStringLiteral("Open")
             << QStringLiteral("call") << method << QStringLiteral("session") << QStringLiteral("s:") + table
             << QStringLiteral("s:last")
             << QStringLiteral("call") << QStringLiteral("Close") << QStringLiteral("session");
        const MHostRun run = MHostRunner::run(args, mFolder);
        QVERIFY2(run.clean(), run.standardError.constData());
        const QList<QJsonObject> errors = run.all(QStringLiteral("error"));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors[0].value(QLatin1String("source")).toString(), method);
        QCOMPARE(errors[0].value(QLatin1String("description")).toString(), description);
        QCOMPARE(errors[0].value(QLatin1String("scode")).toInt(), scode);
        // calls().at(1) is the upload call, after Open at index 0. It must return false.
        QVERIFY(!boolResult(run.calls().at(1)));
        // A table that does not parse must start no update: the emulator never receives
        // BeginUpdate.
        QVERIFY(!mEmulator->commands().contains(QStringLiteral("BeginUpdate")));
    }
};

// Qt Test entry point without a GUI application. init and cleanup wrap every test function and
// data row.
QTEST_GUILESS_MAIN(TestSmartUpload)
#include "tst_smartupload.moc"
