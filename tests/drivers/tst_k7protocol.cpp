// The smart scale's request envelope, byte for byte, and the check of its answers.

#include "k7protocolsimpleprepare.h"

#include "json.h"

#include <QCoreApplication>
#include <QPoint>
#include <QtTest>

#include <limits>

namespace {
// The four default data fields in key order, as they appear between the braces of a request with
// no parameters; only the application and version strings are set by the test itself.
const QByteArray defaultData =
    R"("application" : "K7 LS515/LS215 scale driver for 1C (Native).", "compile-date" : "19-10-2026", )"
    R"("version" : "1.0.1.23", "version-build" : 4632)";
}

// Checks the exact bytes of requests, the default data, and which answers are accepted.
class TestK7Protocol : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before every other slot, so the application and version fields in each expected
    // request match these two strings.
    void initTestCase()
    {
        // The identity the library gives Qt when it loads.
        QCoreApplication::setApplicationName(QStringLiteral("K7 LS515/LS215 scale driver for 1C (Native)."));
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.1.23"));
    }

    // The expected bytes fix the envelope's form: keys sorted, a space on each side of every colon
    // and inside each brace, and id last, written as a bare number.
    void requestBytes_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QVariantMap>("params");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("GetState 7") << 7 << QStringLiteral("GetState") << QVariantMap()
                                    << QByteArray(R"({ "command" : "GetState", "data" : { )" + defaultData + R"( }, "id" : 7 })");
        QTest::newRow("Link 1") << 1 << QStringLiteral("Link") << QVariantMap()
                                << QByteArray(R"({ "command" : "Link", "data" : { )" + defaultData + R"( }, "id" : 1 })");
        // Parameters merge with the defaults into one sorted data object rather than being placed
        // after them.
        QTest::newRow("SetDateTime sorted among defaults")
            << 12 << QStringLiteral("SetDateTime")
            << QVariantMap{{QStringLiteral("date"), QStringLiteral("05-03-2026")}, {QStringLiteral("time"), QStringLiteral("07:08:09")}}
            << QByteArray(R"({ "command" : "SetDateTime", "data" : { "application" : "K7 LS515/LS215 scale driver for 1C (Native).", )"
                          R"("compile-date" : "19-10-2026", "date" : "05-03-2026", "time" : "07:08:09", "version" : "1.0.1.23", )"
                          R"("version-build" : 4632 }, "id" : 12 })");
        // A parameter whose key matches a default takes its place, so version appears once, with
        // the given string.
        QTest::newRow("parameter replaces a default")
            << 3 << QStringLiteral("X") << QVariantMap{{QStringLiteral("version"), QStringLiteral("9")}}
            << QByteArray(R"({ "command" : "X", "data" : { "application" : "K7 LS515/LS215 scale driver for 1C (Native).", )"
                          R"("compile-date" : "19-10-2026", "version" : "9", "version-build" : 4632 }, "id" : 3 })");
    }

    void requestBytes()
    {
        QFETCH(int, id);
        QFETCH(QString, command);
        QFETCH(QVariantMap, params);
        QFETCH(QByteArray, expected);
        MK7ProtocolSimplePrepare protocol;
        // Empty params call the overload without them, so both overloads are held to the same
        // layout.
        const QByteArray request = params.isEmpty() ? protocol.prepareRequest(id, command)
                                                    : protocol.prepareRequest(id, command, params);
        QCOMPARE(request, expected);
    }

    void unwritableParameters_data()
    {
        // written says whether the value can appear in the JSON; NaN and infinities cannot, nested
        // in a list or not, and neither can a QPoint.
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("written");
        QTest::newRow("price 12.5") << QVariant(12.5) << true;
        QTest::newRow("NaN") << QVariant(std::numeric_limits<double>::quiet_NaN()) << false;
        QTest::newRow("-inf") << QVariant(-std::numeric_limits<double>::infinity()) << false;
        QTest::newRow("inside a list") << QVariant(QVariantList{1, std::numeric_limits<double>::infinity()}) << false;
        QTest::newRow("unsupported type") << QVariant(QPoint(1, 2)) << false;
    }

    // A request that cannot be written comes out null, never as a shorter request.
    void unwritableParameters()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, written);
        MK7ProtocolSimplePrepare protocol;
        // ok starts opposite to the expected result, so the check below proves the call sets it on
        // both success and failure.
        bool ok = !written;
        const QByteArray request = protocol.prepareRequest(4, QStringLiteral("UpdateGoods"),
                                                           QVariantMap{{QStringLiteral("goods-price"), value}}, &ok);
        QCOMPARE(ok, written);
        // Null rather than merely empty, so a caller can tell an unwritable request from any
        // written one.
        QCOMPARE(request.isNull(), !written);
        // The overload without ok must give the same bytes, null included.
        QCOMPARE(protocol.prepareRequest(4, QStringLiteral("UpdateGoods"), QVariantMap{{QStringLiteral("goods-price"), value}}),
                 request);
    }

    void defaultDataKeys()
    {
        MK7ProtocolSimplePrepare protocol;
        // An empty reason adds no key, as the exact four-key list below shows.
        const QVariantMap data = protocol.prepareData(QString());
        QCOMPARE(data.keys(), (QStringList{"application", "compile-date", "version", "version-build"}));
        // The build number is stored as an int, which is why it appears unquoted in the request
        // bytes.
        QCOMPARE(int(data.value(QStringLiteral("version-build")).type()), int(QMetaType::Int));
        // A non-empty reason is added under response-ext.
        QCOMPARE(protocol.prepareData(QStringLiteral("why")).value(QStringLiteral("response-ext")).toString(),
                 QStringLiteral("why"));
    }

    // Each row gives a raw answer, the id, response word and code expected of it, and whether
    // checkReply accepts it.
    void checkReply_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("response");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("match") << R"({"id": 7, "response": "Ok", "response-code": 0})" << 7 << "Ok" << 0 << true;
        QTest::newRow("word is case-sensitive") << R"({"id": 7, "response": "ok", "response-code": 0})" << 7 << "Ok" << 0 << false;
        // An absent response-code counts as 0, so the answer passes when 0 is expected and fails
        // when 1 is.
        QTest::newRow("missing code reads 0") << R"({"id": 7, "response": "Ok"})" << 7 << "Ok" << 0 << true;
        QTest::newRow("missing code is not 1") << R"({"id": 7, "response": "MultiPart"})" << 7 << "MultiPart" << 1 << false;
        // The id is compared by value, so the string "7" matches the number 7.
        QTest::newRow("id as a string") << R"({"id": "7", "response": "Ok", "response-code": 0})" << 7 << "Ok" << 0 << true;
        QTest::newRow("other id") << R"({"id": 8, "response": "Ok", "response-code": 0})" << 7 << "Ok" << 0 << false;
        QTest::newRow("code 1 refused") << R"({"id": 7, "response": "Ok", "response-code": 1})" << 7 << "Ok" << 0 << false;
        QTest::newRow("greeting") << R"({"id": 1, "response": "ConnectOk", "response-code": 0})" << 1 << "ConnectOk" << 0 << true;
    }

    void checkReply()
    {
        QFETCH(QString, answer);
        QFETCH(int, id);
        QFETCH(QString, response);
        QFETCH(int, code);
        QFETCH(bool, accepted);
        bool ok = false;
        // The fixture must parse; otherwise a refusal could come from a broken fixture rather than
        // from checkReply.
        const QVariantMap reply = jsonParse(answer, ok).toMap();
        QVERIFY(ok);
        QCOMPARE(MK7ProtocolSimplePrepare().checkReply(reply, id, response, code), accepted);
    }

    void metaObjectNames()
    {
        // moc must register the class under its own name; the check fails if the class loses
        // Q_OBJECT or is renamed.
        QCOMPARE(QByteArray(MK7ProtocolSimplePrepare::staticMetaObject.className()), QByteArray("MK7ProtocolSimplePrepare"));
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, whose name and version initTestCase sets.
QTEST_GUILESS_MAIN(TestK7Protocol)
#include "tst_k7protocol.moc"
