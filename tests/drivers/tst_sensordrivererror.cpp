// The smart-scale driver's error texts.

#include "sensordrivererror.h"

#include <QtTest>

class TestSensorDriverError : public QObject
{
    Q_OBJECT
private slots:
    // Each row pairs a code with the exact text expected for it. Codes 0 to 45 each have their own
    // text. Both 46, just past the end, and -1 fall back to "Undefined Error", so codes outside
    // that range on either side get the fallback text.
    void texts_data()
    {
        // Row names repeat the code, so a failure report names the code that failed.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "No error";
        QTest::newRow("1") << 1 << "No connect";
        QTest::newRow("2") << 2 << "No answer from scale";
        QTest::newRow("3") << 3 << "No Function";
        QTest::newRow("4") << 4 << "Invalid IP Address";
        QTest::newRow("5") << 5 << "NoExistsFile";
        QTest::newRow("6") << 6 << "ErrorFileSize";
        QTest::newRow("7") << 7 << "ErrorOpenFile";
        QTest::newRow("8") << 8 << "ErrorReadFile";
        QTest::newRow("9") << 9 << "ErrorWriteFile";
        QTest::newRow("10") << 10 << "ErrorSendData";
        QTest::newRow("11") << 11 << "ErrorReceiveData";
        QTest::newRow("12") << 12 << "ErrorInReceivedData";
        QTest::newRow("13") << 13 << "ErrorSerialNumber";
        QTest::newRow("14") << 14 << "ErrorGetShieldCode";
        QTest::newRow("15") << 15 << "OperationTerminated";
        QTest::newRow("16") << 16 << "InTransfer";
        QTest::newRow("17") << 17 << "No PLU for transfer";
        QTest::newRow("18") << 18 << "MaxPLU";
        QTest::newRow("19") << 19 << "MaxMessage";
        QTest::newRow("20") << 20 << "MaxLenMessage";
        QTest::newRow("21") << 21 << "NoMessageForTransfer";
        QTest::newRow("22") << 22 << "ErrorOneMessageLen";
        QTest::newRow("23") << 23 << "ErrorUpdateFirmware";
        QTest::newRow("24") << 24 << "ErrorUpdateFirmwareCRC";
        QTest::newRow("25") << 25 << "ManyScaleIP";
        QTest::newRow("26") << 26 << "ErrorSetChannelType";
        QTest::newRow("27") << 27 << "ErrorCOMOpen";
        QTest::newRow("28") << 28 << "ErrorCOMWrite";
        QTest::newRow("29") << 29 << "ErrorCOMFile";
        QTest::newRow("30") << 30 << "ScaleIntError_Data";
        QTest::newRow("31") << 31 << "NAND flash write error";
        QTest::newRow("32") << 32 << "NAND flash overflow";
        QTest::newRow("33") << 33 << "NAND write protect";
        QTest::newRow("34") << 34 << "Bad hardware";
        QTest::newRow("35") << 35 << "Print error: printer busy";
        QTest::newRow("36") << 36 << "Print error: remove label";
        QTest::newRow("37") << 37 << "Print error: close print cover";
        QTest::newRow("38") << 38 << "Print error: over weight";
        QTest::newRow("39") << 39 << "Print error: no price in selected plu";
        QTest::newRow("40") << 40 << "Print error: tare error";
        QTest::newRow("41") << 41 << "Print error: weight error";
        QTest::newRow("42") << 42 << "Print error: no plu in scale";
        QTest::newRow("43") << 43 << "Print error: change weigth";
        QTest::newRow("44") << 44 << "Unimplemented function";
        QTest::newRow("45") << 45 << "Bad password";
        QTest::newRow("46") << 46 << "Undefined Error";
        QTest::newRow("-1") << -1 << "Undefined Error";
    }

    // The constructor must keep the code unchanged, even -1 and 46 for which there is no text of
    // its own, while errorText maps it to the expected string.
    void texts()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        const MSensorDriverError error(code);
        QCOMPARE(error.code(), code);
        // The texts are compared exactly, including case, spacing and spelling.
        QCOMPARE(error.errorText(), text);
    }

    // The default constructor must give code 0, which the data rows map to "No error".
    void defaultIsNoError()
    {
        QCOMPARE(MSensorDriverError().code(), 0);
    }
};

// Creates a QCoreApplication without a GUI and runs every private slot, with each _data slot
// feeding the test of the same name.
QTEST_GUILESS_MAIN(TestSensorDriverError)
#include "tst_sensordrivererror.moc"
