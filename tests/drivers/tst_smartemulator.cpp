// The smart-scale emulator itself: the tests above rely on it to refuse every request
// that is not byte for byte what the driver's writer must produce, and to read gzip as
// other gzip readers do.

#include "childprocess.h"
#include "gunzip.h"
#include "smartrequestcheck.h"
#include "smartscaleemulator.h"

#include "gzcompressor.h"
#include "tests/support/emulatortesting.h"

#include <QtTest>

namespace {

// The request is split into head, item keys and tail, so a row can build a goods request or, with
// no item keys, an EndUpdate request, and then change one piece.
const QByteArray head = R"({ "command" : "UpdateGoods", "data" : { "application" : "App", "compile-date" : "19-10-2026", )";
const QByteArray goods =
    R"("goods-add-code" : 4294967296123, "goods-barcode-type" : 7, "goods-dep" : 21, "goods-label" : 6, )"
    R"("goods-message-1" : "", "goods-message-2" : "Desc", "goods-name" : "Cheese", "goods-no" : 1, )"
    R"("goods-owner-group" : 0, "goods-price" : 12.500000, "goods-shelf-life" : 364, )";
const QByteArray tail = R"("version" : "1.0.1.23", "version-build" : 4632 }, "id" : 7 })";

// The check compares the request's application and version against these values, which is why
// "another application" fails.
MSmartRequestDefaults defaults()
{
    MSmartRequestDefaults value;
    value.application = QStringLiteral("App");
    value.version = QStringLiteral("1.0.1.23");
    return value;
}

// Keys are sorted, the empty map is written as "{  }" with two blanks, the double 1.5 becomes
// 1.500000, and the quote and backslash in the text are escaped.
const QByteArray expectedAnswer =
    "{ \"data\" : {  }, \"id\" : 1, \"list\" : [ 1.500000, \"a\\\"b\\\\\" ], "
    "\"response\" : \"ConnectOk\", \"response-code\" : 0 }";

// aText is taken by value, so each row changes its own copy and the shared constants stay intact.
QByteArray replaced(QByteArray aText, const QByteArray& aFrom, const QByteArray& aTo)
{
    return aText.replace(aFrom, aTo);
}

} // namespace

class TestSmartEmulator : public QObject
{
    Q_OBJECT
private slots:
    // Every row after the first two changes one detail of a valid request: spacing, number form,
    // key order, message numbering, keys that do not belong to the command, a trailing line end,
    // id 0 or an unknown command. Each of these must be refused.
    void requestCheck_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("valid");
        const QByteArray good = head + goods + tail;
        const QByteArray end = R"({ "command" : "EndUpdate", "data" : { "application" : "App", "compile-date" : "19-10-2026", )" + tail;
        QTest::newRow("valid goods") << good << true;
        QTest::newRow("valid EndUpdate") << end << true;
        QTest::newRow("no blank after the brace") << replaced(good, "{ \"command\"", "{\"command\"") << false;
        QTest::newRow("no blank before a colon") << replaced(good, "\"goods-dep\" :", "\"goods-dep\":") << false;
        QTest::newRow("price with one decimal") << replaced(good, "12.500000", "12.5") << false;
        QTest::newRow("price as an integer") << replaced(good, "12.500000", "12") << false;
        QTest::newRow("build as a double") << replaced(good, "4632", "4632.000000") << false;
        QTest::newRow("build as a string") << replaced(good, "4632", "\"4632\"") << false;
        QTest::newRow("keys out of order")
            << replaced(good, R"("goods-dep" : 21, "goods-label" : 6)", R"("goods-label" : 6, "goods-dep" : 21)") << false;
        // Message keys must run from 1 without gaps; renaming message 2 to 3 leaves a hole.
        QTest::newRow("message keys with a gap") << replaced(good, "goods-message-2", "goods-message-3") << false;
        QTest::newRow("another application") << replaced(good, "\"App\"", "\"Other\"") << false;
        QTest::newRow("item keys in EndUpdate")
            << replaced(end, "\"compile-date\" : \"19-10-2026\", ", "\"compile-date\" : \"19-10-2026\", \"label-no\" : 1, ") << false;
        QTest::newRow("response-ext sent") << replaced(end, "\"version\" :", "\"response-ext\" : \"\", \"version\" :") << false;
        // An empty barcode must be left out, not sent as empty text.
        QTest::newRow("empty barcode sent")
            << replaced(good, "\"goods-barcode-type\"", "\"goods-barcode\" : \"\", \"goods-barcode-type\"") << false;
        QTest::newRow("missing name") << replaced(good, R"("goods-name" : "Cheese", )", "") << false;
        QTest::newRow("line end after the request") << good + "\n" << false;
        QTest::newRow("id 0") << replaced(good, "\"id\" : 7", "\"id\" : 0") << false;
        QTest::newRow("unknown command") << replaced(end, "EndUpdate", "EndUpdates") << false;
    }

    void requestCheck()
    {
        QFETCH(QByteArray, request);
        QFETCH(bool, valid);
        const MSmartRequestCheck check = checkSmartRequest(request, defaults());
        // The check returns a violation text; an empty one means the request was accepted, and the
        // text is printed when a row fails.
        QVERIFY2(check.violation.isEmpty() == valid, qPrintable(check.violation));
    }

    void wireFormOfAnswers()
    {
        const QVariantMap answer{{"id", 1}, {"response", "ConnectOk"}, {"response-code", 0}, {"data", QVariantMap()},
                                 {"list", QVariantList{1.5, "a\"b\\"}}};
        QCOMPARE(smartWireForm(answer), expectedAnswer);
    }

    // Python's gzip compresses 7500 bytes to show that gunzip reads a stream it did not write.
    // gunzip must refuse the stream without its last 4 bytes, the stream with a byte appended, and
    // a call whose third argument of 100 is below the inflated size. It must also read what
    // MGZCompressor writes.
    void gunzipReadsPythonGzip()
    {
        const QByteArray original = QByteArray("label template ").repeated(500);
        const K7Test::ChildResult python = K7Test::runPython(
            QStringLiteral("import sys,gzip;sys.stdout.buffer.write(gzip.compress(sys.stdin.buffer.read(), 9))"), {}, original);
        QVERIFY2(python.succeeded(), python.standardError.constData());
        const QByteArray compressed = python.standardOutput;
        QByteArray inflated;
        QVERIFY(gunzip(compressed, inflated));
        QCOMPARE(inflated, original);
        QVERIFY(!gunzip(compressed.left(compressed.size() - 4), inflated));
        QVERIFY(!gunzip(compressed + "x", inflated));
        QVERIFY(!gunzip(compressed, inflated, 100));
        QByteArray ours;
        QVERIFY(MGZCompressor::gzipCompress(original, ours, 9));
        QVERIFY(gunzip(ours, inflated));
        QCOMPARE(inflated, original);
    }

    void bindsOnlyToLoopback_data() { K7EmulatorTesting::addLoopbackBindingRows(); }
    void bindsOnlyToLoopback() { K7EmulatorTesting::checkLoopbackBinding<MSmartScaleEmulator>(); }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        // A listen address that is not loopback ends with exit code 1 for both models; an unknown
        // model or a listen value without a port ends with 2.
        QTest::newRow("not loopback") << QStringList{"--model", "smart", "--listen", "0.0.0.0:0"} << 1;
        QTest::newRow("ls, not loopback") << QStringList{"--model", "ls", "--listen", "0.0.0.0:0"} << 1;
        QTest::newRow("unknown model") << QStringList{"--model", "x"} << 2;
        QTest::newRow("bad listen") << QStringList{"--listen", "127.0.0.1"} << 2;
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QCOMPARE(K7Test::runChild(K7Test::scaleEmulatorCommand() + arguments).exitCode, exitCode);
    }
};

QTEST_GUILESS_MAIN(TestSmartEmulator)
#include "tst_smartemulator.moc"
