// The smart-scale driver's error texts.

#include "sensordrivererror.h"

#include <QtTest>

class TestSensorDriverError : public QObject
{
    Q_OBJECT
private slots:
    void texts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "No error";
        QTest::newRow("1") << 1 << "No connect";
        QTest::newRow("2") << 2 << "No answer from scale";
        QTest::newRow("7") << 7 << "ErrorOpenFile";
        QTest::newRow("10") << 10 << "ErrorSendData";
        QTest::newRow("12") << 12 << "ErrorInReceivedData";
        QTest::newRow("17") << 17 << "No PLU for transfer";
        QTest::newRow("30") << 30 << "ScaleIntError_Data";
        QTest::newRow("43 misspelt") << 43 << "Print error: change weigth";
        QTest::newRow("44") << 44 << "Unimplemented function";
        QTest::newRow("45") << 45 << "Bad password";
        QTest::newRow("46") << 46 << "Undefined Error";
        QTest::newRow("-1") << -1 << "Undefined Error";
    }

    void texts()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        const MSensorDriverError error(code);
        QCOMPARE(error.code(), code);
        QCOMPARE(error.errorText(), text);
    }

    void defaultIsNoError()
    {
        QCOMPARE(MSensorDriverError().code(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSensorDriverError)
#include "tst_sensordrivererror.moc"
