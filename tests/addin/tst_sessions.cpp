// The component's scale sessions, device test and multi-call goods uploads, driven
// directly through a fake host against the emulated smart scale on loopback.
#include "importwork.h"
#include "k7sensor1cdrivernative.h"
#include "log.h"
#include "paths.h"
#include "sensordrivertimings.h"
#include "settings.h"
#include "smartscaleemulator.h"
#include "tests/support/componentfixture.h"
#include "tests/support/componentlog.h"
#include "tests/support/loopback.h"
#include "tests/support/smartscaletesting.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

using namespace K7SmartTesting;
using K7Test::tcpPortNobodyListensOn;

// A goods table of aCount records numbered from aFirst.
QString goodsTable(int aFirst, int aCount)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Table>");
    // Each record gets Code 1000+PLU, a name holding the PLU and a price with a comma decimal. For
    // example, (3, 2) gives PLUs 3 and 4, codes 1003 and 1004, and prices "3,50" and "4,50"; a
    // count of 0 gives an empty Table.
    for (int plu = aFirst; plu < aFirst + aCount; ++plu)
        xml += QStringLiteral("<Record PLU=\"%1\" Code=\"%2\" Name=\"Товар %1\" Price=\"%1,50\"/>").arg(plu).arg(1000 + plu);
    return xml + QStringLiteral("</Table>");
}

// Collects the goods-no field of each item, in the order the emulator holds them, so the result
// can be compared with numbersFrom.
QList<int> goodsNumbers(const QList<QVariantMap>& aGoods)
{
    QList<int> numbers;
    for (const QVariantMap& item : aGoods)
        numbers.append(item.value(QStringLiteral("goods-no")).toInt());
    return numbers;
}

// Gives aFirst through aFirst+aCount-1. For example, (10, 3) gives 10, 11, 12, and a count of 0
// gives an empty list.
QList<int> numbersFrom(int aFirst, int aCount)
{
    QList<int> numbers;
    for (int plu = aFirst; plu < aFirst + aCount; ++plu)
        numbers.append(plu);
    return numbers;
}

// One uploadGoodsToScale call in a multi-call upload: the state text passed to it and the run of
// PLUs its table holds.
struct Step
{
    QString state;
    int first;
    int count;
};

} // namespace

// Registered so that QList<Step> can serve as a QTest data column.
Q_DECLARE_METATYPE(QList<Step>)

class TestSessions : public QObject
{
    Q_OBJECT
private:
    // Created once in initTestCase from fastTimings() and kept for every test function that
    // follows.
    std::unique_ptr<MSensorDriverTimingsOverride> mTimings;
    // A separate emulator for each test function, started in init and dropped in cleanup.
    std::unique_ptr<MSmartScaleEmulator> mEmulator;
    // The fake host: it owns the component, opens sessions on it and collects the reports it
    // raises.
    K7Test::MComponentFixture mHost;

    K7Sensor1CDriverNative& component() { return mHost.component(); }
    QList<FakeConnection::Report>& reports() { return mHost.reports(); }
    QString openSession() { return mHost.openSession(); }

    // The number of EndUpdate commands the emulator has seen, used as the count of goods sends
    // that reached the scale.
    int updateCount() const { return mEmulator->commands().count(QStringLiteral("EndUpdate")); }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(applicationName());
        QCoreApplication::setApplicationVersion(applicationVersion());
        mTimings = std::make_unique<MSensorDriverTimingsOverride>(fastTimings());
    }

    void init()
    {
        // Each test function starts its own emulator, and init fails if none could be started.
        mEmulator = startEmulator();
        QVERIFY(mEmulator);

        // Settings are reset on every init because rows change them. Model 0 is the one these
        // tests open against; models 3 and -1 are refused with "Bad scale type."
        driverSettings.scaleModel = 0;
        driverSettings.scaleIP = QStringLiteral("127.0.0.1");
        driverSettings.scalePort = mEmulator->port();
        driverSettings.enableSendImagesToScale = false;
        driverSettings.enableLinkGoodsAndGroupsFile = false;
        driverSettings.defaultLabelFormat.clear();
        driverSettings.defaultLabelMap.clear();
        driverSettings.defaultDep = 21;
        driverSettings.defaultBarCodeStruct = 7;
        driverSettings.defaultLabel = 1;
        driverSettings.rebootPassword.clear();
        // The host starts only after the settings above are in place.
        mHost.start();
    }

    void cleanup()
    {
        // After the host stops, no live connection may remain within 5 s and the emulator must
        // record no protocol violation, otherwise the test function fails.
        mHost.stop();
        QVERIFY(mEmulator->waitForLiveConnections(0, 5000));
        QCOMPARE(mEmulator->violations(), QStringList());
        // Dropped here so the next init starts with a new emulator.
        mEmulator.reset();
    }

    // --- Open ----------------------------------------------------------------------

    void openRefused_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<int>("scode");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("logLine");
        // An unknown model gives scode 7 and a failed link test gives scode 1. The reported
        // description ends with a period, while the logged line ends with an exclamation mark.
        QTest::newRow("model 3") << 3 << "127.0.0.1" << true << 7 << "Bad scale type." << "Bad scale type!";
        QTest::newRow("model -1") << -1 << "127.0.0.1" << true << 7 << "Bad scale type." << "Bad scale type!";
        QTest::newRow("nobody listens") << 0 << "127.0.0.1" << false << 1 << "Error test link" << "Error test link!";
        QTest::newRow("empty address") << 0 << "" << true << 1 << "Error test link" << "Error test link!";
    }

    void openRefused()
    {
        QFETCH(int, model);
        QFETCH(QString, ip);
        QFETCH(bool, listening);
        QFETCH(int, scode);
        QFETCH(QString, description);
        QFETCH(QString, logLine);
        driverSettings.scaleModel = model;
        driverSettings.scaleIP = ip;
        if (!listening)
            driverSettings.scalePort = tcpPortNobodyListensOn();
        // The log offset is taken before the call, so only lines written from this point on are
        // searched.
        const qint64 offset = logSize();

        // A non-empty id going in shows that openScale overwrites it even when it fails.
        QString id = QStringLiteral("stale");
        QVERIFY(!component().openScale(id));
        // A fresh id all the same, filed nowhere.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$"))
                     .match(id).hasMatch(), qPrintable(id));
        // Exactly one report is expected: code 1003 from source OpenScale, carrying the row's
        // description and scode.
        QCOMPARE(reports().size(), 1);
        QCOMPARE(reports().at(0).code, 1003);
        QCOMPARE(reports().at(0).source, QStringLiteral("OpenScale"));
        QCOMPARE(reports().at(0).description, description);
        QCOMPARE(reports().at(0).scode, long(scode));
        const QString log = logSince(offset);
        QVERIFY2(log.contains(QStringLiteral("[ERROR] [%1] %2").arg(logTag, logLine)), qPrintable(log));
        // A refused Open logs no "Total scale" line, so no session was counted.
        QVERIFY(!log.contains(QLatin1String("Total scale")));
        // The fresh id was never filed, so closing it fails.
        QVERIFY(!component().closeScale(id));
        // Checked only for a bad model, which is refused before any connection to the scale; with
        // model 0 the link test itself may connect.
        if (model != 0)
            QCOMPARE(mEmulator->connectionCount(), 0);
    }

    void openClockRefused()
    {
        // The scale refuses SetDateTime during Open, so Open fails, reporting scode 1 and "Error
        // set date/time".
        mEmulator->addFault({MSmartFault::Refuse, QStringLiteral("SetDateTime"), 1, 3, QString(), 0});
        QString id;
        QVERIFY(!component().openScale(id));
        QCOMPARE(reports().size(), 1);
        QCOMPARE(reports().at(0).description, QStringLiteral("Error set date/time"));
        QCOMPARE(reports().at(0).scode, 1L);
        // The failed Open left no session behind that close could find.
        QVERIFY(!component().closeScale(id));
    }

    void twoOpensAndTheirIds()
    {
        const qint64 offset = logSize();
        const QString first = openSession();
        const QString second = openSession();
        QVERIFY(!first.isEmpty());
        QVERIFY(!second.isEmpty());
        // Each Open yields its own id, and the log counts sessions 1 then 2 in that order.
        QVERIFY(first != second);
        const QString log = logSince(offset);
        const int one = log.indexOf(QLatin1String("Total scale 1."));
        QVERIFY(one >= 0);
        QVERIFY(log.indexOf(QLatin1String("Total scale 2."), one) > one);
        QVERIFY(log.contains(QLatin1String("Set date/time success.")));
        // Each Open sets the scale's clock once, so two Opens give two SetDateTime commands.
        QCOMPARE(mEmulator->commands().count(QStringLiteral("SetDateTime")), 2);
        QVERIFY(reports().isEmpty());
        // Open leaves no connection behind: the clock's own connection is closed too.
        QVERIFY(mEmulator->waitForLiveConnections(0, 5000));
    }

    // --- Close and the lookups -----------------------------------------------------

    void closeOnlyFiledIds_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::newRow("second close") << "same";
        QTest::newRow("upper case") << "upper";
        QTest::newRow("never returned") << "other";
        QTest::newRow("empty") << "empty";
    }

    void closeOnlyFiledIds()
    {
        QFETCH(QString, variant);
        const QString id = openSession();
        QVERIFY(!id.isEmpty());
        // Builds the id to try: the same id after it has been closed, its upper-case form (which
        // differs, since issued ids use lower-case hex), an all-zero id that was never returned,
        // or an empty one.
        QString other = id;
        if (variant == QLatin1String("upper"))
            other = id.toUpper();
        else if (variant == QLatin1String("other"))
            other = QStringLiteral("{00000000-0000-0000-0000-000000000000}");
        else if (variant == QLatin1String("empty"))
            other.clear();
        if (variant == QLatin1String("same"))
            QVERIFY(component().closeScale(id));

        const qint64 offset = logSize();
        // Every lookup by an id that is not filed fails quietly: it writes a log line but raises
        // no report to the host.
        QVERIFY(!component().closeScale(other));
        QVERIFY(logSince(offset).contains(QStringLiteral("Error find scale [%1] in list!").arg(other)));
        QVERIFY(!component().clearGoodsInScale(other));
        QVERIFY(!component().uploadGoodsToScale(other, goodsTable(1, 1), QStringLiteral("last")));
        QVERIFY(!component().uploadProductImagesToScale(other, QStringLiteral("<Table/>"), QStringLiteral("last")));
        QVERIFY(reports().isEmpty());
        // The real session is closed here, unless the "same" row has already closed it.
        if (variant != QLatin1String("same"))
            QVERIFY(component().closeScale(id));
    }

    void doneDeletesEverySession()
    {
        const QString first = openSession();
        const QString second = openSession();
        QVERIFY(component().uploadGoodsToScale(first, goodsTable(1, 3), QStringLiteral("first")));
        // Done removes both sessions, including one holding gathered goods, and afterwards no
        // connection to the emulator remains.
        component().Done();
        QVERIFY(!component().closeScale(first));
        QVERIFY(!component().closeScale(second));
        QVERIFY(mEmulator->waitForLiveConnections(0, 5000));
    }

    // --- ClearGoods and RebootScale -------------------------------------------------

    void failedClearKeepsTheSession()
    {
        const QString id = openSession();
        QVERIFY(component().uploadGoodsToScale(id, goodsTable(1, 2), QStringLiteral("first")));
        // The scale refuses the next ClearGoodsAndGroups; the retry below succeeds, so the fault
        // does not outlast that one clear.
        mEmulator->addFault({MSmartFault::Refuse, QStringLiteral("ClearGoodsAndGroups"), 1, 3, QString(), 0});
        QVERIFY(!component().clearGoodsInScale(id));
        QCOMPARE(reports().size(), 1);
        QCOMPARE(reports().at(0).source, QStringLiteral("ClearGoods"));
        QCOMPARE(reports().at(0).description, QStringLiteral("Error clear goods data"));
        QCOMPARE(reports().at(0).scode, 5L);
        QVERIFY(component().clearGoodsInScale(id));
        // The goods gathered before the failed clear are still in the session.
        QVERIFY(component().uploadGoodsToScale(id, goodsTable(3, 1), QStringLiteral("last")));
        // Goods 1 and 2 from the first call plus 3 from the last: neither clear, failed or
        // successful, emptied what the session had gathered.
        QCOMPARE(goodsNumbers(mEmulator->goods()), numbersFrom(1, 3));
    }

    void reboot_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("scalePassword");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("accepted");
        // Only a password of exactly three digits with no blanks around it is sent. Any other
        // configured value, or none at all, fails before the scale sees RebootScale.
        QTest::newRow("none configured") << "" << "739" << false << false;
        QTest::newRow("two digits") << "73" << "73" << false << false;
        QTest::newRow("four digits") << "7391" << "7391" << false << false;
        QTest::newRow("not digits") << "7a9" << "7a9" << false << false;
        QTest::newRow("blank around") << " 739" << "739" << false << false;
        QTest::newRow("wrong password") << "739" << "123" << true << false;
        QTest::newRow("right password") << "739" << "739" << true << true;
    }

    void reboot()
    {
        QFETCH(QString, password);
        QFETCH(QString, scalePassword);
        QFETCH(bool, sent);
        QFETCH(bool, accepted);
        // The emulator's own password decides whether a reboot that is sent gets accepted.
        mEmulator->setPassword(scalePassword);
        driverSettings.rebootPassword = password;
        const QString id = openSession();
        const qint64 offset = logSize();
        QCOMPARE(component().rebootScale(id), accepted);
        QCOMPARE(mEmulator->commands().contains(QStringLiteral("RebootScale")), sent);
        // Every refusal, whether local or by the scale, gives the same report with scode 9.
        if (!accepted) {
            QCOMPARE(reports().size(), 1);
            QCOMPARE(reports().at(0).source, QStringLiteral("RebootScale"));
            QCOMPARE(reports().at(0).description, QStringLiteral("Error reboot scale"));
            QCOMPARE(reports().at(0).scode, 9L);
        }
        // When a password is configured, it must not appear anywhere in the log as a number
        // standing on its own.
        if (!password.trimmed().isEmpty()) {
            // Time stamps and session ids hold digits of their own.
            QString log = logSince(offset);
            // Strips the time stamp at the start of each line.
            log.remove(QRegularExpression(QStringLiteral("^[0-9: .-]+:"), QRegularExpression::MultilineOption));
            log.remove(QRegularExpression(QStringLiteral("\\{[0-9a-f-]{36}\\}")));
            // Matches the trimmed password only where no digit touches it. For example, 739
            // matches in "pwd 739." but not in "17390".
            const QRegularExpression alone(QStringLiteral("(?<![0-9])%1(?![0-9])")
                                               .arg(QRegularExpression::escape(password.trimmed())));
            QVERIFY2(!alone.match(log).hasMatch(), "the reboot password reached the log");
        }
    }

    void rebootWithoutSession()
    {
        driverSettings.rebootPassword = QStringLiteral("739");
        // A session is open (38 characters: 32 hex digits, 4 dashes and 2 braces), so the failure
        // below comes only from passing no id.
        QVERIFY(openSession().size() == 38);
        const qint64 offset = logSize();
        // The action passes no session id, so it never reaches a scale.
        QVERIFY(!component().rebootScale(QString()));
        QVERIFY(logSince(offset).contains(QLatin1String("Error find scale in list.")));
        QVERIFY(reports().isEmpty());
        QVERIFY(!mEmulator->commands().contains(QStringLiteral("RebootScale")));
    }

    // --- DeviceTest ----------------------------------------------------------------

    void deviceTest_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QVariantMap>("stateChanges");
        QTest::addColumn<bool>("passed");
        QTest::addColumn<QString>("description");
        // An empty map leaves the emulator in its default state.
        const QVariantMap same;
        // Expected texts: version 2.17 is shown as 2.017, a build number appears in parentheses
        // only when the state has one, and a missing model leaves "Model .".
        QTest::newRow("scale model, no build") << 0 << "127.0.0.1" << true << same << true
                                               << "Scale info: Model LS515-12-34 rev 2.1. Version 2.017. SN: SN-000154.";
        QTest::newRow("with build") << 0 << "127.0.0.1" << true
                                    << QVariantMap{{QStringLiteral("version-build"), 731}} << true
                                    << "Scale info: Model LS515-12-34 rev 2.1. Version 2.017 (731). SN: SN-000154.";
        QTest::newRow("no scale model") << 0 << "127.0.0.1" << true
                                        << QVariantMap{{QStringLiteral("scale-model"), QVariant()}} << true
                                        << "Scale info: Model . Version 2.017. SN: SN-000154.";
        // Failed rows replace the text with the reason: an invalid IP, no connection, or an
        // unknown model.
        QTest::newRow("empty address") << 0 << "" << true << same << false << "Invalid IP Address";
        QTest::newRow("nobody listens") << 0 << "127.0.0.1" << false << same << false << "No connect";
        // Still loopback; the address's text ends in a zone that looks like a placeholder.
        QTest::newRow("zone \"%1\", nobody listens")
            << 0 << "::ffff:127.0.0.1%1" << false << same << false << "No connect";
        QTest::newRow("model 3") << 3 << "127.0.0.1" << true << same << false << "Bad scale type.";
    }

    void deviceTest()
    {
        QFETCH(int, model);
        QFETCH(QString, ip);
        QFETCH(bool, listening);
        QFETCH(QVariantMap, stateChanges);
        QFETCH(bool, passed);
        QFETCH(QString, description);
        if (!stateChanges.isEmpty()) {
            // The keys the description reads, changed or dropped as the row says.
            QVariantMap changed {{QStringLiteral("version"), QStringLiteral("2.17")},
                                 {QStringLiteral("scale-serial-number"), QStringLiteral("SN-000154")},
                                 {QStringLiteral("scale-model"), QStringLiteral("LS515-12-34 rev 2.1")}};
            // A valid value sets the key and an invalid QVariant removes it, so the "no scale
            // model" row leaves the model out entirely.
            for (auto it = stateChanges.cbegin(); it != stateChanges.cend(); ++it) {
                if (it.value().isValid())
                    changed.insert(it.key(), it.value());
                else
                    changed.remove(it.key());
            }
            mEmulator->setState(changed);
        }
        driverSettings.scaleModel = model;
        driverSettings.scaleIP = ip;
        if (!listening)
            driverSettings.scalePort = tcpPortNobodyListensOn();
        const qint64 offset = logSize();
        // The row's settings may make Open fail, in which case id is empty; the device test runs
        // either way.
        const QString id = openSession();

        // The text goes in non-empty, and every row expects it to be replaced by the result
        // description.
        QString text = QStringLiteral("Scale test success.");
        QCOMPARE(component().testScale(text), passed);
        QCOMPARE(text, description);
        // Reports may come only from a failed Open, never from testScale itself.
        QVERIFY(reports().isEmpty() || id.isEmpty());
        const QString log = logSince(offset);
        // The two-argument arg fills both markers in one pass, so a %1 inside the address stays as
        // written in the expected line.
        if (model == 0)
            QVERIFY2(log.contains(QStringLiteral("Try connect to scale: IP: %1. Port: %2.")
                                      .arg(ip, QString::number(driverSettings.scalePort))),
                     qPrintable(log));
        // The test's driver and its connection are gone; an open session is untouched.
        QVERIFY(mEmulator->waitForLiveConnections(0, 5000));
        // Closed only when Open succeeded.
        if (!id.isEmpty())
            QVERIFY(component().closeScale(id));
    }

    // --- UploadGoods over several calls --------------------------------------------

    void multiCallUpload_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QList<int>>("sentAfter");   // updates the scale has seen after each step
        QTest::addColumn<QList<int>>("received");    // goods numbers of the last update
        // Only the exact state "last" sends; "first", "regular" and other letter cases only
        // gather. Each send empties the gathered goods, so the second send in "emptied after each
        // send" holds only 10, 11 and 12.
        QTest::newRow("lone last") << QList<Step>{{"last", 1, 3}} << QList<int>{1} << numbersFrom(1, 3);
        QTest::newRow("first regular last") << QList<Step>{{"first", 1, 200}, {"regular", 201, 200}, {"last", 401, 5}}
                                            << QList<int>{0, 0, 1} << numbersFrom(1, 405);
        QTest::newRow("state is case-sensitive") << QList<Step>{{"first", 1, 2}, {"Last", 3, 1}, {"LAST", 4, 1}, {"last", 5, 1}}
                                                 << QList<int>{0, 0, 0, 1} << numbersFrom(1, 5);
        QTest::newRow("emptied after each send") << QList<Step>{{"last", 1, 2}, {"first", 10, 2}, {"last", 12, 1}}
                                                 << QList<int>{1, 1, 2} << numbersFrom(10, 3);
        // A "last" call with an empty table still sends the goods gathered by the calls before it.
        QTest::newRow("empty table sends what was gathered") << QList<Step>{{"first", 1, 2}, {"last", 3, 0}}
                                                             << QList<int>{0, 1} << numbersFrom(1, 2);
    }

    void multiCallUpload()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QList<int>, sentAfter);
        QFETCH(QList<int>, received);
        const QString id = openSession();
        // After every call, the number of sends so far must match the row's entry for that step.
        for (int i = 0; i < steps.size(); ++i) {
            QVERIFY(component().uploadGoodsToScale(id, goodsTable(steps[i].first, steps[i].count), steps[i].state));
            QCOMPARE(updateCount(), sentAfter.at(i));
        }
        const QList<QVariantMap> goods = mEmulator->goods();
        QCOMPARE(goodsNumbers(goods), received);
        QVERIFY(reports().isEmpty());
    }

    // With the link file on, each call links only the goods it brings and the file is read
    // once per upload, or again when it changes; the scale gets what linking all the goods
    // at each call gave.
    void linkFileOverSeveralCalls_data()
    {
        QTest::addColumn<bool>("changedBeforeLast");
        QTest::addColumn<int>("reads");
        QTest::addColumn<QList<int>>("owners");      // of the goods received, PLUs 1, 2, 3, 3, 4, 5, 6
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<int>("groupLines");         // "Try add group" lines logged
        // In the unchanged row, the second PLU 3 gets group 1 while the first keeps group 2; PLUs
        // 4 and 6, which the file does not name, also get 1.
        QTest::newRow("file unchanged") << false << 1 << QList<int>{2, 2, 2, 1, 1, 3, 1}
                                        << QStringList{"2:Dairy:milk.png:", "3:Bread::"} << 4;
        // The new file moves the goods it names, the first PLU 3 among them; PLU 1 keeps
        // the group the old one gave it.
        QTest::newRow("file changed before the last call") << true << 2 << QList<int>{2, 4, 4, 1, 4, 4, 4}
                                                           << QStringList{"4:All::"} << 4 + 5;
    }

    void linkFileOverSeveralCalls()
    {
        QFETCH(bool, changedBeforeLast);
        QFETCH(int, reads);
        QFETCH(QList<int>, owners);
        QFETCH(QStringList, groups);
        QFETCH(int, groupLines);

        // The link file sits in a temporary folder that QTemporaryDir removes when it goes out of
        // scope.
        QTemporaryDir folder(K7Test::temporaryTemplate());
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("links.txt"));
        // Two links: PLUs 1 to 3 to group 2 "Dairy" with picture milk.png, and PLU 5 to group 3
        // "Bread", as the expected groups show.
        QVERIFY(K7Test::writeFile(path, "1-3;2;Dairy;milk.png\n5;3;Bread\n"));
        driverSettings.enableLinkGoodsAndGroupsFile = true;
        driverSettings.linkGoodsAndGroupsFile = path;

        const QString id = openSession();
        const qint64 offset = logSize();
        // The difference in generation after the three calls is taken as the number of times the
        // link file was read.
        const quint64 generation = MImportWork::instance()->generation();
        QVERIFY(component().uploadGoodsToScale(id, goodsTable(1, 3), QStringLiteral("first")));
        QVERIFY(component().uploadGoodsToScale(id, goodsTable(3, 3), QStringLiteral("regular")));
        if (changedBeforeLast)
            QVERIFY(K7Test::writeFile(path, "2-6;4;All\n"));
        QVERIFY(component().uploadGoodsToScale(id, goodsTable(6, 1), QStringLiteral("last")));
        QCOMPARE(int(MImportWork::instance()->generation() - generation), reads);

        const QList<QVariantMap> goods = mEmulator->goods();
        // The scale receives all seven records in call order, including both copies of PLU 3.
        QCOMPARE(goodsNumbers(goods), (QList<int>{1, 2, 3, 3, 4, 5, 6}));
        QList<int> received;
        for (const QVariantMap& item : goods)
            received.append(item.value(QStringLiteral("goods-owner-group")).toInt());
        QCOMPARE(received, owners);
        QStringList groupsReceived;
        // Each group is written as number:name:picture:second picture, with empty fields left
        // empty.
        for (const QVariantMap& group : mEmulator->groups())
            groupsReceived << QStringLiteral("%1:%2:%3:%4").arg(group.value(QStringLiteral("group-no")).toInt())
                                  .arg(group.value(QStringLiteral("group-name")).toString(),
                                       group.value(QStringLiteral("group-picture-filename")).toString(),
                                       group.value(QStringLiteral("group-second-picture-filename")).toString());
        QCOMPARE(groupsReceived, groups);
        QCOMPARE(logSince(offset).count(QStringLiteral("Try add group: ")), groupLines);
        QVERIFY(reports().isEmpty());
    }

    void rejectedTableKeepsEarlierGoods_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("description");
        // A parse failure reports the reader's message with column and line; a root other than
        // Table gives only the bare description.
        QTest::newRow("not XML") << "<Table><Record PLU=\"1\"></Table>"
                                 << "Error XML data parse (tag mismatch. Col: 31. Line: 1)";
        QTest::newRow("not a table") << "<table/>" << "Error XML data parse";
        QTest::newRow("reference beyond U+10FFFF")
            << "<Table><Record PLU=\"1\" Code=\"1\" Name=\"Tea &#x110000;\" Price=\"1\"/></Table>"
            << "Error XML data parse (character reference out of range. Col: 43. Line: 1)";
    }

    void rejectedTableKeepsEarlierGoods()
    {
        QFETCH(QString, table);
        QFETCH(QString, description);
        const QString id = openSession();
        QVERIFY(component().uploadGoodsToScale(id, goodsTable(1, 2), QStringLiteral("first")));
        // A rejected table sends nothing and reports scode 4 from UploadGoods, yet the goods
        // gathered earlier stay, so the next "last" call sends PLUs 1 to 3.
        QVERIFY(!component().uploadGoodsToScale(id, table, QStringLiteral("last")));
        QCOMPARE(updateCount(), 0);
        QCOMPARE(reports().size(), 1);
        QCOMPARE(reports().at(0).code, 1003);
        QCOMPARE(reports().at(0).source, QStringLiteral("UploadGoods"));
        QCOMPARE(reports().at(0).description, description);
        QCOMPARE(reports().at(0).scode, 4L);
        QVERIFY(component().uploadGoodsToScale(id, goodsTable(3, 1), QStringLiteral("last")));
        QCOMPARE(goodsNumbers(mEmulator->goods()), numbersFrom(1, 3));
    }

    void failedSendEmptiesTheGoods()
    {
        const QString id = openSession();
        // The scale refuses UpdateGoods, so the send fails with ErrorInReceivedData.
        mEmulator->addFault({MSmartFault::Refuse, QStringLiteral("UpdateGoods"), 2, 3, QString(), 0});
        QVERIFY(!component().uploadGoodsToScale(id, goodsTable(1, 3), QStringLiteral("last")));
        QCOMPARE(reports().size(), 1);
        QCOMPARE(reports().at(0).description, QStringLiteral("Error update goods info (ErrorInReceivedData)"));
        QCOMPARE(reports().at(0).scode, 4L);
        // The failed send still emptied the session, so the next upload sends only PLU 7.
        QVERIFY(component().uploadGoodsToScale(id, goodsTable(7, 1), QStringLiteral("last")));
        QCOMPARE(goodsNumbers(mEmulator->goods()), numbersFrom(7, 1));
    }

    void lastCallWithoutGoods()
    {
        const QString id = openSession();
        // A "last" call with nothing gathered at all fails with "No PLU for transfer" and never
        // starts an update.
        QVERIFY(!component().uploadGoodsToScale(id, goodsTable(1, 0), QStringLiteral("last")));
        QCOMPARE(reports().size(), 1);
        QCOMPARE(reports().at(0).description, QStringLiteral("Error update goods info (No PLU for transfer)"));
        QCOMPARE(updateCount(), 0);
    }

    void uploadLogsWhatItSkips()
    {
        const QString id = openSession();
        const qint64 offset = logSize();
        // Three records: PLU 0 and the record with an empty name are skipped, and a price that is
        // not a number is logged and shown as 0.00, which leaves one good.
        const QString table = QStringLiteral(
            "<Table><Record PLU=\"0\" Code=\"1\" Name=\"A\" Price=\"1\"/>"
            "<Record PLU=\"5\" Code=\"5\" Name=\"B\" Price=\"1.2.3\"/>"
            "<Record PLU=\"6\" Code=\"6\" Name=\"\" Price=\"1\"/></Table>");
        QVERIFY(component().uploadGoodsToScale(id, table, QStringLiteral("first")));
        const QString log = logSince(offset);
        QVERIFY2(log.contains(QStringLiteral("[ERROR] [%1] Record with PLU \"0\" is skipped").arg(logTag)), qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("[ERROR] [%1] Record with PLU \"6\" is skipped").arg(logTag)));
        QVERIFY(log.contains(QStringLiteral("[ERROR] [%1] PLU #5: the price \"1.2.3\" is not a number").arg(logTag)));
        QVERIFY(log.contains(QStringLiteral("PLU #5. Name: B. Price: 0.00. Ingr: .")));
        QVERIFY(log.contains(QStringLiteral("Total goods: 1")));
        QVERIFY(reports().isEmpty());
    }

    // Each item's line, whole: a marker in a text stays as it stands, the ingredients follow
    // the empty first message line.
    void goodsItemLines_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("line");
        // Prices are shown with two decimals (45.5 gives 45.50, and 0.005 gives 0.01). A
        // description follows a ";" after the empty first message line; an empty description adds
        // nothing, and blanks in a name are kept.
        QTest::newRow("plain") << QStringLiteral("PLU=\"5\" Code=\"5\" Name=\"B\" Price=\"1\"")
                               << QStringLiteral("PLU #5. Name: B. Price: 1.00. Ingr: .");
        QTest::newRow("description") << QStringLiteral("PLU=\"12\" Code=\"3\" Name=\"Хлеб\" Price=\"45.5\" "
                                                      "Description=\"Мука; вода\"")
                                     << QStringLiteral("PLU #12. Name: Хлеб. Price: 45.50. Ingr: ;Мука; вода.");
        QTest::newRow("markers") << QStringLiteral("PLU=\"999999\" Code=\"1\" Name=\"%1 %2 %L3 100%\" Price=\"0.005\" "
                                                  "Description=\"%1%4\"")
                                 << QStringLiteral("PLU #999999. Name: %1 %2 %L3 100%. Price: 0.01. Ingr: ;%1%4.");
        QTest::newRow("empty description") << QStringLiteral("PLU=\"8\" Code=\"8\" Name=\" x \" Price=\"2\" Description=\"\"")
                                           << QStringLiteral("PLU #8. Name:  x . Price: 2.00. Ingr: .");
    }

    void goodsItemLines()
    {
        QFETCH(QString, record);
        QFETCH(QString, line);
        const QString id = openSession();
        const qint64 offset = logSize();
        QVERIFY(component().uploadGoodsToScale(id, QStringLiteral("<Table><Record %1/></Table>").arg(record),
                                               QStringLiteral("first")));
        const QString log = logSince(offset);
        // The whole line, level tag and newline included, must match, so nothing may follow it.
        QVERIFY2(log.contains(QStringLiteral(": [INFO]  [%1] %2\n").arg(logTag, line)), qPrintable(log));
    }

    // A description reaches the scale as it stands, also where a pair of UTF-16 units
    // straddles the cut between two slices of the request writer.
    void longDescriptionReachesTheScale_data()
    {
        QTest::addColumn<QString>("description");
        // One character outside the BMP, held as two UTF-16 units.
        const QString pair = QString::fromUcs4(U"\U0001F600");
        // 4095 units come first, so the pair's halves sit at units 4095 and 4096.
        QTest::newRow("pair at 4095") << QString(4095, QLatin1Char('a')) + pair;
        QTest::newRow("pair at 4095, text after") << QString(4095, QChar(0x416)) + pair + QStringLiteral("ok");
        // 8191 units and then two pairs, so the first pair's halves sit at 8191 and 8192.
        QTest::newRow("pair at 8191") << QString(8191, QLatin1Char('b')) + pair + pair;
        // 4097 pairs make 8194 units, with a pair starting at every even offset.
        QTest::newRow("pairs only") << pair.repeated(4097);
    }

    void longDescriptionReachesTheScale()
    {
        QFETCH(QString, description);
        const QString id = openSession();
        const QString table = QStringLiteral("<Table><Record PLU=\"7\" Code=\"7\" Name=\"Tea\" Price=\"1\" Description=\"%1\"/></Table>");
        QVERIFY(component().uploadGoodsToScale(id, table.arg(description), QStringLiteral("last")));
        const QList<QVariantMap> goods = mEmulator->goods();
        QCOMPARE(goods.size(), 1);
        // The description comes back in goods-message-2 unchanged.
        QCOMPARE(goods.at(0).value(QStringLiteral("goods-message-2")).toString(), description);
        QVERIFY(reports().isEmpty());
    }

    // A character beyond U+FFFF written as a reference reaches the scale as that character.
    void referencesBeyondBmpReachTheScale_data()
    {
        QTest::addColumn<QString>("name");        // as the table writes them
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("scaleName");   // as the scale holds them
        QTest::addColumn<QString>("scaleDescription");
        // Hex and decimal references are both accepted, up to U+10FFFF (decimal 1114111), the last
        // code point.
        QTest::newRow("&#x1F600; in a name") << "Tea &#x1F600;" << "" << QString::fromUcs4(U"Tea \U0001F600") << "";
        QTest::newRow("&#x10000; in a description")
            << "Tea" << "a&#x10000;b" << "Tea" << QString::fromUcs4(U"a\U00010000b");
        QTest::newRow("&#1114111; in a name") << "&#1114111;" << "" << QString::fromUcs4(U"\U0010FFFF") << "";
        QTest::newRow("&#x10FFFF; in both") << "&#x10FFFF;x" << "&#x1F600;&#x10FFFF;"
                                            << QString::fromUcs4(U"\U0010FFFFx") << QString::fromUcs4(U"\U0001F600\U0010FFFF");
    }

    void referencesBeyondBmpReachTheScale()
    {
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(QString, scaleName);
        QFETCH(QString, scaleDescription);
        const QString id = openSession();
        const QString table = QStringLiteral("<Table><Record PLU=\"7\" Code=\"7\" Name=\"%1\" Price=\"1\" Description=\"%2\"/></Table>");
        QVERIFY(component().uploadGoodsToScale(id, table.arg(name, description), QStringLiteral("last")));
        const QList<QVariantMap> goods = mEmulator->goods();
        QCOMPARE(goods.size(), 1);
        QCOMPARE(goods.at(0).value(QStringLiteral("goods-name")).toString(), scaleName);
        QCOMPARE(goods.at(0).value(QStringLiteral("goods-message-2")).toString(), scaleDescription);
        QVERIFY(reports().isEmpty());
    }

    // Entities holding references beyond U+FFFF, one used in a value and one holding a
    // record. Written straight into the entity's declaration they reach the scale as the
    // characters they name. Written there with "&#38;", they become references only when
    // the reader reads the entity's text again, apart from the table's: the table is
    // refused where that declaration ends, and nothing reaches the scale.
    void entityReferencesBeyondBmp_data()
    {
        QTest::addColumn<QString>("declared"); // the table up to the end of the declaration
        QTest::addColumn<QString>("rest");
        QTest::addColumn<QString>("scaleName"); // as the scale holds it, when accepted
        QTest::addColumn<QString>("message");   // the parse error, when refused

        const QString inValue = QStringLiteral("]><Table><Record PLU=\"7\" Code=\"7\" Name=\"Tea &e;\" Price=\"1\"/></Table>");
        const QString holdingRecord = QStringLiteral("]><Table>&r;</Table>");
        // value() declares entity e with the given text, and inValue uses &e; inside a Name.
        const auto value = [](const char* aText) { return QStringLiteral("<!DOCTYPE Table [<!ENTITY e \"%1\">").arg(QLatin1String(aText)); };
        // record() declares entity r as a whole Record with the given name, and holdingRecord puts
        // &r; in the table body.
        const auto record = [](const char* aName) {
            return QStringLiteral("<!DOCTYPE Table [<!ENTITY r \"<Record PLU='7' Code='7' Name='%1' Price='1'/>\">")
                .arg(QLatin1String(aName));
        };
        const QString inEntity = QStringLiteral("character reference beyond U+FFFF in an entity");
        const QString outOfRange = QStringLiteral("character reference out of range");

        QTest::newRow("&#x1F600; in a value") << value("&#x1F600;") << inValue << QString::fromUcs4(U"Tea \U0001F600") << "";
        QTest::newRow("&#65536; in a value") << value("&#65536;") << inValue << QString::fromUcs4(U"Tea \U00010000") << "";
        QTest::newRow("&#x10FFFF; in a record") << record("&#x10FFFF;") << holdingRecord << QString::fromUcs4(U"\U0010FFFF")
                                               << "";
        QTest::newRow("&#38;#x1F600; in a value") << value("&#38;#x1F600;") << inValue << "" << inEntity;
        QTest::newRow("&#38;#x10FFFF; in a value") << value("&#38;#x10FFFF;") << inValue << "" << inEntity;
        QTest::newRow("&#38;#65536; in a value") << value("&#38;#65536;") << inValue << "" << inEntity;
        QTest::newRow("&#38;#x10000; in a value") << value("&#38;#x10000;") << inValue << "" << inEntity;
        // Values past U+10FFFF (0x110000 and 1114112) get the out-of-range message instead of the
        // in-entity one.
        QTest::newRow("&#38;#x110000; in a value") << value("&#38;#x110000;") << inValue << "" << outOfRange;
        QTest::newRow("&#38;#x1F600; in a record") << record("&#38;#x1F600;") << holdingRecord << "" << inEntity;
        QTest::newRow("&#38;#1114112; in a record") << record("&#38;#1114112;") << holdingRecord << "" << outOfRange;
        // The entity's text ends in "&#x1F" and the table adds "600;" after it; a reference may
        // not run past the end of an entity.
        QTest::newRow("&#38;#x1F completed after the entity")
            << QStringLiteral("<!DOCTYPE Table [<!ENTITY a \"&#38;#x1F\">")
            << "]><Table><Record PLU=\"7\" Code=\"7\" Name=\"&a;600;\" Price=\"1\"/></Table>" << ""
            << "character reference cut at the end of an entity";
    }

    void entityReferencesBeyondBmp()
    {
        QFETCH(QString, declared);
        QFETCH(QString, rest);
        QFETCH(QString, scaleName);
        QFETCH(QString, message);
        const QString id = openSession();
        const bool accepted = component().uploadGoodsToScale(id, declared + rest, QStringLiteral("last"));
        // An empty message marks a row that must be accepted.
        if (message.isEmpty()) {
            QVERIFY(accepted);
            QVERIFY(reports().isEmpty());
            const QList<QVariantMap> goods = mEmulator->goods();
            QCOMPARE(goods.size(), 1);
            QCOMPARE(goods.at(0).value(QStringLiteral("goods-name")).toString(), scaleName);
            return;
        }
        QVERIFY(!accepted);
        QCOMPARE(updateCount(), 0);
        QVERIFY(mEmulator->goods().isEmpty());
        QCOMPARE(reports().size(), 1);
        QCOMPARE(reports().at(0).code, 1003);
        // The column is the length of the declared part, which is where the declaration ends, so
        // it differs from row to row with the entity text.
        QCOMPARE(reports().at(0).description, QStringLiteral("Error XML data parse (%1. Col: %2. Line: 1)")
                                                  .arg(message).arg(declared.size()));
        QCOMPARE(reports().at(0).scode, 4L);
    }

    void tableDumpIsCapped()
    {
        const QString id = openSession();
        const qint64 offset = logSize();
        // 5000 records make a very long table; every log line must stay under 70 KiB, and the dump
        // must end with a note ending "more characters)".
        QVERIFY(component().uploadGoodsToScale(id, goodsTable(1, 5000), QStringLiteral("first")));
        const QStringList lines = logSince(offset).split(QLatin1Char('\n'));
        int longest = 0;
        for (const QString& line : lines)
            longest = qMax(longest, line.size());
        QVERIFY2(longest < 70 * 1024, qPrintable(QString::number(longest)));
        QVERIFY(logSince(offset).contains(QLatin1String("more characters)")));
    }

    // The state text is 1C's: place markers in it stay as they are in the debug line.
    void stateTextWithPlaceMarkers()
    {
        const QString id = openSession();
        const qint64 offset = logSize();
        // The state is logged exactly as given, markers and all, next to the session id and the
        // number of goods held before the call.
        QVERIFY(component().uploadGoodsToScale(id, goodsTable(1, 2), QStringLiteral("%1 %3")));
        const QString expected = QStringLiteral("Find scale. Scale ID: ") + id
            + QStringLiteral(". State data: %1 %3. Goods before: 0.");
        QVERIFY2(logSince(offset).contains(expected), qPrintable(logSince(offset)));
    }

    void sessionKeepsTheSettingsOfItsOpen()
    {
        // Settings read at Open belong to that session: values changed after Open do not reach its
        // uploads.
        driverSettings.defaultDep = 35;
        driverSettings.defaultBarCodeStruct = 12;
        const QString id = openSession();
        driverSettings.defaultDep = 50;
        driverSettings.defaultBarCodeStruct = 13;
        QVERIFY(component().uploadGoodsToScale(id, goodsTable(1, 1), QStringLiteral("last")));
        // goods-dep carries the department setting and goods-barcode-type the barcode structure.
        QCOMPARE(mEmulator->goods().at(0).value(QStringLiteral("goods-dep")).toInt(), 35);
        QCOMPARE(mEmulator->goods().at(0).value(QStringLiteral("goods-barcode-type")).toInt(), 12);
        // The next Open takes the new values.
        const QString next = openSession();
        QVERIFY(component().uploadGoodsToScale(next, goodsTable(1, 1), QStringLiteral("last")));
        QCOMPARE(mEmulator->goods().at(0).value(QStringLiteral("goods-dep")).toInt(), 50);
    }

    // --- resources ---------------------------------------------------------------------

    void openTestCloseCyclesLeaveNothingBehind()
    {
        // Warm up once: the first use loads what stays loaded (codecs, resolver).
        QString warm = openSession();
        QVERIFY(component().closeScale(warm));
        QVERIFY(mEmulator->waitForLiveConnections(0, 5000));
        // Open file descriptors are counted after the warm-up; 1000 cycles of Open, device test
        // and Close must end with the same count.
        const int descriptors = openDescriptors();
        for (int cycle = 0; cycle < 1000; ++cycle) {
            const QString id = openSession();
            QVERIFY2(!id.isEmpty(), qPrintable(QStringLiteral("cycle %1").arg(cycle)));
            // The description goes in empty; only success is checked in each cycle.
            QString description;
            QVERIFY(component().testScale(description));
            QVERIFY(component().closeScale(id));
        }
        QVERIFY(mEmulator->waitForLiveConnections(0, 5000));
        // An equal count means no cycle kept a socket or file open.
        QCOMPARE(openDescriptors(), descriptors);
        QVERIFY(reports().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSessions)
#include "tst_sessions.moc"
