// Sessions, the device test and the scale commands of an LS215, driven through the
// component with a fake host against the emulated LS215 on its fixed port. The scale's
// waits are shortened through the driver's test hook, so a silent scale costs a second.
#include "driverclock.h"
#include "k7sensor1cdrivernative.h"
#include "log.h"
#include "lsscaleemulator.h"
#include "paths.h"
#include "settings.h"
#include "tests/support/componentfixture.h"
#include "tests/support/componentlog.h"
#include "tests/support/lsscaletesting.h"
#include "tests/support/loopback.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextCodec>

#include <QtTest>

#include <memory>

namespace {

// A goods table of aCount records numbered from aFirst; every third has a description.
QString goodsTable(int aFirst, int aCount)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Table>");
    // An aCount of 0 gives an empty Table, which lastCallWithoutGoods relies on.
    for (int plu = aFirst; plu < aFirst + aCount; ++plu) {
        // Code is 1000 plus the PLU, and the price uses a decimal comma: PLU 7 gives Price "7,50",
        // which arrives as 750 hundredths.
        xml += QStringLiteral("<Record PLU=\"%1\" Code=\"%2\" Name=\"Товар №%1\" Price=\"%1,50\"").arg(plu).arg(1000 + plu);
        // Goods 1 to 210 include 70 multiples of 3, the message count uploadReachesTheScale
        // expects.
        if (plu % 3 == 0)
            xml += QStringLiteral(" Description=\"Состав: молоко %1\"").arg(plu);
        xml += QStringLiteral("/>");
    }
    return xml + QStringLiteral("</Table>");
}

QString windows1251(const QByteArray& aBytes)
{
    // The scale's message bytes are decoded as Windows-1251 so they can be compared with the
    // Cyrillic texts in the source.
    return QTextCodec::codecForName("Windows-1251")->toUnicode(aBytes);
}

// The LS215 listens on a port of its own that the component sets itself; each scale of
// these tests therefore has a loopback address of its own, one that no other test program
// running at the same time uses.
const QHostAddress scaleAddress = K7Test::ownLoopbackAddress(K7Test::MLoopbackRole::Scale);
// A loopback address where no emulator listens, used for an open that must fail with no frames
// reaching the emulator.
const QHostAddress unusedAddress = K7Test::ownLoopbackAddress(K7Test::MLoopbackRole::Unused);
// The emulator is started on this port, which the device test expects, while init sets
// driverSettings.scalePort to something else.
constexpr quint16 lsPort = 5001;

} // namespace

// Each test gets a fresh emulator set up as a "215PRO" and a started host in init; cleanup stops
// the host and then fails the test if the emulator recorded any protocol violation.
class TestLSSessions : public QObject
{
    Q_OBJECT
private:
    // Held for the whole run, so every silent scale costs only the shortened waits.
    std::unique_ptr<MLSDriverTimingsOverride> mTimings;
    // Replaces the driver's clock with fixedClock for the whole run, so the time a session carries
    // is known in advance.
    std::unique_ptr<MDriverClockOverride> mClock;
    // Replaced in every init and reset in cleanup, so faults, frames and records never carry over
    // between tests.
    std::unique_ptr<MLSScaleEmulator> mEmulator;
    K7Test::MComponentFixture mHost;
    // The label.lbl files written by the upload tests go into this directory.
    QTemporaryDir mFiles;

    K7Sensor1CDriverNative& component() { return mHost.component(); }
    QList<FakeConnection::Report>& reports() { return mHost.reports(); }
    QString openSession() { return mHost.openSession(); }

private slots:
    void initTestCase()
    {
        mTimings = std::make_unique<MLSDriverTimingsOverride>(K7LSTesting::fastTimings());
        mClock = std::make_unique<MDriverClockOverride>(MDriverClock {&K7LSTesting::fixedClock});
    }

    void init()
    {
        QString problem;
        mEmulator = K7LSTesting::startEmulator(scaleAddress, lsPort, &problem);
        QVERIFY2(mEmulator, qPrintable(problem));
        MLSScaleState state;
        // These three values make up the expected device-test text: "215PRO" appears as the model
        // in brackets, 2670 as "Version 2.670", and the serial bytes written in hex as "SN:
        // 20190417".
        state.modelChars = "215PRO";
        state.firmwareNumber = 2670;
        state.serialBytes = QByteArray::fromHex("20190417");
        mEmulator->setState(state);

        // Model 1 is the setting under which the LS215 driver is loaded, as openTestsTheScale
        // reads from the log.
        driverSettings.scaleModel = 1;
        driverSettings.scaleIP = scaleAddress.toString();
        // Whatever the setting says, the LS215 is reached on its own port.
        driverSettings.scalePort = 27706;
        driverSettings.rebootPassword = QStringLiteral("739");
        // Both label paths are cleared so no template goes out unless a test sets one.
        driverSettings.defaultLabelFormat.clear();
        driverSettings.defaultLabelMap.clear();
        // The host starts only after the emulator and all settings are ready.
        mHost.start();
    }

    void cleanup()
    {
        mHost.stop();
        // Any malformed frame the emulator noticed fails the test here.
        QCOMPARE(mEmulator->violations(), QStringList());
        mEmulator.reset();
    }

    void openTestsTheScale()
    {
        // Only the log written from this offset on belongs to this test.
        const qint64 offset = logSize();
        const QString id = openSession();
        QVERIFY(!id.isEmpty());
        QVERIFY(reports().isEmpty());
        const QString log = logSince(offset);
        QVERIFY2(log.contains(QStringLiteral("Load Aclas LS215 internal driver success. Driver version: 1.1.0.1.")),
                 qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("Total scale 1.")));
        // One whole session of reads, closed with the session code; the clock is not set.
        QCOMPARE(mEmulator->commands(), (QStringList {"0E/1", "0E/3", "0E/3", "67/0", "87/0", "78/0", "78/1", "78/2",
                                                      "78/3", "78/4", "78/5", "0E/2"}));
        QCOMPARE(mEmulator->completedSessions(), 1);
        // The session carries the time of the fixedClock override, even though the scale's clock
        // is never set.
        QCOMPARE(mEmulator->lastSessionClock(), K7LSTesting::fixedClock());
        QVERIFY(component().closeScale(id));
    }

    void openFails_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("frames");
        // A silent scale is tried three times.
        QTest::newRow("silent scale") << scaleAddress.toString() << int(MLSFault::Silence) << 3;
        // Unlike the M3, a refusing LS215 gets one frame only: the open does not repeat a refused
        // frame.
        QTest::newRow("refusing scale") << scaleAddress.toString() << int(MLSFault::Refuse) << 1;
        QTest::newRow("nobody at the address") << unusedAddress.toString() << -1 << 0;
        QTest::newRow("empty address") << QString() << -1 << 0;
    }

    void openFails()
    {
        QFETCH(QString, ip);
        QFETCH(int, fault);
        QFETCH(int, frames);
        driverSettings.scaleIP = ip;
        // The fault is armed before the open, so the open's first frames already meet it.
        if (fault >= 0)
            mEmulator->addFault({MLSFault::Kind(fault), -1, -1, 0, 1, 5, -1, 0});
        mHost.checkOpenFailsItsLinkTest();
        QCOMPARE(mEmulator->frameCount(), frames);
    }

    void deviceTest_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("passed");
        QTest::addColumn<QString>("description");
        QTest::newRow("answering scale") << scaleAddress.toString() << -1 << true
                                         << "Scale info: Model LS215 (215PRO). Version 2.670. SN: 20190417.";
        QTest::newRow("silent scale") << scaleAddress.toString() << int(MLSFault::Silence) << false
                                      << "No answer from scale";
        // In this setup a refusal comes back with the scale's text "Print error: remove label.".
        QTest::newRow("refusing scale") << scaleAddress.toString() << int(MLSFault::Refuse) << false
                                        << "Print error: remove label.";
        // An empty address is rejected before any frame is sent.
        QTest::newRow("empty address") << QString() << -1 << false << "Invalid IP Address";
    }

    void deviceTest()
    {
        QFETCH(QString, ip);
        QFETCH(int, fault);
        QFETCH(bool, passed);
        QFETCH(QString, description);
        if (fault >= 0)
            mEmulator->addFault({MLSFault::Kind(fault), -1, -1, 0, 1, 6, 2, 0});
        driverSettings.scaleIP = ip;
        // The emulator's port is passed along to check the device test against the port the LS215
        // really listens on.
        mHost.checkDeviceTest(passed, description, ip, lsPort);
    }

    void clearGoods_data()
    {
        QTest::addColumn<int>("messageStructure");
        QTest::addColumn<int>("messageAreaErases");
        // With the old message structure the erase also clears the message area 6 times; with the
        // new structure it does not touch that area.
        QTest::newRow("old message structure") << 0 << 6;
        QTest::newRow("new message structure") << 1 << 0;
    }

    void clearGoods()
    {
        QFETCH(int, messageStructure);
        QFETCH(int, messageAreaErases);
        // The structure is changed before the open, which is when the session reads it from the
        // scale.
        MLSScaleState state = mEmulator->state();
        state.messageStructure = messageStructure;
        mEmulator->setState(state);
        const QString id = openSession();
        QVERIFY(component().uploadGoodsToScale(id, goodsTable(1, 6), QStringLiteral("last")));
        QCOMPARE(mEmulator->plus().size(), 6);
        QVERIFY(component().clearGoodsInScale(id));
        QVERIFY(reports().isEmpty());
        QVERIFY(mEmulator->plus().isEmpty());
        // Three range erases go out under either structure.
        QCOMPARE(mEmulator->rangeErases().size(), 3);
        QCOMPARE(mEmulator->messageAreaErases(), messageAreaErases);

        // A refused erase is reported; the session stays for another try.
        mEmulator->addFault({MLSFault::Refuse, 0x0E, 4, 1, 1, 1, -1, 0});
        // The refused erase makes the call return false.
        QVERIFY(!component().clearGoodsInScale(id));
        QCOMPARE(mHost.reportDescriptions(), QStringList {QStringLiteral("Error clear goods data")});
        // The session survives the failed erase and still closes normally.
        QVERIFY(component().closeScale(id));
    }

    // Each item's text is printed by the message its PLU refers to: the messages are
    // numbered from 1 in the order of the goods that have one, 0 is none.
    void uploadReachesTheScale()
    {
        const QString format = mFiles.filePath(QStringLiteral("label.lbl"));
        // A 56 by 40 template written to disk and used as the session's default label 1.
        QVERIFY(K7Test::writeFile(format, K7LSTesting::labelTemplate(56, 40)));
        driverSettings.defaultLabelFormat = format;
        driverSettings.defaultLabel = 1;
        const QString id = openSession();
        const qint64 offset = logSize();
        // The first part is held back and sent together with the last one.
        QVERIFY(component().uploadGoodsToScale(id, goodsTable(1, 200), QStringLiteral("first")));
        QVERIFY(component().uploadGoodsToScale(id, goodsTable(201, 10), QStringLiteral("last")));
        QVERIFY2(reports().isEmpty(), qPrintable(mHost.reportDescriptions().join(QLatin1Char('\n'))));

        const QMap<int, MLSPluRecord> plus = mEmulator->plus();
        const QMap<int, MLSMessageRecord> messages = mEmulator->messages();
        QCOMPARE(plus.size(), 210);
        // PLUs 3, 6, …, 210 each get a message: 70 in all.
        QCOMPARE(messages.size(), 70);
        // Counts the goods that have a description: PLU 3 gets message 1, PLU 6 message 2, and PLU
        // 210 message 70.
        int message = 0;
        for (int plu = 1; plu <= 210; ++plu) {
            const MLSPluRecord record = plus.value(plu);
            // An empty violation means the emulator found the PLU frame well formed.
            QVERIFY2(record.violation.isEmpty(), qPrintable(record.violation));
            QCOMPARE(record.name, QStringLiteral("Товар №%1").arg(plu));
            QCOMPARE(record.priceHundredths, qint64(plu * 100 + 50));
            if (plu % 3 == 0) {
                QCOMPARE(record.messageNumber, ++message);
                QCOMPARE(windows1251(messages.value(message).lines.value(0)), QStringLiteral("Состав: молоко %1").arg(plu));
            } else {
                QCOMPARE(record.messageNumber, 0);
            }
        }
        // The emulator keeps the template under 9; its first 56 × 40 = 2240 bitmap bytes must
        // equal the template file read from byte 482 on.
        QCOMPARE(mEmulator->labels().value(9).bitmap.left(56 * 40), K7LSTesting::labelTemplate(56, 40).mid(482));
        const QString log = logSince(offset);
        QVERIFY(log.contains(QStringLiteral("Total messages: 70.")));
        QVERIFY(log.contains(QStringLiteral("Upload success.")));
        QVERIFY(log.contains(QStringLiteral("Upload label template <1> success.")));
    }

    // What the scale's records cannot hold goes as before, and each change is logged once
    // with its PLU; a record that fits is not mentioned.
    void valuesChangedOnTheWay_data()
    {
        QTest::addColumn<QString>("record");      // the attributes of the one record
        QTest::addColumn<bool>("longText");       // the driver's EnableLongText
        QTest::addColumn<QStringList>("errors");  // every ERROR line of the upload
        QTest::addColumn<int>("pluOnScale");      // the number the scale keeps it under
        QTest::addColumn<int>("labelNumber");
        QTest::addColumn<qint64>("priceHundredths");
        QTest::addColumn<int>("messageLength");   // of the text the scale keeps

        // In the record that fits, the description "Молоко" gives a message of 6 characters and
        // LabelFormat 2 is kept as it is.
        const QString fits = QStringLiteral("PLU=\"5\" Code=\"55\" Name=\"Сыр\" Price=\"12,34\" LabelFormat=\"2\""
                                            " Description=\"Молоко\"");
        const auto with = [&](const QString& aAttribute, const QString& aValue) {
            return K7Test::withAttribute(fits, aAttribute, aValue);
        };
        const QString message1Cut = QStringLiteral("PLU #5: message 1 does not fit the scale's message frame and is cut.");
        QTest::newRow("everything fits") << fits << false << QStringList() << 5 << 2 << qint64(1234) << 6;
        // Label 8 is replaced by 6 on the scale.
        QTest::newRow("label number the LS215 lacks")
            << with("LabelFormat", "8") << false
            << QStringList {"PLU #5: labelNumber 8 does not fit the scale's PLU record and is sent as 6."} << 5 << 6
            << qint64(1234) << 6;
        QTest::newRow("PLU of seven digits")
            << with("PLU", "1234567") << false
            << QStringList {"PLU #1234567: number 1234567 does not fit the scale's PLU record and is sent as 0."} << 0
            << 2 << qint64(1234) << 6;
        // 1000000 is 100,000,000 hundredths, nine digits, so it is sent as 0.
        QTest::newRow("price beyond eight digits")
            << with("Price", "1000000") << false
            << QStringList {"PLU #5: price does not fit the scale's PLU record and is sent as 0."} << 5 << 2 << qint64(0)
            << 6;
        QTest::newRow("negative price")
            << with("Price", "-0,01") << false
            << QStringList {"PLU #5: price does not fit the scale's PLU record and is sent as 0."} << 5 << 2 << qint64(0)
            << 6;
        // 249 characters fill the message frame exactly and log nothing; the 300 of the next row
        // are cut to these 249.
        QTest::newRow("description to the frame's last byte")
            << with("Description", QString(249, QLatin1Char('x'))) << false << QStringList() << 5 << 2 << qint64(1234)
            << 249;
        QTest::newRow("description beyond the frame")
            << with("Description", QString(300, QLatin1Char('x'))) << false << QStringList {message1Cut} << 5 << 2
            << qint64(1234) << 249;
        // With EnableLongText the same 300 characters are kept whole and nothing is logged.
        QTest::newRow("description in the extended text")
            << with("Description", QString(300, QLatin1Char('x'))) << true << QStringList() << 5 << 2 << qint64(1234)
            << 300;
    }

    void valuesChangedOnTheWay()
    {
        QFETCH(QString, record);
        QFETCH(bool, longText);
        QFETCH(QStringList, errors);
        QFETCH(int, pluOnScale);
        QFETCH(int, labelNumber);
        QFETCH(qint64, priceHundredths);
        QFETCH(int, messageLength);
        // The driver reads its settings file when the session builds it.
        const QString ini = MFilesWorks::driverIniFile().absoluteFilePath();
        // The settings file has to exist before the open, because the driver reads it while the
        // session is being built.
        QVERIFY(QDir().mkpath(MFilesWorks::driverIniFile().absolutePath()));
        // A [Common] section with no key leaves long text off.
        QVERIFY(K7Test::writeFile(ini, longText ? "[Common]\nEnableLongText=true\n" : "[Common]\n"));
        const QString id = openSession();
        // Removed right after the open so later tests find no settings file.
        QFile::remove(ini);
        QVERIFY(!id.isEmpty());
        const qint64 offset = logSize();
        QVERIFY(component().uploadGoodsToScale(id, QStringLiteral("<Table><Record %1/></Table>").arg(record),
                                               QStringLiteral("last")));
        QVERIFY2(reports().isEmpty(), qPrintable(mHost.reportDescriptions().join(QLatin1Char('\n'))));
        QCOMPARE(errorTexts(logSince(offset)), errors);

        QCOMPARE(mEmulator->plus().keys(), QList<int> {pluOnScale});
        const MLSPluRecord plu = mEmulator->plus().value(pluOnScale);
        QCOMPARE(plu.labelNumber, labelNumber);
        QCOMPARE(plu.priceHundredths, priceHundredths);
        QCOMPARE(plu.code, qint64(55));
        // The record's one description becomes message 1.
        QCOMPARE(plu.messageNumber, 1);
        QCOMPARE(mEmulator->messages().value(1).lines.value(0).size(), messageLength);
    }

    // The 16-bit block numbers of the extended text end at 65535: a long name after that
    // goes cut to its field, as before, and is logged.
    void longNameBeyondTheBlockNumbers()
    {
        MLSScaleState state = mEmulator->state();
        // With the extended text starting at 0xFFFF, only one block number is left: PLU 1's long
        // name takes it, and PLU 2 finds none.
        state.extTextBase = 0xFFFF;
        mEmulator->setState(state);
        const QString ini = MFilesWorks::driverIniFile().absoluteFilePath();
        QVERIFY(QDir().mkpath(MFilesWorks::driverIniFile().absolutePath()));
        QVERIFY(K7Test::writeFile(ini, "[Common]\nEnableLongText=true\n"));
        const QString id = openSession();
        QFile::remove(ini);
        // 40 characters, one byte each in Windows-1251, which is longer than the 36-byte name
        // field.
        const QString name = QStringLiteral("Сыр выдержанный, нарезка ломтиками 150 г");
        const qint64 offset = logSize();
        QVERIFY(component().uploadGoodsToScale(
            id,
            QStringLiteral("<Table><Record PLU=\"1\" Code=\"1\" Name=\"%1\" Price=\"1\"/>"
                           "<Record PLU=\"2\" Code=\"2\" Name=\"%1\" Price=\"1\"/></Table>")
                .arg(name),
            QStringLiteral("last")));
        // Only PLU 2 is logged; PLU 1's name goes into the extended text.
        QCOMPARE(errorTexts(logSince(offset)),
                 QStringList {"PLU #2: the name finds no room in the scale's extended text and is cut to 36 bytes."});
        QVERIFY(mEmulator->plus().value(1).longName);
        QCOMPARE(mEmulator->plus().value(1).name, name);
        QVERIFY(!mEmulator->plus().value(2).longName);
        // PLU 2 keeps the first 36 characters of the name.
        QCOMPARE(mEmulator->plus().value(2).name, name.left(36));
    }

    // Goods are numbered past the scale's messages: the description of the 20001st gets no
    // number, and that is logged before anything is sent.
    void messageNumbersRunOut()
    {
        QString xml = QStringLiteral("<Table>");
        // Every one of the 20001 goods has a description, so one more than the scale's 20000
        // messages is asked for.
        for (int plu = 1; plu <= 20001; ++plu)
            xml += QStringLiteral("<Record PLU=\"%1\" Code=\"%1\" Name=\"n\" Price=\"1\" Description=\"d\"/>").arg(plu);
        xml += QStringLiteral("</Table>");
        const QString id = openSession();
        // Refused at once: what is logged comes from filling the lists, not from sending them.
        mEmulator->addFault({MLSFault::Refuse, 0x0B, -1, 1, 1, 6, 2, 0});
        const qint64 offset = logSize();
        // The refusal makes the upload fail, but the lists are filled first.
        QVERIFY(!component().uploadGoodsToScale(id, xml, QStringLiteral("last")));
        const QString log = logSince(offset);
        // All 20001 descriptions are counted, including the one that gets no number.
        QVERIFY(log.contains(QStringLiteral("Total messages: 20001.")));
        // Only goods-level lines, those beginning "PLU #", are compared; the error lines about the
        // refused send are left out.
        const QStringList goodsErrors = errorTexts(log).filter(QRegularExpression(QStringLiteral("^PLU #")));
        QCOMPARE(goodsErrors, QStringList {"PLU #20001: the description gets no message number (the scale holds 20000 "
                                           "messages at most) and is not printed."});
    }

    void sendingFailures_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("label");
        // Refusing the PLUs or the messages gives the same report; in both rows the template still
        // arrives afterwards.
        QTest::newRow("PLUs") << 0x0B << "Error update goods info (Print error: remove label.)" << true;
        QTest::newRow("messages") << 0x62 << "Error update goods info (Print error: remove label.)" << true;
        // Refusing the template leaves label slot 9 empty, which is where the emulator keeps
        // template 1.
        QTest::newRow("label") << 0x90 << "Error upload label template (Print error: remove label.)" << false;
    }

    // A refused step is reported and the steps after it still run.
    void sendingFailures()
    {
        QFETCH(int, command);
        QFETCH(QString, description);
        QFETCH(bool, label);
        const QString format = mFiles.filePath(QStringLiteral("label.lbl"));
        QVERIFY(K7Test::writeFile(format, K7LSTesting::labelTemplate(56, 40)));
        driverSettings.defaultLabelFormat = format;
        driverSettings.defaultLabel = 1;
        const QString id = openSession();
        // The refusal is aimed at the row's command from its first frame on.
        mEmulator->addFault({MLSFault::Refuse, command, -1, 1, 1, 6, 2, 0});
        QVERIFY(!component().uploadGoodsToScale(id, goodsTable(1, 9), QStringLiteral("last")));
        QCOMPARE(mHost.reportDescriptions(), QStringList {description});
        // Each failed step is reported with error code 4.
        QCOMPARE(reports().at(0).scode, 4L);
        QCOMPARE(mEmulator->labels().contains(9), label);
    }

    void lastCallWithoutGoods()
    {
        const QString id = openSession();
        QVERIFY(!component().uploadGoodsToScale(id, goodsTable(1, 0), QStringLiteral("last")));
        // Unlike the M3, an empty last call raises a single report, about the goods info only.
        QCOMPARE(mHost.reportDescriptions(), QStringList {QStringLiteral("Error update goods info (NoPLUForTransfer)")});
    }

    void rebootSendsNothing()
    {
        const QString id = openSession();
        // Frames are counted after the open, so any frame the reboot sent would show up.
        const int frames = mEmulator->frameCount();
        QVERIFY(!component().rebootScale(id));
        QCOMPARE(reports().size(), 1);
        // The reboot is refused with error code 9, and the frame count stays unchanged.
        QCOMPARE(reports().at(0).scode, 9L);
        QCOMPARE(mEmulator->frameCount(), frames);
    }
};

// The tests run without a GUI, under a QCoreApplication.
QTEST_GUILESS_MAIN(TestLSSessions)
#include "tst_lssessions.moc"
