// An LS215 end to end: the host program loads the built library, tests the emulated
// LS215 (in this process, on its fixed port at a loopback address of its own), opens a
// session, clears the scale, uploads a catalogue in calls of 200 with a label template and
// closes, as 1C's equipment library does. The PLUs, messages and label the scale keeps
// must equal the table, item by item.
#include "hostrun.h"
#include "lsscaleemulator.h"
#include "tests/support/hostcalls.h"
#include "tests/support/lsscaletesting.h"
#include "tests/support/loopback.h"

#include "tests/support/testfiles.h"

#include <QtTest>

#include <QDir>
#include <QTextCodec>

namespace {

// Runs the host program against an in-process scale emulator and checks what it stored after
// sessions and uploads. init starts the emulator on scaleAddress and lsPort with a fixed model,
// firmware and serial, and picks a folder for the scenario. cleanup fails on any protocol
// violation the emulator recorded, then destroys it. catalogue and goodsXml build the expected
// items and the table file, and settings gives the set commands every run starts with. The tests
// cover a bare session with a device test, the full upload with a label template, refused upload
// steps, and opening with no scale behind the address.
const QHostAddress scaleAddress = K7Test::ownLoopbackAddress(K7Test::MLoopbackRole::Scale);
// Nothing listens here: the frames are turned away at once.
const QHostAddress unusedAddress = K7Test::ownLoopbackAddress(K7Test::MLoopbackRole::Unused);
// Fixed port for the emulator. Each init starts a new emulator on it, after the previous cleanup
// has destroyed the old one.
constexpr quint16 lsPort = 5001;

using K7Test::boolResult;

struct Goods
{
    int plu;
    qint64 code;
    QString name;
    // The exact integer price. goodsXml derives the table's comma text from it.
    qint64 hundredths;
    QString description;
};

// Names up to 60 characters (long names go through the scale's extended-text area) and a
// description on every third item.
QList<Goods> catalogue(int aCount)
{
    // Two bases are long. With the " №N" suffix, the second base (47 characters) reaches 52
    // characters, e.g. for PLU 446.
    static const char* const names[] = {"Молоко 3,2%", "Хлеб \"Бородинский\" нарезной в упаковке по 400 г",
                                        "Сыр <Российский>", "Яблоки & груши сезонные, урожай этого года",
                                        "Колбаса варёная", "Кефир"};
    QList<Goods> goods;
    for (int i = 0; i < aCount; ++i) {
        Goods item;
        item.plu = i + 1;
        item.code = 2000 + i;
        item.name = QStringLiteral("%1 №%2").arg(QString::fromUtf8(names[i % 6])).arg(i + 1);
        // i = 3 gives 211 hundredths, written in the table as "2,11".
        item.hundredths = i * 37 % 100000 + 100;
        if (i % 3 == 0)
            item.description = QStringLiteral("Состав: вода, соль, ёж (%1)").arg(i);
        goods.append(item);
    }
    return goods;
}

QString goodsXml(const QList<Goods>& aGoods)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Table>\n");
    for (const Goods& item : aGoods) {
        // Price is split into whole units and zero-padded hundredths: 100 becomes "1,00" and 211
        // becomes "2,11".
        xml += QStringLiteral("<Record PLU=\"%1\" Code=\"%2\" Name=\"%3\" Price=\"%4,%5\"")
                   .arg(item.plu)
                   .arg(item.code)
                   .arg(item.name.toHtmlEscaped())
                   .arg(item.hundredths / 100)
                   .arg(item.hundredths % 100, 2, 10, QLatin1Char('0'));
        // Items without a description get no Description attribute. wholeRoad expects message
        // number 0 for those items.
        if (!item.description.isEmpty())
            xml += QStringLiteral(" Description=\"%1\"").arg(item.description.toHtmlEscaped());
        xml += QStringLiteral("/>\n");
    }
    return xml + QStringLiteral("</Table>\n");
}

QString windows1251(const QByteArray& aBytes)
{
    // Decodes scale-side text bytes as Windows-1251. codecForName returns null for a codec Qt does
    // not provide.
    return QTextCodec::codecForName("Windows-1251")->toUnicode(aBytes);
}

QStringList settings(const QHostAddress& aAddress)
{
    // Model, scale address and a reboot password. Every test appends its own set and call
    // arguments after these.
    return {QStringLiteral("set"), QStringLiteral("ScaleModel=i:1"), QStringLiteral("set"),
            QStringLiteral("ScaleIP=") + aAddress.toString(), QStringLiteral("set"),
            QStringLiteral("RebootPassword=739")};
}

} // namespace

class TestLSUpload : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<MLSScaleEmulator> mEmulator;
    QString mFolder;

private slots:
    void init()
    {
        QString problem;
        mEmulator = K7LSTesting::startEmulator(scaleAddress, lsPort, &problem);
        // If the emulator fails to start, problem explains why and the test stops here.
        QVERIFY2(mEmulator, qPrintable(problem));
        MLSScaleState state;
        // These values return in the status line: modelChars in parentheses, firmware 3012 as
        // "Version 3.012", and the serial bytes as "SN: 00012345".
        state.modelChars = "215PRO";
        state.firmwareNumber = 3012;
        state.serialBytes = QByteArray::fromHex("00012345");
        mEmulator->setState(state);
        // One folder per test function and data row, so the rows never share files.
        mFolder = MHostRunner::scenarioFolder(QString::fromLatin1(QTest::currentTestFunction())
                                              + QLatin1Char('-') + QString::fromLatin1(QTest::currentDataTag()));
    }

    void cleanup()
    {
        // Checked after the test body. Any protocol rule the emulator saw broken fails the test.
        QCOMPARE(mEmulator->violations(), QStringList());
        mEmulator.reset();
    }

    void sessionAndDeviceTest()
    {
        // Device test, Open, an additional action and Close in one run. The emulator must then
        // have seen exactly two whole sessions, with none left open.
        QStringList args = settings(scaleAddress);
        args << QStringLiteral("call") << QStringLiteral("DeviceTest")
             << QStringLiteral("call") << QStringLiteral("Open")
             << QStringLiteral("call") << QStringLiteral("DoAdditionalAction") << QStringLiteral("s:RebootScale")
             << QStringLiteral("call") << QStringLiteral("Close") << QStringLiteral("session");
        const MHostRun run = MHostRunner::run(args, mFolder);
        QVERIFY2(run.clean(), run.standardError.constData());
        const QList<QJsonObject> calls = run.calls();
        QCOMPARE(calls.size(), 4);
        QVERIFY(boolResult(calls.at(0)));
        QVERIFY(boolResult(calls.at(1)));
        // 1C's action carries no session: the reboot finds none and sends nothing.
        QVERIFY(!boolResult(calls.at(2)));
        QVERIFY(boolResult(calls.at(3)));
        QCOMPARE(run.first(QStringLiteral("status")).value(QLatin1String("text")).toString(),
                 QStringLiteral("Scale info: Model LS215 (215PRO). Version 3.012. SN: 00012345."));
        // Two whole sessions: the device test's and the Open's, each with the extra test
        // request that firmware 3 answers.
        QCOMPARE(mEmulator->completedSessions(), 2);
        // One 0E/10 command per completed session: two in all.
        QCOMPARE(mEmulator->commands().count(QStringLiteral("0E/10")), 2);
        // Close must leave no session open on the emulator.
        QVERIFY(!mEmulator->sessionOpen());
    }

    void wholeRoad()
    {
        // 450 items give three upload calls, and 150 of them carry descriptions.
        const QList<Goods> goods = catalogue(450);
        QVERIFY(K7Test::writeFile(mFolder + QStringLiteral("/goods.xml"), goodsXml(goods).toUtf8()));
        // Label template 40 bytes wide and 64 rows high. The same call builds the expected bitmap
        // at the end.
        QVERIFY(K7Test::writeFile(mFolder + QStringLiteral("/label.lbl"), K7LSTesting::labelTemplate(40, 64)));
        // The driver's own settings, in the host's folder: long names through the extended-text area.
        QVERIFY(QDir(mFolder).mkpath(QStringLiteral("Settings")));
        QVERIFY(K7Test::writeFile(mFolder + QStringLiteral("/Settings/K7Driver.ini"), "[Common]\nEnableLongText=true\n"));
        QStringList args = settings(scaleAddress);
        // Label 6 with the template as its format. Every PLU is expected to carry label number 6.
        args << QStringLiteral("set") << QStringLiteral("DefaultLabel=i:6")
             << QStringLiteral("set") << QStringLiteral("DefaultLabelFormat=") + mFolder + QStringLiteral("/label.lbl")
             << QStringLiteral("call") << QStringLiteral("Open")
             << QStringLiteral("call") << QStringLiteral("ClearGoods") << QStringLiteral("session")
             << QStringLiteral("upload-goods") << mFolder + QStringLiteral("/goods.xml")
             << QStringLiteral("call") << QStringLiteral("Close") << QStringLiteral("session");
        const MHostRun run = MHostRunner::run(args, mFolder, {}, mFolder);
        QVERIFY2(run.clean(), run.standardError.constData());
        QCOMPARE(run.all(QStringLiteral("error")), QList<QJsonObject>());
        for (const QJsonObject& call : run.calls())
            QVERIFY2(boolResult(call), qPrintable(call.value(QLatin1String("method")).toString()));
        QStringList states;
        for (const QJsonObject& upload : run.all(QStringLiteral("upload"))) {
            states << upload.value(QLatin1String("state")).toString();
            QVERIFY(boolResult(upload));
        }
        // With calls of 200, the 450 items go as 200, 200 and 50, marked first, regular and last.
        QCOMPARE(states, (QStringList {"first", "regular", "last"}));
        // Three range erases, as many as there were upload calls.
        QCOMPARE(mEmulator->rangeErases().size(), 3);

        const QMap<int, MLSPluRecord> plus = mEmulator->plus();
        const QMap<int, MLSMessageRecord> messages = mEmulator->messages();
        QCOMPARE(plus.size(), goods.size());
        // One message per described item: 150.
        QCOMPARE(messages.size(), 150);
        // Messages are expected to be numbered from 1, in table order, over described items only.
        // PLU 1 gets message 1, PLU 4 message 2, PLU 7 message 3.
        int message = 0;
        for (const Goods& item : goods) {
            const QString where = QStringLiteral("PLU %1").arg(item.plu);
            const MLSPluRecord plu = plus.value(item.plu);
            // Both the record's violation and its extProblem must be empty. The failure text names
            // the PLU.
            QVERIFY2(plu.violation.isEmpty() && plu.extProblem.isEmpty(), qPrintable(where + plu.violation + plu.extProblem));
            QCOMPARE(plu.name, item.name);
            QCOMPARE(plu.code, item.code);
            QCOMPARE(plu.priceHundredths, item.hundredths);
            QCOMPARE(plu.labelNumber, 6);
            if (item.description.isEmpty()) {
                // An item without a description must point at no message: number 0.
                QVERIFY2(plu.messageNumber == 0, qPrintable(where));
            } else {
                QCOMPARE(plu.messageNumber, ++message);
                QCOMPARE(windows1251(messages.value(message).lines.value(0)), item.description);
            }
        }
        // Label 6 is type 6: a bitmap 40 bytes wide goes out widened to 56.
        const MLSLabelRecord label = mEmulator->labels().value(6);
        // 320 dots is the 40-byte row at 8 dots per byte.
        QCOMPARE(label.widthDots, 320);
        QByteArray widened;
        // The bitmap rows start at offset 482 of the template. Each 40-byte row is followed by 16
        // zero bytes, so 64 rows give 64 * 56 = 3584 bytes to compare with the start of the stored
        // bitmap.
        const QByteArray tail = K7LSTesting::labelTemplate(40, 64).mid(482);
        for (int row = 0; row < 64; ++row)
            widened += tail.mid(row * 40, 40) + QByteArray(16, '\0');
        QCOMPARE(label.bitmap.left(widened.size()), widened);
    }

    void sendingFailures_data()
    {
        // Each row refuses one command and gives the expected error text, the PLU count left on
        // the scale, and whether label 7 arrived.
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("plus");
        QTest::addColumn<bool>("label");
        QTest::newRow("PLUs") << 0x0B << "Error update goods info (Print error: remove label.)" << 0 << true;
        // A refused message is reported with the same goods-info text as a refused PLU, yet all 12
        // PLUs still arrive.
        QTest::newRow("messages") << 0x62 << "Error update goods info (Print error: remove label.)" << 12 << true;
        QTest::newRow("label") << 0x09 << "Error upload label template (Print error: remove label.)" << 12 << false;
    }

    // A refused step is reported to 1C and the later steps still run.
    void sendingFailures()
    {
        QFETCH(int, command);
        QFETCH(QString, description);
        QFETCH(int, plus);
        QFETCH(bool, label);
        QVERIFY(K7Test::writeFile(mFolder + QStringLiteral("/goods.xml"), goodsXml(catalogue(12)).toUtf8()));
        QVERIFY(K7Test::writeFile(mFolder + QStringLiteral("/label.lbl"), K7LSTesting::labelTemplate(56, 8)));
        mEmulator->addFault({MLSFault::Refuse, command, -1, 0, 1, 6, 2, 0});
        QStringList args = settings(scaleAddress);
        // Label 7 with a template 56 bytes wide and 8 rows high. The label row expects it to be
        // missing afterwards.
        args << QStringLiteral("set") << QStringLiteral("DefaultLabel=i:7")
             << QStringLiteral("set") << QStringLiteral("DefaultLabelFormat=") + mFolder + QStringLiteral("/label.lbl");
        K7Test::checkUploadStepFails(args, mFolder + QStringLiteral("/goods.xml"), mFolder, description);
        // Refusing PLUs leaves 0. Refusing messages or the label still leaves all 12 PLUs.
        QCOMPARE(mEmulator->plus().size(), plus);
        QCOMPARE(mEmulator->labels().contains(7), label);
    }

    void scaleAway()
    {
        K7Test::checkOpenWithoutScale(settings(unusedAddress), mFolder);
        // The settings point at unusedAddress, so opening fails without a single frame reaching
        // the emulator.
        QCOMPARE(mEmulator->frameCount(), 0);
    }
};

// Qt Test entry point without a GUI application. init and cleanup wrap every test function and
// data row.
QTEST_GUILESS_MAIN(TestLSUpload)
#include "tst_lsupload.moc"
