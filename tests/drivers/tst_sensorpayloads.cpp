// What the smart-scale requests carry: goods, groups, labels, passwords, file parts,
// and what the state answer's model and date mean.

#include "k7protocolsimpleprepare.h"
#include "scalebasedriver.h"
#include "k7requestwriter.h"
#include "sensorpayloads.h"
#include "tests/support/sensorparams.h"

#include <QCoreApplication>
#include <QtTest>

// Checks the key maps the payload functions build for each request and, through the request
// preparer and writer, the exact bytes sent to the scale.
class TestSensorPayloads : public QObject
{
    Q_OBJECT
private slots:
    // Prepared requests carry the application name and version under "application" and "version",
    // so both are fixed here to keep the expected bytes stable.
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("K7 LS515/LS215 scale driver for 1C (Native)."));
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.1.23"));
    }

    // Keys come out in sorted text order, so "goods-message-10" sits between "goods-message-1" and
    // "goods-message-2". The quote and tab in the name are escaped as \" and \t, and the price
    // 12.5 is written with six decimals as 12.500000.
    void goodsRequestBytes()
    {
        MLabelData goods;
        goods.number = 1234567;                 // beyond the Aclas range: sent unchanged
        // Must come out as the exact integer 4294967296123, not a rounded double.
        goods.addCode = 4294967296123LL;        // beyond 32 bits
        goods.name = QStringLiteral("Сыр \"Гауда\"\t");
        goods.price = 12.5;
        goods.shelfLife = 10000;
        goods.ownerGroup = 3;
        goods.barCode = QStringLiteral("2000000001234");
        // The first message is empty but is still sent as "goods-message-1" : "" because the list
        // holds it; the ten list entries map to keys 1 to 10 in list order.
        goods.messages = QStringList{QString(), QStringLiteral("Description"), QStringLiteral("m3"), QStringLiteral("m4"),
                                     QStringLiteral("m5"), QStringLiteral("m6"), QStringLiteral("m7"), QStringLiteral("m8"),
                                     QStringLiteral("m9"), QStringLiteral("m10")};
        // prepareRequest takes the whole parameter map at once; the writer route below must give
        // the same text.
        const QByteArray request = MK7ProtocolSimplePrepare().prepareRequest(
            41, QStringLiteral("UpdateGoods"), K7Test::paramsMap<MLabelData>(goods, MSensorPayloads::goodsParams));
        // Keys the goods record does not set, such as barcode type, department and label, appear
        // with values the payload code fills in itself.
        const QByteArray expected = QByteArray(
            R"({ "command" : "UpdateGoods", "data" : { "application" : "K7 LS515/LS215 scale driver for 1C (Native).", )"
            R"("compile-date" : "19-10-2026", "goods-add-code" : 4294967296123, "goods-barcode" : "2000000001234", )"
            R"("goods-barcode-type" : 7, "goods-dep" : 21, "goods-label" : 6, "goods-message-1" : "", )"
            R"("goods-message-10" : "m10", "goods-message-2" : "Description", "goods-message-3" : "m3", )"
            R"("goods-message-4" : "m4", "goods-message-5" : "m5", "goods-message-6" : "m6", "goods-message-7" : "m7", )"
            R"("goods-message-8" : "m8", "goods-message-9" : "m9", )"
            "\"goods-name\" : \"Сыр \\\"Гауда\\\"\\t\", "
            R"("goods-no" : 1234567, )"
            R"("goods-owner-group" : 3, "goods-price" : 12.500000, "goods-shelf-life" : 10000, "version" : "1.0.1.23", )"
            R"("version-build" : 4632 }, "id" : 41 })");
        QCOMPARE(QString::fromUtf8(request), QString::fromUtf8(expected));
        // The same bytes on the road an upload takes.
        const MK7ProtocolSimplePrepare protocol;
        // The writer is fed by goodsParams key by key, and finish() returns the whole request;
        // comparing it with the same expected text shows that both routes agree.
        MK7RequestWriter writer(protocol, 41, QStringLiteral("UpdateGoods"));
        MSensorPayloads::goodsParams(goods, writer);
        QCOMPARE(QString::fromUtf8(writer.finish()), QString::fromUtf8(expected));
    }

    // A default goods record has no barcode, no picture names and no messages, and those keys are
    // then left out rather than sent empty; once the picture names are set they appear with the
    // given text.
    void goodsOptionalKeys()
    {
        MLabelData goods;
        QVariantMap params = K7Test::paramsMap<MLabelData>(goods, MSensorPayloads::goodsParams);
        QVERIFY(!params.contains(QStringLiteral("goods-barcode")));
        QVERIFY(!params.contains(QStringLiteral("goods-picture-filename")));
        QVERIFY(!params.contains(QStringLiteral("goods-second-picture-filename")));
        QVERIFY(!params.contains(QStringLiteral("goods-message-1")));
        goods.pictureFileName = QStringLiteral("a.png");
        goods.secondPictureFileName = QStringLiteral("b.png");
        params = K7Test::paramsMap<MLabelData>(goods, MSensorPayloads::goodsParams);
        QCOMPARE(params.value(QStringLiteral("goods-picture-filename")).toString(), QStringLiteral("a.png"));
        QCOMPARE(params.value(QStringLiteral("goods-second-picture-filename")).toString(), QStringLiteral("b.png"));
    }

    // Unlike goods, the group request sends both picture file names even when they are empty, and
    // an unset owner group goes out as -1.
    void groupAndLabelRequestBytes()
    {
        MGroupData group;
        group.number = 5;
        group.name = QStringLiteral("Dairy");
        const QByteArray groupRequest = MK7ProtocolSimplePrepare().prepareRequest(
            4, QStringLiteral("UpdateGroups"), K7Test::paramsMap<MGroupData>(group, MSensorPayloads::groupParams));
        QCOMPARE(groupRequest,
                 QByteArray(R"({ "command" : "UpdateGroups", "data" : { "application" : "K7 LS515/LS215 scale driver for 1C (Native).", )"
                            R"("compile-date" : "19-10-2026", "group-name" : "Dairy", "group-no" : 5, "group-owner-group" : -1, )"
                            R"("group-picture-filename" : "", "group-second-picture-filename" : "", "version" : "1.0.1.23", )"
                            R"("version-build" : 4632 }, "id" : 4 })"));

        MLabelFiles label;
        label.labelNumber = 2;
        label.fileNameFormat = QStringLiteral("l.fmt");
        label.fileNameMap = QStringLiteral("l.map");
        // The label map holds exactly these three keys, so labelParams adds nothing beyond them.
        QCOMPARE(K7Test::paramsMap<MLabelFiles>(label, MSensorPayloads::labelParams),
                 (QVariantMap{{"label-no", 2}, {"label-filename-format", "l.fmt"}, {"label-filename-map", "l.map"}}));
    }

    void passwordHash_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("md5");
        // RFC 1321's test suite.
        QTest::newRow("empty") << QString() << "d41d8cd98f00b204e9800998ecf8427e";
        QTest::newRow("abc") << "abc" << "900150983cd24fb0d6963f7d28e17f72";
        QTest::newRow("message digest") << "message digest" << "f96b697d7cb7938d525a2f31aaf161d0";
    }

    // The password is sent only as its lowercase hex MD5, and "crypted-password" must be a real
    // bool true rather than text or a number, so its type is checked before its value.
    void passwordHash()
    {
        QFETCH(QString, password);
        QFETCH(QString, md5);
        const QVariantMap params = MSensorPayloads::passwordParams(password);
        QCOMPARE(params.value(QStringLiteral("password")).toString(), md5);
        QCOMPARE(int(params.value(QStringLiteral("crypted-password")).type()), int(QMetaType::Bool));
        QVERIFY(params.value(QStringLiteral("crypted-password")).toBool());
    }

    void dateTime()
    {
        // The date goes as day-month-year with dashes and the time as hours, minutes and seconds,
        // both padded with zeros: 5 March at 7:08:09 becomes "05-03-2026" and "07:08:09".
        const QVariantMap params = MSensorPayloads::dateTimeParams(QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9)));
        QCOMPARE(params, (QVariantMap{{"date", "05-03-2026"}, {"time", "07:08:09"}}));
    }

    // Parts hold 16384 bytes each and the count rounds up: 16385 bytes need 2 parts, 49152 bytes
    // are exactly 3, and an empty file needs none.
    void partCount_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("parts");
        QTest::newRow("empty") << qint64(0) << 0;
        QTest::newRow("1") << qint64(1) << 1;
        QTest::newRow("16384") << qint64(16384) << 1;
        QTest::newRow("16385") << qint64(16385) << 2;
        QTest::newRow("49152") << qint64(49152) << 3;
    }

    void partCount()
    {
        QFETCH(qint64, size);
        QFETCH(int, parts);
        QCOMPARE(MSensorPayloads::filePartCount(size), parts);
    }

    // The data is sent base64-encoded. With part 0 of 1 and an MD5 given, "file-md5" is present
    // and the part keys are not; with part 1 of 2 and an empty MD5, "part-data-no" and
    // "total-parts" are present and "file-md5" is not.
    void filePartKeys()
    {
        const QVariantMap one = MSensorPayloads::filePartParams(QStringLiteral("/a"), false, "hello", 0, 1,
                                                                "5d41402abc4b2a76b9719d911017c592");
        QCOMPARE(one, (QVariantMap{{"file-name", "/a"}, {"use-compress", false}, {"file-data", "aGVsbG8="},
                                   {"file-md5", "5d41402abc4b2a76b9719d911017c592"}}));
        const QVariantMap part = MSensorPayloads::filePartParams(QStringLiteral("/a"), true, "x", 1, 2, QByteArray());
        QCOMPARE(part, (QVariantMap{{"file-name", "/a"}, {"use-compress", true}, {"file-data", "eA=="},
                                    {"part-data-no", 1}, {"total-parts", 2}}));
    }

    // Each model text selects a scale type, and text that matches no pattern returns the type
    // passed in (here TSIntel) unchanged. Matching is case-sensitive, and a trailing line end or a
    // bare model name matches nothing.
    void scaleType_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("type");
        const int kept = MScaleBaseDriver::TSIntel;
        // Revision 2 and 2.1, with or without a blank after "rev", select RPI; revision 2.3
        // selects OPI.
        QTest::newRow("rev 2.1") << "LS515-12-34 rev 2.1" << int(MScaleBaseDriver::RPI);
        QTest::newRow("rev2") << "LS515-12-34 rev2" << int(MScaleBaseDriver::RPI);
        QTest::newRow("rev2.3") << "LS515-12-34 rev2.3" << int(MScaleBaseDriver::OPI);
        QTest::newRow("rev 2.3") << "LS515-12-34 rev 2.3" << int(MScaleBaseDriver::OPI);
        QTest::newRow("A8") << "LS515-12-A8" << int(MScaleBaseDriver::TSARM);
        QTest::newRow("A9") << "LS515-12-A9" << int(MScaleBaseDriver::TSARMA9);
        QTest::newRow("K7-QMS") << "K7-QMS" << int(MScaleBaseDriver::K7_QMx);
        QTest::newRow("bare LS515 keeps") << "LS515" << kept;
        QTest::newRow("case-sensitive") << "k7-qms" << kept;
        QTest::newRow("line end keeps") << "K7-QMS\n" << kept;
        QTest::newRow("empty keeps") << "" << kept;
    }

    void scaleType()
    {
        QFETCH(QString, model);
        QFETCH(int, type);
        QCOMPARE(MSensorPayloads::scaleTypeForModel(model, MScaleBaseDriver::TSIntel), type);
    }

    // Only the day-month-year form with dashes parses; the ISO form and empty text both give a
    // null date.
    void stateDate()
    {
        QCOMPARE(MSensorPayloads::stateDate(QStringLiteral("05-03-2026")), QDate(2026, 3, 5));
        QVERIFY(MSensorPayloads::stateDate(QStringLiteral("2026-03-05")).isNull());
        QVERIFY(MSensorPayloads::stateDate(QString()).isNull());
    }
};

QTEST_GUILESS_MAIN(TestSensorPayloads)
#include "tst_sensorpayloads.moc"
