// Sessions, the device test, clearing and the goods sending of an LS215 M3, driven through
// the component with a fake host against the emulated M3 on its fixed port. The scale's
// waits are shortened through the driver's test hook, so a silent scale costs a second.
#include "k7sensor1cdrivernative.h"
#include "log.h"
#include "lsm3scaleemulator.h"
#include "settings.h"
#include "tests/support/componentfixture.h"
#include "tests/support/componentlog.h"
#include "tests/support/lsm3scaletesting.h"
#include "tests/support/loopback.h"
#include "tests/support/testfiles.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The M3 listens on a port of its own that the component sets itself; each scale of these
// tests therefore has a loopback address of its own, one that no other test program running
// at the same time uses.
const QHostAddress scaleAddress = K7Test::ownLoopbackAddress(K7Test::MLoopbackRole::Scale);
// A loopback address on which no emulator listens, so an open aimed there must fail without any
// request reaching the emulator.
const QHostAddress unusedAddress = K7Test::ownLoopbackAddress(K7Test::MLoopbackRole::Unused);
// The emulator is started on this port and checkDeviceTest expects it, even though init sets
// driverSettings.scalePort to 27706; the tests rely on the component reaching the M3 here whatever
// that setting says.
constexpr quint16 lsm3Port = 5002;

// The write command byte as the emulator records it; faults and requestCount pick requests by this
// byte together with a sub-command, and the tests also pass the sub-commands 0x31 and 0x30 as
// plain literals.
constexpr quint8 cmdWrite = 0x98;
constexpr quint8 subWritePLU = 0x2E;
// Note 1 carries the descriptions, which uploadReachesTheScale reads back as ingredients from
// notes(1).
constexpr quint8 subWriteNote1 = 0x47;
// Note 4 carries the names, which uploadReachesTheScale reads back from notes(4).
constexpr quint8 subWriteNote4 = 0x68;
// A refusal on this sub-command leaves no label map under number 3, as the "label" row of
// sendingFailures expects.
constexpr quint8 subLabelFormat = 0x1E;

// A goods table of aCount records numbered from aFirst; every third has a description.
QString goodsTable(int aFirst, int aCount)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Table>");
    // An aCount of 0 gives an empty Table, which lastCallWithoutGoods uses to send a last call
    // with no goods.
    for (int plu = aFirst; plu < aFirst + aCount; ++plu) {
        // Code is 1000 plus the PLU, and the price uses a comma as its decimal separator: PLU 7
        // gives Code "1007" and Price "7,50", which the upload test expects to arrive as 750
        // hundredths.
        xml += QStringLiteral("<Record PLU=\"%1\" Code=\"%2\" Name=\"Товар №%1\" Price=\"%1,50\"").arg(plu).arg(1000 + plu);
        // Only multiples of 3 get a description, so goods 1 to 250 carry 83 of them, the
        // ingredient count the upload test expects.
        if (plu % 3 == 0)
            xml += QStringLiteral(" Description=\"Состав: молоко %1\"").arg(plu);
        xml += QStringLiteral("/>");
    }
    return xml + QStringLiteral("</Table>");
}

using K7LSM3Testing::windows1251;
using K7Test::writeFile;

// How many requests of one command and sub-command the scale received.
int requestCount(const MLSM3ScaleEmulator& aEmulator, int aCommand, int aSubCommand)
{
    // Counts the matching requests the emulator recorded during the current test; sendingFailures
    // uses it to show that a refused write was repeated.
    return K7LSM3Testing::requestsOf(aEmulator, aCommand, aSubCommand).size();
}

} // namespace

// Each test gets a fresh emulator and a started host in init; cleanup stops the host, then fails
// the test if the emulator recorded any protocol violation.
class TestLSM3Sessions : public QObject
{
    Q_OBJECT
private:
    // Created once in initTestCase and held for the whole run, so the shortened waits apply to
    // every test; this is why a silent scale costs only about a second.
    std::unique_ptr<MLSM3DriverTimingsOverride> mTimings;
    // Replaced in every init and reset in cleanup, so faults, recorded requests and stored records
    // never carry over from one test to the next.
    std::unique_ptr<MLSM3ScaleEmulator> mEmulator;
    // The fake host that loads the component, opens sessions and collects the error reports the
    // component raises.
    K7Test::MComponentFixture mHost;
    // Holds label.fmt and label.map, written once for all tests; a test sends them only when it
    // points the default label settings at them.
    QTemporaryDir mFiles;

    // These forwarders keep the test bodies short; reports() returns a reference, so a test sees
    // every report raised since the host started.
    K7Sensor1CDriverNative& component() { return mHost.component(); }
    QList<FakeConnection::Report>& reports() { return mHost.reports(); }
    QString openSession() { return mHost.openSession(); }
    QStringList reportDescriptions() const { return mHost.reportDescriptions(); }

private slots:
    void initTestCase()
    {
        // Installs the shortened scale waits before any test opens a session.
        mTimings = std::make_unique<MLSM3DriverTimingsOverride>(K7LSM3Testing::fastTimings());
        // The label files below are written into this directory, so it has to exist first.
        QVERIFY(mFiles.isValid());
        // 600 bytes of 'F' and 100 bytes of 'M' are easy to recognise; uploadReachesTheScale
        // compares exactly these contents with what the emulator stores under template 3.
        QVERIFY(writeFile(mFiles.filePath(QStringLiteral("label.fmt")), QByteArray(600, 'F')));
        QVERIFY(writeFile(mFiles.filePath(QStringLiteral("label.map")), QByteArray(100, 'M')));
    }

    void init()
    {
        QString problem;
        // Starts the emulated M3 on the test's own loopback address; on failure the emulator is
        // null and problem holds the reason, which QVERIFY2 prints before stopping the test.
        mEmulator = K7LSM3Testing::startEmulator(scaleAddress, lsm3Port, &problem);
        QVERIFY2(mEmulator, qPrintable(problem));

        // Model 2 is the setting under which the M3 driver is loaded, as openReadsTheScale
        // confirms from the log.
        driverSettings.scaleModel = 2;
        driverSettings.scaleIP = scaleAddress.toString();
        // Whatever the setting says, the M3 is reached on its own port.
        driverSettings.scalePort = 27706;
        // Both label paths are cleared so no template goes out unless a test points them at the
        // files in mFiles.
        driverSettings.defaultLabelFormat.clear();
        driverSettings.defaultLabelMap.clear();
        // Every PLU is sent with label number 3, and the template is uploaded under that number
        // too.
        driverSettings.defaultLabel = 3;
        driverSettings.defaultDep = 21;
        // valuesChangedOnTheWay expects barCodeType 7 on the scale, and expects this same 7 when
        // the session's value of 150 does not fit.
        driverSettings.defaultBarCodeStruct = 7;
        // Set even though rebootSendsNothing expects the reboot to fail without sending anything.
        driverSettings.rebootPassword = QStringLiteral("739");
        // The host starts only after every setting above is in place.
        mHost.start();
    }

    void cleanup()
    {
        // The host is stopped first, so no session is still talking to the emulator when its
        // violations are read.
        mHost.stop();
        // Any malformed request the emulator noticed during the test fails the test here, even
        // when the test's own checks passed.
        QCOMPARE(mEmulator->violations(), QStringList());
        // Freeing the emulator releases its address and port before the next init starts a new
        // one.
        mEmulator.reset();
    }

    // --- Open, DeviceTest, ClearGoods, RebootScale -------------------------------------

    void openReadsTheScale()
    {
        // The log is shared by all tests, so only the part written from this offset on is checked.
        const qint64 offset = logSize();
        const QString id = openSession();
        QVERIFY(!id.isEmpty());
        // A successful open raises no error report.
        QVERIFY(reports().isEmpty());
        const QString log = logSince(offset);
        QVERIFY2(log.contains(QStringLiteral("Load Aclas LS215 M3 internal driver success. Driver version: 0.0.0.2.")),
                 qPrintable(log));
        // The open found exactly one scale.
        QVERIFY(log.contains(QStringLiteral("Total scale 1.")));
        // The information request is all an Open sends: the M3's clock is not set.
        QCOMPARE(mEmulator->requestCount(), 1);
        QCOMPARE(mEmulator->requests().at(0).command, 0x71);
        // Closing a session that was opened successfully has to succeed.
        QVERIFY(component().closeScale(id));
    }

    void openFails_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("datagrams");
        // A silent scale gets three datagrams, the same number of tries as a scale that refuses.
        QTest::newRow("silent scale") << scaleAddress.toString() << int(MLSM3Fault::Silence) << 3;
        QTest::newRow("refusing scale") << scaleAddress.toString() << int(MLSM3Fault::Refuse) << 3;
        // No request reaches the emulator because the open is aimed at a different address.
        QTest::newRow("nobody at the address") << unusedAddress.toString() << -1 << 0;
        // An empty address is rejected before anything is sent, so the emulator records nothing.
        QTest::newRow("empty address") << QString() << -1 << 0;
    }

    void openFails()
    {
        QFETCH(QString, ip);
        QFETCH(int, fault);
        QFETCH(int, datagrams);
        driverSettings.scaleIP = ip;
        if (fault >= 0)
            mEmulator->addFault({MLSM3Fault::Kind(fault), -1, -1, 0, 7, 0});
        // The fault is armed before this call, so the open's own requests already meet it.
        mHost.checkOpenFailsItsLinkTest();
        // Checks how many datagrams the failed open cost, as set by the data row.
        QCOMPARE(mEmulator->requestCount(), datagrams);
    }

    void deviceTest_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("passed");
        QTest::addColumn<QString>("description");
        // Worked from setIdentity below: the serial "LS215  M3 12345" with two spaces is expected
        // with one space, and the version 0x1005 is expected as "1.005".
        QTest::newRow("answering scale") << scaleAddress.toString() << -1 << true
                                         << "Scale info: Model LS215. Version 1.005. SN: LS215 M3 12345.";
        QTest::newRow("silent scale") << scaleAddress.toString() << int(MLSM3Fault::Silence) << false
                                      << "No answer from scale";
        // A refusal is reported under the text ErrorReceiveData, the same text the upload errors
        // in sendingFailures carry.
        QTest::newRow("refusing scale") << scaleAddress.toString() << int(MLSM3Fault::Refuse) << false
                                        << "ErrorReceiveData";
        QTest::newRow("empty address") << QString() << -1 << false << "Invalid IP Address";
    }

    void deviceTest()
    {
        QFETCH(QString, ip);
        QFETCH(int, fault);
        QFETCH(bool, passed);
        QFETCH(QString, description);
        if (fault >= 0)
            mEmulator->addFault({MLSM3Fault::Kind(fault), -1, -1, 0, 7, 0});
        // The identity is set in every row, but only the answering scale should report it; the
        // address passed here does not appear in the expected description.
        mEmulator->setIdentity(QByteArray("LS215  M3 12345"), 0x1005, QHostAddress(QStringLiteral("10.0.0.7")));
        driverSettings.scaleIP = ip;
        // The emulator's port is passed along so the device test can be checked against the port
        // the M3 really listens on.
        mHost.checkDeviceTest(passed, description, ip, lsm3Port);
    }

    void clearGoods()
    {
        const QString id = openSession();
        // Four goods are loaded first so the erase has records and notes to remove.
        QVERIFY(component().uploadGoodsToScale(id, goodsTable(1, 4), QStringLiteral("last")));
        QCOMPARE(mEmulator->plus().size(), 4);
        QVERIFY(component().clearGoodsInScale(id));
        QVERIFY(mEmulator->plus().isEmpty());
        // The erase has to empty all four note areas, not only the PLU records.
        for (int note = 1; note <= 4; ++note)
            QVERIFY(mEmulator->notes(note).isEmpty());
        QVERIFY(reports().isEmpty());

        // A refused erase is reported; the session stays for another try.
        mEmulator->addFault({MLSM3Fault::Refuse, cmdWrite, 0x31, 0, 1, 0});
        // The refused erase makes the call return false.
        QVERIFY(!component().clearGoodsInScale(id));
        QCOMPARE(reportDescriptions(), QStringList {QStringLiteral("Error clear goods data")});
        // With the faults removed, the same session id erases successfully, which shows the failed
        // erase did not close the session.
        mEmulator->clearFaults();
        QVERIFY(component().clearGoodsInScale(id));
        QVERIFY(component().closeScale(id));
    }

    void rebootSendsNothing()
    {
        const QString id = openSession();
        // The request count is taken after the open, so only requests the reboot itself sends
        // would show up.
        const int before = mEmulator->requestCount();
        QVERIFY(!component().rebootScale(id));
        QCOMPARE(reports().size(), 1);
        // The reboot is refused with error code 9 and the scale is never contacted.
        QCOMPARE(reports().at(0).scode, 9L);
        QCOMPARE(mEmulator->requestCount(), before);
    }

    // --- UploadGoods ----------------------------------------------------------------

    void uploadReachesTheScale()
    {
        // Both label files are set here, so a template upload is part of this run.
        driverSettings.defaultLabelFormat = mFiles.filePath(QStringLiteral("label.fmt"));
        driverSettings.defaultLabelMap = mFiles.filePath(QStringLiteral("label.map"));
        const QString id = openSession();
        const qint64 offset = logSize();
        // The "first" part of the goods is accepted without being sent, which the following check
        // on the request count shows.
        QVERIFY(component().uploadGoodsToScale(id, goodsTable(1, 200), QStringLiteral("first")));
        // Only the open's single request has been recorded so far, so the 200 goods are held until
        // the "last" call.
        QCOMPARE(mEmulator->requestCount(), 1);
        // The last part sends all 250 goods of the run together.
        QVERIFY(component().uploadGoodsToScale(id, goodsTable(201, 50), QStringLiteral("last")));
        QVERIFY2(reports().isEmpty(), qPrintable(reportDescriptions().join(QLatin1Char('\n'))));

        const QMap<int, MLSM3PluRecord> plus = mEmulator->plus();
        QCOMPARE(plus.size(), 250);
        const QMap<int, MLSM3NoteRecord> names = mEmulator->notes(4);
        const QMap<int, MLSM3NoteRecord> ingredients = mEmulator->notes(1);
        QCOMPARE(names.size(), 250);
        // The multiples of 3 between 1 and 250 number 83.
        QCOMPARE(ingredients.size(), 83);
        for (int plu = 1; plu <= 250; ++plu) {
            const QString name = QStringLiteral("Товар №%1").arg(plu);
            QCOMPARE(plus.value(plu).name, name);
            QCOMPARE(plus.value(plu).code, qint64(1000 + plu));
            // For example, PLU 12 has Price "12,50", which arrives as 1250 hundredths.
            QCOMPARE(plus.value(plu).priceHundredths, qint64(plu * 100 + 50));
            // Comes from the defaultLabel of 3 set in init.
            QCOMPARE(plus.value(plu).labelNumber, 3);
            // The scale shows the notes in its own code page.
            QCOMPARE(names.value(plu).lines.size(), 1);
            QCOMPARE(windows1251(names.value(plu).lines.at(0)), name);
            if (plu % 3 == 0)
                QCOMPARE(windows1251(ingredients.value(plu).lines.value(0)), QStringLiteral("Состав: молоко %1").arg(plu));
            else
                QVERIFY(!ingredients.contains(plu));
        }
        // Template 3 has to hold the exact 600 bytes of label.fmt, and the next line checks the
        // 100 bytes of label.map the same way.
        QCOMPARE(mEmulator->labelFormats().value(3), QByteArray(600, 'F'));
        QCOMPARE(mEmulator->labelMaps().value(3), QByteArray(100, 'M'));

        const QString log = logSince(offset);
        // The ingredient log line gives the PLU, a semicolon and the text.
        QVERIFY(log.contains(QStringLiteral("Add to PLU #3 ingridient: 3;Состав: молоко 3")));
        QVERIFY(log.contains(QStringLiteral("Upload 250 goods info success.")));
        QVERIFY(log.contains(QStringLiteral("Upload 250 PLU names success.")));
        QVERIFY(log.contains(QStringLiteral("Upload 83 ingridients success.")));
        QVERIFY(log.contains(QStringLiteral("Upload label template <3> success.")));

        // A second run sends its own goods only, not those of the first run again.
        const int writes = mEmulator->pluWrites().size();
        // This run carries PLUs 1 to 100, all of which the first run had already sent.
        QVERIFY(component().uploadGoodsToScale(id, goodsTable(1, 100), QStringLiteral("last")));
        // Exactly 100 new PLU writes show that the first run's 250 goods were not sent again.
        QCOMPARE(mEmulator->pluWrites().size(), writes + 100);
        // The scale keeps only this run's 100 records, so what the first run left on it is gone.
        QCOMPARE(mEmulator->plus().size(), 100);
        QVERIFY(component().closeScale(id));
    }

    // A line break inside a name or a description stays inside its note line: the scale
    // shows "//" there, as in a PLU name, and every line ends where the count says.
    void lineBreaksStayInTheirNoteLine()
    {
        const QString id = openSession();
        // &#10; is a line feed and &#13; a carriage return; the description holds a CR LF pair, a
        // lone CR and a trailing LF.
        const QString xml = QStringLiteral("<Table><Record PLU=\"5\" Code=\"55\" Name=\"Молоко&#10;свежее\" Price=\"1\""
                                           " Description=\"Состав:&#13;&#10;молоко,&#13;сливки&#10;\"/></Table>");
        QVERIFY(component().uploadGoodsToScale(id, xml, QStringLiteral("last")));
        QVERIFY2(reports().isEmpty(), qPrintable(reportDescriptions().join(QLatin1Char('\n'))));

        const MLSM3NoteRecord name = mEmulator->notes(4).value(5);
        // An empty violation means the emulator found the note's line count and its line ends in
        // agreement.
        QCOMPARE(name.violation, QString());
        QCOMPARE(name.lines.size(), 1);
        QCOMPARE(windows1251(name.lines.at(0)), QStringLiteral("Молоко//свежее"));
        const MLSM3NoteRecord ingredients = mEmulator->notes(1).value(5);
        QCOMPARE(ingredients.violation, QString());
        QCOMPARE(ingredients.lines.size(), 1);
        // Each break becomes one "//": the CR LF pair gives one, the lone CR one and the trailing
        // LF one, all inside a single line.
        QCOMPARE(windows1251(ingredients.lines.at(0)), QStringLiteral("Состав://молоко,//сливки//"));
        // The PLU record's name turns its line break into "//" in the same way as the note.
        QCOMPARE(mEmulator->plus().value(5).name, QStringLiteral("Молоко//свежее"));
    }

    // What the scale's records cannot hold goes as before, and each change is logged once
    // with its PLU; a record that fits is not mentioned.
    void valuesChangedOnTheWay_data()
    {
        QTest::addColumn<QString>("record");        // the attributes of the one record
        QTest::addColumn<int>("barCodeStruct");     // the session's default
        QTest::addColumn<QStringList>("errors");    // every ERROR line of the upload
        QTest::addColumn<int>("pluOnScale");        // the number the scale keeps it under
        QTest::addColumn<qint64>("priceHundredths");
        QTest::addColumn<qint64>("code");

        // The record that fits: a price of "12,34" arrives as 1234 hundredths and the code as 55,
        // which the following rows compare against.
        const QString fits = QStringLiteral("PLU=\"5\" Code=\"55\" Name=\"Сыр\" Price=\"12,34\"");
        // Gives the record that fits with one attribute set to another value; "several at once"
        // instead appends a Description, which the record that fits does not have.
        const auto with = [&](const QString& aAttribute, const QString& aValue) {
            return K7Test::withAttribute(fits, aAttribute, aValue);
        };
        QTest::newRow("everything fits") << fits << 7 << QStringList() << 5 << qint64(1234) << qint64(55);
        QTest::newRow("negative price")
            << with("Price", "-5") << 7
            << QStringList {"PLU #5: price does not fit the scale's PLU record and is sent as 0."} << 5 << qint64(0)
            << qint64(55);
        // 30000000 is 3,000,000,000 hundredths, and the row expects a price of 0 on the scale.
        QTest::newRow("price beyond 32 bits of hundredths")
            << with("Price", "30000000") << 7
            << QStringList {"PLU #5: price does not fit the scale's PLU record and is sent as 0."} << 5 << qint64(0)
            << qint64(55);
        // The record is stored under PLU 0 while its price and code stay the same.
        QTest::newRow("PLU of seven digits")
            << with("PLU", "1234567") << 7
            << QStringList {"PLU #1234567: number 1234567 does not fit the scale's PLU record and is sent as 0."} << 0
            << qint64(1234) << qint64(55);
        // Ten digits are refused while the number is still being read, so the log line differs
        // from the one for seven digits.
        QTest::newRow("PLU of ten digits")
            << with("PLU", "1000000000") << 7
            << QStringList {"PLU #1000000000: the number has more than nine digits and is taken as 0."} << 0
            << qint64(1234) << qint64(55);
        QTest::newRow("code of eleven digits")
            << with("Code", "12345678901") << 7
            << QStringList {"PLU #5: code 12345678901 does not fit the scale's PLU record and is sent as 0."} << 5
            << qint64(1234) << qint64(0);
        // The session default comes from driverSettings and not from the record, and the scale
        // receives 7 in its place.
        QTest::newRow("session barcode structure of three digits")
            << fits << 150 << QStringList {"PLU #5: barCodeType 150 does not fit the scale's PLU record and is sent as 7."}
            << 5 << qint64(1234) << qint64(55);
        QTest::newRow("description beyond the note")
            << with("Description", QString(1100, QLatin1Char('x'))) << 7
            << QStringList {"PLU #5: the description does not fit the scale's note and is cut."} << 5 << qint64(1234)
            << qint64(55);
        // 1018 characters fill the note without a log line, while the 1019 characters in "several
        // at once" are cut, which places the limit between the two.
        QTest::newRow("description filling the note")
            << with("Description", QString(1018, QLatin1Char('x'))) << 7 << QStringList() << 5 << qint64(1234)
            << qint64(55);
        QTest::newRow("name beyond the note")
            << with("Name", QString(1100, QLatin1Char('y'))) << 7
            << QStringList {"PLU #5: the name does not fit the scale's note and is cut."} << 5 << qint64(1234)
            << qint64(55);
        QTest::newRow("several at once")
            << with("Price", "-1") + QStringLiteral(" Description=\"%1\"").arg(QString(1019, QLatin1Char('z'))) << 150
            << QStringList {"PLU #5: barCodeType 150 does not fit the scale's PLU record and is sent as 7.",
                            "PLU #5: price does not fit the scale's PLU record and is sent as 0.",
                            "PLU #5: the description does not fit the scale's note and is cut."}
            << 5 << qint64(0) << qint64(55);
    }

    void valuesChangedOnTheWay()
    {
        QFETCH(QString, record);
        QFETCH(int, barCodeStruct);
        QFETCH(QStringList, errors);
        QFETCH(int, pluOnScale);
        QFETCH(qint64, priceHundredths);
        QFETCH(qint64, code);
        // Set before the session opens, so the session picks up this default.
        driverSettings.defaultBarCodeStruct = barCodeStruct;
        const QString id = openSession();
        const qint64 offset = logSize();
        QVERIFY(component().uploadGoodsToScale(id, QStringLiteral("<Table><Record %1/></Table>").arg(record),
                                               QStringLiteral("last")));
        QVERIFY2(reports().isEmpty(), qPrintable(reportDescriptions().join(QLatin1Char('\n'))));
        // The whole list of ERROR lines has to match, so a record that fits must log nothing at
        // all.
        QCOMPARE(errorTexts(logSince(offset)), errors);

        // The scale must hold exactly one record, under the number the row expects.
        QCOMPARE(mEmulator->plus().keys(), QList<int> {pluOnScale});
        const MLSM3PluRecord plu = mEmulator->plus().value(pluOnScale);
        QCOMPARE(plu.priceHundredths, priceHundredths);
        QCOMPARE(plu.code, code);
        // Always 7: in the row with 150 the session's value is replaced by 7.
        QCOMPARE(plu.barCodeType, 7);
        // The name note is stored under the same number the PLU record ends up with.
        QCOMPARE(mEmulator->notes(4).keys(), QList<int> {pluOnScale});
    }

    void sendingFailures_data()
    {
        QTest::addColumn<int>("subCommand");
        QTest::addColumn<int>("occurrence");
        QTest::addColumn<QStringList>("descriptions");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<int>("plus");
        QTest::addColumn<int>("names");
        QTest::addColumn<int>("ingredients");
        QTest::addColumn<bool>("label");
        // With the 5th PLU write refused on all three tries, 4 PLU records remain, while all 9
        // names, the 3 ingredients (PLUs 3, 6 and 9) and the label still go out.
        QTest::newRow("PLUs") << int(subWritePLU) << 5 << QStringList {"Error update goods info (ErrorReceiveData)"}
                              << "[ERROR] [%1] Error update goods info (ErrorReceiveData)" << 4 << 9 << 3 << true;
        // The report leaves out what the log line adds, the note's size 9 and the code 11; here
        // the first name write is kept, so 1 name remains.
        QTest::newRow("names") << int(subWriteNote4) << 2
                               << QStringList {"Error update PLU names (Note4) (ErrorReceiveData)"}
                               << "[ERROR] [%1] Error update PLU names (Note4 size 9) (11: ErrorReceiveData)" << 9 << 1
                               << 3 << true;
        // Refusing the first ingredient write leaves no ingredients, while the other steps
        // complete.
        QTest::newRow("ingredients") << int(subWriteNote1) << 1
                                     << QStringList {"Error update ingridients info (ErrorReceiveData)"}
                                     << "[ERROR] [%1] Error update ingridients info (ErrorReceiveData)" << 9 << 9 << 0 << true;
        // The refused template leaves label map 3 missing, while all goods and notes still arrive.
        QTest::newRow("label") << int(subLabelFormat) << 2
                               << QStringList {"Error upload label template (ErrorReceiveData)"}
                               << "[ERROR] [%1] Error upload label template (ErrorReceiveData)" << 9 << 9 << 3 << false;
    }

    // Each failing step is logged and reported, and the steps after it still run.
    void sendingFailures()
    {
        QFETCH(int, subCommand);
        QFETCH(int, occurrence);
        QFETCH(QStringList, descriptions);
        QFETCH(QString, logLine);
        QFETCH(int, plus);
        QFETCH(int, names);
        QFETCH(int, ingredients);
        QFETCH(bool, label);
        driverSettings.defaultLabelFormat = mFiles.filePath(QStringLiteral("label.fmt"));
        driverSettings.defaultLabelMap = mFiles.filePath(QStringLiteral("label.map"));
        const QString id = openSession();
        // Refused on every try: the driver gives up after three.
        for (int attempt = 0; attempt < 3; ++attempt)
            mEmulator->addFault({MLSM3Fault::Refuse, cmdWrite, subCommand, occurrence + attempt, 2, 0});
        const qint64 offset = logSize();
        // With one step failing, the upload call as a whole returns false.
        QVERIFY(!component().uploadGoodsToScale(id, goodsTable(1, 9), QStringLiteral("last")));
        QCOMPARE(reportDescriptions(), descriptions);
        QCOMPARE(reports().at(0).source, QStringLiteral("UploadGoods"));
        // Every failed step is reported from UploadGoods with error code 4.
        QCOMPARE(reports().at(0).scode, 4L);
        const QString log = logSince(offset);
        // logTag fills the %1 in the expected log line before the search.
        QVERIFY2(log.contains(logLine.arg(logTag)), qPrintable(log));
        QCOMPARE(mEmulator->plus().size(), plus);
        QCOMPARE(mEmulator->notes(4).size(), names);
        QCOMPARE(mEmulator->notes(1).size(), ingredients);
        QCOMPARE(mEmulator->labelMaps().contains(3), label);
        // For example, in the PLU row an occurrence of 5 needs at least 7 writes: the refused 5th
        // and its two repeats.
        QCOMPARE(requestCount(*mEmulator, cmdWrite, subCommand) >= occurrence + 2, true);
        // The goods went with the failed run; the next run starts empty.
        mEmulator->clearFaults();
        // A run with only PLU 20 ends with only PLU 20 on the scale, so the 9 goods of the failed
        // run were not sent again.
        QVERIFY(component().uploadGoodsToScale(id, goodsTable(20, 1), QStringLiteral("last")));
        QCOMPARE(mEmulator->plus().keys(), QList<int> {20});
    }

    // A template number the scale has no room for is reported with a text of its own.
    void labelNumberOutOfRange()
    {
        driverSettings.defaultLabelFormat = mFiles.filePath(QStringLiteral("label.fmt"));
        driverSettings.defaultLabelMap = mFiles.filePath(QStringLiteral("label.map"));
        // Template number 31 is one the scale has no room for.
        driverSettings.defaultLabel = 31;
        const QString id = openSession();
        QVERIFY(!component().uploadGoodsToScale(id, goodsTable(1, 2), QStringLiteral("last")));
        QCOMPARE(reportDescriptions(),
                 QStringList {QStringLiteral("Error upload label template (Label number is not existed.)")});
        // The goods are still sent even though the template fails.
        QCOMPARE(mEmulator->plus().size(), 2);
        QVERIFY(mEmulator->labelFormats().isEmpty());
    }

    void lastCallWithoutGoods()
    {
        const QString id = openSession();
        const qint64 offset = logSize();
        // An empty last call fails, with reports for both the PLUs and the names.
        QVERIFY(!component().uploadGoodsToScale(id, goodsTable(1, 0), QStringLiteral("last")));
        QCOMPARE(reportDescriptions(),
                 (QStringList {QStringLiteral("Error update goods info (NoPLUForTransfer)"),
                               QStringLiteral("Error update PLU names (Note4) (NoNoteForTransfer)")}));
        const QString log = logSince(offset);
        // The log shows a size of 0 and the code 44, which the report leaves out.
        QVERIFY2(log.contains(QStringLiteral("Error update PLU names (Note4 size 0) (44: NoNoteForTransfer)")),
                 qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("Upload 0 ingridients success.")));
        // The erase of the PLU records went out before the empty list was noticed.
        QCOMPARE(requestCount(*mEmulator, cmdWrite, 0x30), 1);
        // Without goods no ingredient write goes out, yet the log still reports 0 ingredients
        // uploaded.
        QCOMPARE(requestCount(*mEmulator, cmdWrite, subWriteNote1), 0);
    }
};

// The tests run without a GUI, under a QCoreApplication.
QTEST_GUILESS_MAIN(TestLSM3Sessions)
#include "tst_lsm3sessions.moc"
