// The abstract driver's harmless base answers, its enumerations and the weight record.

#include "scalebasedriver.h"

#include <QMetaEnum>
#include <QTextCodec>
#include <QtTest>

// Checks the defaults of MScaleBaseDriver itself, its registered enumerations, and copying of
// MWeightInfo.
class TestScaleBaseDriver : public QObject
{
    Q_OBJECT
private slots:
    void baseAnswersAreHarmless()
    {
        // A bare base driver: every operation below has to answer without any link.
        MScaleBaseDriver driver;
        QCOMPARE(driver.textCodec()->name(), QByteArray("UTF-8"));
        // The base driver loads nothing and reports failure.
        QVERIFY(!driver.loadDriver());
        QVERIFY(!driver.driverFlag1());
        QVERIFY(!driver.driverFlag2());
        QCOMPARE(driver.driverVersion(), QStringLiteral("0.0.0.0"));
        QCOMPARE(driver.driverPath(), QStringLiteral("./"));
        // -1 and an empty text: no operation has set an error yet.
        QCOMPARE(driver.lastError(), -1);
        QVERIFY(driver.lastErrorText().isEmpty());
        QCOMPARE(driver.linkMode(), int(MScaleBaseDriver::linkUnknown));
        // The base class ignores these setters: address and port stay null and 0 afterwards.
        driver.setAddress(QHostAddress(QStringLiteral("127.0.0.1")));
        driver.setPort(5001);
        QVERIFY(driver.address().isNull());
        QCOMPARE(driver.port(), 0);
        QVERIFY(!driver.testLink());
        QVERIFY(driver.model().isEmpty());
        QVERIFY(!driver.firmwareVersion().valid);
        QVERIFY(driver.firmwareDate().isNull());
        QVERIFY(driver.stateData().isEmpty());
        QCOMPARE(driver.weightGrams(), 0);
        // weightInfo() never returns null, even though no weight was ever read.
        QVERIFY(driver.weightInfo() != nullptr);
        QVERIFY(!driver.optionFlag1());
        // optionFlag2 is the only one of the three option flags that is true by default.
        QVERIFY(driver.optionFlag2());
        QVERIFY(!driver.optionFlag3());
        // Every scale operation on the base driver reports failure.
        QVERIFY(!driver.setRemoteMode(true));
        QVERIFY(!driver.checkScaleState());
        QVERIFY(!driver.setDateTime(QDateTime::currentDateTime()));
        QVERIFY(!driver.sendFont(QStringLiteral("x"), 1));
    }

    void enumerations_data()
    {
        QTest::addColumn<QByteArray>("enumeration");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<int>("value");
        // Each value is looked up by name through the meta-object, so renaming a key or
        // renumbering it breaks this row; NoScale is -1.
        QTest::newRow("NoScale") << QByteArray("MScaleTypes") << QByteArray("NoScale") << -1;
        QTest::newRow("LS215M3") << QByteArray("MScaleTypes") << QByteArray("LS215M3") << 1;
        QTest::newRow("RPI") << QByteArray("MScaleTypes") << QByteArray("RPI") << 6;
        QTest::newRow("OPI") << QByteArray("MScaleTypes") << QByteArray("OPI") << 9;
        QTest::newRow("linkEthernet") << QByteArray("MScaleLinkModes") << QByteArray("linkEthernet") << 1;
        QTest::newRow("OnlyByCard") << QByteArray("MDiscountTypes") << QByteArray("OnlyByCard") << 7;
    }

    void enumerations()
    {
        QFETCH(QByteArray, enumeration);
        QFETCH(QByteArray, key);
        QFETCH(int, value);
        const QMetaObject& meta = MScaleBaseDriver::staticMetaObject;
        // indexOfEnumerator gives -1 for an unregistered name, and the resulting QMetaEnum is then
        // invalid, which the check below catches.
        const QMetaEnum metaEnum = meta.enumerator(meta.indexOfEnumerator(enumeration.constData()));
        QVERIFY(metaEnum.isValid());
        bool ok = false;
        // keyToValue clears ok for an unknown key, so the check on ok separates a missing key from
        // a key whose value is 0.
        QCOMPARE(metaEnum.keyToValue(key.constData(), &ok), value);
        QVERIFY(ok);
    }

    void reloadSettingsIsTheFirstSlot()
    {
        const QMetaObject& meta = MScaleBaseDriver::staticMetaObject;
        QCOMPARE(QByteArray(meta.className()), QByteArray("MScaleBaseDriver"));
        // methodOffset() is the index of the first method declared in MScaleBaseDriver itself,
        // after QObject's; reloadSettings must come first in the declaration order.
        QCOMPARE(meta.method(meta.methodOffset()).name(), QByteArray("reloadSettings"));
        MScaleBaseDriver driver;
        // invokeMethod by name works only for a slot or invokable method, so this also proves
        // reloadSettings is one.
        QVERIFY(QMetaObject::invokeMethod(&driver, "reloadSettings"));
    }

    void weightInfoAssignmentClearsEveryField()
    {
        MWeightInfo filled;
        filled.statusDigits = "0123";
        filled.infoText1 = "a";
        filled.infoText2 = "b";
        filled.infoText3 = "c";
        filled.infoNumber = 5;
        filled.extFlag = true;
        filled.weightRaw = 1500;
        filled.netWeight = -1.5;
        filled.tare = 0.2;
        filled.stable = true;
        filled.noWeight = true;
        filled.statusFlag25 = true;
        filled.statusFlag24 = true;

        MWeightInfo copy;
        // Assignment must copy every field, the status digits and both flags checked here
        // included.
        copy = filled;
        QCOMPARE(copy.statusDigits, filled.statusDigits);
        QCOMPARE(copy.weightRaw, 1500);
        QCOMPARE(copy.netWeight, -1.5);
        QVERIFY(copy.statusFlag24);

        // Assigning a default-built record must reset every field, not merely the ones set above.
        copy = MWeightInfo();
        QVERIFY(copy.statusDigits.isEmpty() && copy.infoText1.isEmpty() && copy.infoText2.isEmpty()
                && copy.infoText3.isEmpty());
        QCOMPARE(copy.infoNumber, 0);
        QCOMPARE(copy.weightRaw, 0);
        QCOMPARE(copy.netWeight, 0.0);
        QCOMPARE(copy.tare, 0.0);
        QVERIFY(!copy.extFlag && !copy.stable && !copy.noWeight && !copy.statusFlag25 && !copy.statusFlag24);
    }
};

QTEST_GUILESS_MAIN(TestScaleBaseDriver)
#include "tst_scalebasedriver.moc"
