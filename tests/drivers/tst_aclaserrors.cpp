// The Aclas drivers' error texts: the wording of every code in both drivers' contexts,
// when the texts are translated, and lookups during unload.

#include "aclaserrors.h"

#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <unistd.h>

namespace {

// Prefixes every text of one context, so that a test sees which translator made a text.
class PrefixTranslator : public QTranslator
{
public:
    // Only the pointer to the context is kept, not a copy of its characters, so the string passed
    // in must outlive the translator; each caller here passes an array or member that lives at
    // least as long.
    PrefixTranslator(const char* aContext, const QString& aPrefix)
        : mContext(aContext), mPrefix(aPrefix) {}

    // A QTranslator with nothing loaded reports itself empty, and
    // QCoreApplication::installTranslator then returns false, which the QVERIFY calls would fail
    // on; reporting non-empty lets the install succeed without a file.
    bool isEmpty() const override { return false; }

    // The disambiguation and plural count are ignored, so every text in the matching context gets
    // the same prefix.
    QString translate(const char* aContext, const char* aSourceText, const char* = nullptr,
                      int = -1) const override
    {
        // A null result makes Qt fall through to the next translator and, past the last, to the
        // source text itself, which is why other contexts come back unprefixed.
        if (qstrcmp(aContext, mContext) != 0)
            return QString();
        // For context match and source "No error" with prefix "first: ", the result is "first: No
        // error".
        return mPrefix + QString::fromUtf8(aSourceText);
    }

private:
    // Compared with qstrcmp by content, so a different array holding the same characters also
    // matches.
    const char* mContext;
    // Prepended unchanged, including its trailing space.
    QString mPrefix;
};

// Runs at exit, after the built texts (made later than this was registered) are gone: a
// driver destroyed during unload still gets its text, and nothing reads freed memory.
void checkLookupAfterDestruction()
{
    // By the time this runs, main has returned and the QCoreApplication made by QTEST_GUILESS_MAIN
    // is gone, so the untranslated source wording is expected: a known LS code, a known LSM3 code,
    // and 88, the first code past the table.
    const bool ok = MScaleLSDriverErrors::errorText(MAclasErrors::NoConnect) == QLatin1String("No connect")
        && MScaleLSM3DriverErrors::errorText(87) == QLatin1String("Wrong label version.")
        && MScaleLSDriverErrors::errorText(88) == QLatin1String("Error code not found");
    // Building again after the maps are destroyed must not crash; its result is not checked, only
    // that the process reaches the exit status below.
    MScaleLSDriverErrors::initErrorTexts();
    // The lookups are all done before reporting, so a wrong text and a crash during the rebuild
    // give different outcomes.
    if (!ok) {
        // QtTest's own logging has finished by now, so the failure goes straight to stderr.
        std::fputs("FAIL: Aclas error texts are wrong after their maps were destroyed\n", stderr);
        std::fflush(stderr);
        // _exit skips the remaining exit handlers and static destructors and gives the run a
        // non-zero status even though every slot passed.
        _exit(3);
    }
}

} // namespace

// QtTest runs the slots in declaration order, initTestCase first, so the exit check is registered
// before any test builds a map.
class TestAclasErrors : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void unbuiltContextFindsNothing();
    void texts_data();
    void texts();
    void driverCodes_data();
    void driverCodes();
    void secondBuildChangesNothing();
    void translatedOnceWhenBuilt();
};

// std::atexit returns 0 when the handler was registered; handlers run in reverse order of
// registration.
void TestAclasErrors::initTestCase()
{
    // Registered before any map exists, so it runs after the maps are destroyed.
    QCOMPARE(std::atexit(checkLookupAfterDestruction), 0);
}

// Each context is built on its own: building one leaves another without texts.
void TestAclasErrors::unbuiltContextFindsNothing()
{
    // A name no other test builds, so only this test decides when it gets its texts.
    const char unbuiltContext[] = "AclasErrorsUnbuiltContext";
    // With no build and no translator for this context, the lookup yields the not-found wording,
    // even for code 0.
    QCOMPARE(MAclasErrors::errorText(unbuiltContext, 0), QStringLiteral("Error code not found"));
    // Building a different context must not fill this one.
    MAclasErrors::initErrorTexts("AclasErrorsOtherContext");
    QCOMPARE(MAclasErrors::errorText(unbuiltContext, 0), QStringLiteral("Error code not found"));
    MAclasErrors::initErrorTexts(unbuiltContext);
    // After its own build, code 0 yields the table's first text.
    QCOMPARE(MAclasErrors::errorText(unbuiltContext, 0), QStringLiteral("No error"));
}

// Rows cover every code from 0 to 87, then three that must miss: 88 one past the end, -1, and the
// lowest int.
void TestAclasErrors::texts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
        // Each row is named by its code, and the texts must match character for character,
        // spelling, spacing and punctuation included.
        QTest::newRow("0") << 0 << QStringLiteral("No error");
        QTest::newRow("1") << 1 << QStringLiteral("No connect");
        QTest::newRow("2") << 2 << QStringLiteral("No answer from scale");
        QTest::newRow("3") << 3 << QStringLiteral("No Function");
        QTest::newRow("4") << 4 << QStringLiteral("Invalid IP Address");
        QTest::newRow("5") << 5 << QStringLiteral("NoExistsFile");
        QTest::newRow("6") << 6 << QStringLiteral("ErrorFileSize");
        QTest::newRow("7") << 7 << QStringLiteral("ErrorOpenFile");
        QTest::newRow("8") << 8 << QStringLiteral("ErrorReadFile");
        QTest::newRow("9") << 9 << QStringLiteral("ErrorWriteFile");
        QTest::newRow("10") << 10 << QStringLiteral("ErrorSendData");
        QTest::newRow("11") << 11 << QStringLiteral("ErrorReceiveData");
        QTest::newRow("12") << 12 << QStringLiteral("ErrorInReceivedData");
        QTest::newRow("13") << 13 << QStringLiteral("ErrorSerialNumber");
        QTest::newRow("14") << 14 << QStringLiteral("ErrorGetShieldCode");
        QTest::newRow("15") << 15 << QStringLiteral("OperationTerminated");
        QTest::newRow("16") << 16 << QStringLiteral("InTransfer");
        QTest::newRow("17") << 17 << QStringLiteral("NoPLUForTransfer");
        QTest::newRow("18") << 18 << QStringLiteral("MaxPLU");
        QTest::newRow("19") << 19 << QStringLiteral("MaxMessage");
        QTest::newRow("20") << 20 << QStringLiteral("MaxLenMessage");
        QTest::newRow("21") << 21 << QStringLiteral("NoMessageForTransfer");
        QTest::newRow("22") << 22 << QStringLiteral("ErrorOneMessageLen");
        QTest::newRow("23") << 23 << QStringLiteral("ErrorUpdateFirmware");
        QTest::newRow("24") << 24 << QStringLiteral("ErrorUpdateFirmwareCRC");
        QTest::newRow("25") << 25 << QStringLiteral("ManyScaleIP");
        QTest::newRow("26") << 26 << QStringLiteral("ErrorSetChannelType");
        QTest::newRow("27") << 27 << QStringLiteral("ErrorCOMOpen");
        QTest::newRow("28") << 28 << QStringLiteral("ErrorCOMWrite");
        QTest::newRow("29") << 29 << QStringLiteral("ErrorCOMFile");
        QTest::newRow("30") << 30 << QStringLiteral("Common internal scale error.");
        QTest::newRow("31") << 31 << QStringLiteral("NAND flash write error.");
        QTest::newRow("32") << 32 << QStringLiteral("NAND flash overflow.");
        QTest::newRow("33") << 33 << QStringLiteral("NAND write protect.");
        QTest::newRow("34") << 34 << QStringLiteral("Bad hardware.");
        QTest::newRow("35") << 35 << QStringLiteral("Print error: printer busy.");
        QTest::newRow("36") << 36 << QStringLiteral("Print error: remove label.");
        QTest::newRow("37") << 37 << QStringLiteral("Print error: close print cover.");
        QTest::newRow("38") << 38 << QStringLiteral("Print error: over weight.");
        QTest::newRow("39") << 39 << QStringLiteral("Print error: no price in selected plu.");
        QTest::newRow("40") << 40 << QStringLiteral("Print error: tare error.");
        QTest::newRow("41") << 41 << QStringLiteral("Print error: weight error.");
        QTest::newRow("42") << 42 << QStringLiteral("Print error: no plu in scale.");
        QTest::newRow("43") << 43 << QStringLiteral("Print error: change weight.");
        QTest::newRow("44") << 44 << QStringLiteral("NoNoteForTransfer");
        QTest::newRow("45") << 45 << QStringLiteral("NoText8ForTransfer");
        QTest::newRow("46") << 46 << QStringLiteral("ErrorSTX");
        QTest::newRow("47") << 47 << QStringLiteral("ErrorCmd");
        QTest::newRow("48") << 48 << QStringLiteral("ErrorSUM");
        QTest::newRow("49") << 49 << QStringLiteral("ErrorCRC16");
        QTest::newRow("50") << 50 << QStringLiteral("ErrorLen");
        QTest::newRow("51") << 51 << QStringLiteral("ErrorData");
        QTest::newRow("52") << 52 << QStringLiteral("ErrorPLUDataLen");
        QTest::newRow("53") << 53 << QStringLiteral("ErrorPLUData");
        QTest::newRow("54") << 54 << QStringLiteral("ErrorNOTEDataLen");
        QTest::newRow("55") << 55 << QStringLiteral("ErrorNOTEData");
        QTest::newRow("56") << 56 << QStringLiteral("ErrorText8DataLen");
        QTest::newRow("57") << 57 << QStringLiteral("Now is about to transaction mode or not delete daily report.");
        QTest::newRow("58") << 58 << QStringLiteral("(Wrong program ERR2) wrong mainboard number");
        QTest::newRow("59") << 59 << QStringLiteral("(Update error ERR3)UPDATE 8K program CHECK SUM error");
        QTest::newRow("60") << 60 << QStringLiteral("(Update error ERR4)Program CHECK SUM error");
        QTest::newRow("61") << 61 << QStringLiteral("Program download failure");
        QTest::newRow("62") << 62 << QStringLiteral("Now is about to transaction mode or power off mode.");
        QTest::newRow("63") << 63 << QStringLiteral("Downloaded data length is more than space available(address out of range)");
        QTest::newRow("64") << 64 << QStringLiteral("structure errors");
        QTest::newRow("65") << 65 << QStringLiteral("Potter frequency errors");
        QTest::newRow("66") << 66 << QStringLiteral("Packet number error");
        QTest::newRow("67") << 67 << QStringLiteral("Memmory isn't inserted");
        QTest::newRow("68") << 68 << QStringLiteral("No this function");
        QTest::newRow("69") << 69 << QStringLiteral("HECR command error");
        QTest::newRow("70") << 70 << QStringLiteral("old keyboard(note:download definined keyboard)");
        QTest::newRow("71") << 71 << QStringLiteral("Wrong head information title");
        QTest::newRow("72") << 72 << QStringLiteral("Operation failure(note:ECR operation error)");
        QTest::newRow("73") << 73 << QStringLiteral("Printing");
        QTest::newRow("74") << 74 << QStringLiteral("It's not the same kind of data continuously");
        QTest::newRow("75") << 75 << QStringLiteral("Wrong data");
        QTest::newRow("76") << 76 << QStringLiteral("Time setting error");
        QTest::newRow("77") << 77 << QStringLiteral("Data setting error");
        QTest::newRow("78") << 78 << QStringLiteral("Write data failure");
        QTest::newRow("79") << 79 << QStringLiteral("No space");
        QTest::newRow("80") << 80 << QStringLiteral("No paper");
        QTest::newRow("81") << 81 << QStringLiteral("PC communication random code is inconsistent");
        QTest::newRow("82") << 82 << QStringLiteral("Label is not removed");
        QTest::newRow("83") << 83 << QStringLiteral("Open printer cover");
        QTest::newRow("84") << 84 << QStringLiteral("Now it's downloading PLU online.");
        QTest::newRow("85") << 85 << QStringLiteral("Label number is not existed.");
        QTest::newRow("86") << 86 << QStringLiteral("Serial port equipment is wrong");
        QTest::newRow("87") << 87 << QStringLiteral("Wrong label version.");
    // The first code past the table falls to the not-found text.
    QTest::newRow("88") << 88 << QStringLiteral("Error code not found");
    QTest::newRow("-1") << -1 << QStringLiteral("Error code not found");
    // The lowest int is the extreme negative case; it must miss the table like -1.
    QTest::newRow("min int") << std::numeric_limits<int>::min() << QStringLiteral("Error code not found");
}

// Both drivers give the same wording: neither catalogue translates their contexts.
void TestAclasErrors::texts()
{
    // Every row builds both contexts again, which relies on a second build leaving the texts as
    // they were.
    QFETCH(int, code);
    QFETCH(QString, text);
    MScaleLSM3DriverErrors::initErrorTexts();
    MScaleLSDriverErrors::initErrorTexts();
    // The LSM3 and LS lookups are compared against one expected text, so any difference between
    // the two drivers fails the row.
    QCOMPARE(MScaleLSM3DriverErrors::errorText(code), text);
    QCOMPARE(MScaleLSDriverErrors::errorText(code), text);
}

// Rows use the enum names the drivers return, so a renumbered enum fails here even when the text
// table is right.
void TestAclasErrors::driverCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("NoError") << int(MAclasErrors::NoError) << QStringLiteral("No error");
    QTest::newRow("NoConnect") << int(MAclasErrors::NoConnect) << QStringLiteral("No connect");
    QTest::newRow("NoAnswer") << int(MAclasErrors::NoAnswer) << QStringLiteral("No answer from scale");
    QTest::newRow("NoFunction") << int(MAclasErrors::NoFunction) << QStringLiteral("No Function");
    QTest::newRow("InvalidIpAddress") << int(MAclasErrors::InvalidIpAddress) << QStringLiteral("Invalid IP Address");
    QTest::newRow("NoExistsFile") << int(MAclasErrors::NoExistsFile) << QStringLiteral("NoExistsFile");
    QTest::newRow("ErrorFileSize") << int(MAclasErrors::ErrorFileSize) << QStringLiteral("ErrorFileSize");
    QTest::newRow("ErrorOpenFile") << int(MAclasErrors::ErrorOpenFile) << QStringLiteral("ErrorOpenFile");
    QTest::newRow("ErrorReadFile") << int(MAclasErrors::ErrorReadFile) << QStringLiteral("ErrorReadFile");
    QTest::newRow("ErrorSendData") << int(MAclasErrors::ErrorSendData) << QStringLiteral("ErrorSendData");
    QTest::newRow("ErrorReceiveData") << int(MAclasErrors::ErrorReceiveData) << QStringLiteral("ErrorReceiveData");
    QTest::newRow("ErrorInReceivedData") << int(MAclasErrors::ErrorInReceivedData) << QStringLiteral("ErrorInReceivedData");
    QTest::newRow("NoPLUForTransfer") << int(MAclasErrors::NoPLUForTransfer) << QStringLiteral("NoPLUForTransfer");
    QTest::newRow("MaxLenMessage") << int(MAclasErrors::MaxLenMessage) << QStringLiteral("MaxLenMessage");
    QTest::newRow("NoMessageForTransfer") << int(MAclasErrors::NoMessageForTransfer) << QStringLiteral("NoMessageForTransfer");
    QTest::newRow("ErrorUpdateFirmware") << int(MAclasErrors::ErrorUpdateFirmware) << QStringLiteral("ErrorUpdateFirmware");
    // An LS refusal 1 and a print error with sub-code 0, then the last sub-code, 9.
    QTest::newRow("refusal 1") << MAclasErrors::ScaleInternalError - 1 + 1 << QStringLiteral("Common internal scale error.");
    // Traced against the table: BadHardware plus 0 must land on code 34, "Bad hardware.", and plus
    // 9 on code 43, "Print error: change weight.", the tenth and last print sub-code.
    QTest::newRow("print error 0") << MAclasErrors::BadHardware + 0 << QStringLiteral("Bad hardware.");
    QTest::newRow("print error 9") << MAclasErrors::BadHardware + 9 << QStringLiteral("Print error: change weight.");
    QTest::newRow("NoNoteForTransfer") << int(MAclasErrors::NoNoteForTransfer) << QStringLiteral("NoNoteForTransfer");
    // The last name in the table, matching code 87 in the texts rows.
    QTest::newRow("WrongLabelVersion") << int(MAclasErrors::WrongLabelVersion) << QStringLiteral("Wrong label version.");
}

// The names the drivers use must land on the texts that carry those names.
void TestAclasErrors::driverCodes()
{
    // Only the LSM3 context is checked; the texts rows already show the LS context gives the same
    // wording.
    QFETCH(int, code);
    QFETCH(QString, text);
    MScaleLSM3DriverErrors::initErrorTexts();
    QCOMPARE(MScaleLSM3DriverErrors::errorText(code), text);
}

// Checks that building a context a second time keeps the texts from the first build.
void TestAclasErrors::secondBuildChangesNothing()
{
    MScaleLSDriverErrors::initErrorTexts();
    QStringList before;
    // The range is taken from MAclasErrors itself, so the snapshot follows the table if codes are
    // added.
    for (int code = MAclasErrors::firstCode; code <= MAclasErrors::lastCode; ++code)
        before << MScaleLSDriverErrors::errorText(code);

    // A rebuild would pick up this translator.
    PrefixTranslator translator(MScaleLSDriverErrors::context, QStringLiteral("rebuilt: "));
    // Installed only after the first build, so texts rebuilt now would all start with "rebuilt: ".
    QVERIFY(QCoreApplication::installTranslator(&translator));
    MScaleLSDriverErrors::initErrorTexts();
    QStringList after;
    for (int code = MAclasErrors::firstCode; code <= MAclasErrors::lastCode; ++code)
        after << MScaleLSDriverErrors::errorText(code);
    // Removed before the comparison, because a failing QCOMPARE returns at once and would leave a
    // stack translator installed after it is gone.
    QCoreApplication::removeTranslator(&translator);

    QCOMPARE(after, before);
}

// The table's texts are translated when the context is built and kept; the text for an
// unknown code follows whatever translator is installed at the time of asking.
void TestAclasErrors::translatedOnceWhenBuilt()
{
    // A context of its own, unused by any driver, so its translations cannot leak into other
    // tests.
    const char context[] = "AclasErrorsTranslatedContext";
    {
        // Scoped so the first translator is removed and destroyed before any lookup; prefixed
        // texts afterwards show they were stored at build time, not fetched later.
        PrefixTranslator first(context, QStringLiteral("first: "));
        QVERIFY(QCoreApplication::installTranslator(&first));
        MAclasErrors::initErrorTexts(context);
        // Removed inside the block, before its destructor runs, so the application never holds a
        // pointer to a destroyed translator.
        QCoreApplication::removeTranslator(&first);
    }
    QCOMPARE(MAclasErrors::errorText(context, 0), QStringLiteral("first: No error"));
    QCOMPARE(MAclasErrors::errorText(context, 87), QStringLiteral("first: Wrong label version."));
    // With no translator installed, the not-found text comes back in its source wording.
    QCOMPARE(MAclasErrors::errorText(context, 88), QStringLiteral("Error code not found"));

    PrefixTranslator second(context, QStringLiteral("second: "));
    QVERIFY(QCoreApplication::installTranslator(&second));
    // The stored text from the first build survives installing a second translator.
    QCOMPARE(MAclasErrors::errorText(context, 0), QStringLiteral("first: No error"));
    // The not-found text is translated on each call, so it now carries the second prefix.
    QCOMPARE(MAclasErrors::errorText(context, 88), QStringLiteral("second: Error code not found"));
    QCOMPARE(MAclasErrors::errorText(context, -1), QStringLiteral("second: Error code not found"));
    // Other contexts are untouched by either translator.
    QCOMPARE(MScaleLSM3DriverErrors::errorText(88), QStringLiteral("Error code not found"));
    // Removed before the function returns and the stack translator is destroyed.
    QCoreApplication::removeTranslator(&second);
}

// Creates the QCoreApplication that installTranslator needs and runs the slots; the application is
// destroyed when main returns, before the exit check runs.
QTEST_GUILESS_MAIN(TestAclasErrors)
#include "tst_aclaserrors.moc"
