// The catalogue requests written straight into bytes are byte for byte what the general
// JSON writer makes of the same request as a variant map (the form the scale has always
// received), for awkward items and for many generated ones; python3's json module reads
// them back to the item's values.

#include "k7protocolsimpleprepare.h"
#include "k7requestwriter.h"
#include "sensorpayloads.h"

#include "childprocess.h"
#include "json.h"
#include "tests/support/sensorparams.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QtTest>

#include <cmath>
#include <limits>

// Checks that MK7RequestWriter, fed a record's fields through the same params callback that
// paramsMap uses, yields exactly the bytes jsonSerialize makes of a QVariantMap holding command,
// data and id, where data is prepareData's defaults overlaid with those parameters. Hand-picked
// goods rows, 3000 seeded random goods and 1000 random groups and label files go through both
// paths. mergeWithDefaults drives the writer key by key around the default keys, and non-finite
// prices must make both paths fail. python3 then parses a batch of written requests, and its
// member order and values are checked against the same merged map. The metatype declarations let
// these record types be held in QVariant.
Q_DECLARE_METATYPE(MGroupData)
Q_DECLARE_METATYPE(MLabelFiles)

namespace {

using K7Test::paramsMap;

// The request as the general writer makes it: the defaults, the parameters replacing
// any default of their key, in one sorted map.
QByteArray generalRequest(const MK7ProtocolSimplePrepare& aProtocol, int aId, const QString& aCommand,
                          const QVariantMap& aParams, bool* aOk = nullptr)
{
    // Defaults go in first. QVariantMap::insert replaces the value of a key already present, so a
    // parameter with a default's key wins, and any other key lands in its sorted place.
    QVariantMap data = aProtocol.prepareData(QString());
    for (auto it = aParams.cbegin(); it != aParams.cend(); ++it)
        data.insert(it.key(), it.value());
    // The three top-level keys are given in the sorted order a QVariantMap keeps anyway: command,
    // data, id. pythonReadsTheRequests expects exactly that order.
    const QVariantMap request{{QStringLiteral("command"), aCommand}, {QStringLiteral("data"), data},
                              {QStringLiteral("id"), aId}};
    // jsonSerialize reports through ok. unwritablePrice relies on it turning false, with a null
    // result, for a NaN or infinite price.
    bool ok = false;
    const QByteArray text = jsonSerialize(request, ok);
    if (aOk)
        *aOk = ok;
    return text;
}

// This is the writer's side. The record's params function writes each field straight into the
// writer as its MSensorParamSink, and finish returns the bytes and sets aOk when one is given. The
// same function goes to paramsMap on the general side, so both paths see the same fields.
template <typename Record>
QByteArray writtenRequest(const MK7ProtocolSimplePrepare& aProtocol, int aId, const QString& aCommand,
                          const Record& aRecord, void (*aParams)(const Record&, MSensorParamSink&), bool* aOk = nullptr)
{
    MK7RequestWriter writer(aProtocol, aId, aCommand);
    aParams(aRecord, writer);
    return writer.finish(aOk);
}

// Characters that are escaped, passed raw, encoded in two, three and four bytes, and
// surrogates without their partner.
const ushort awkwardUnits[] = {'a', 'Z', '7', ' ', '/', '\\', '"', 0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x1D, 0x00, 0x01,
                               0x1F, 0x7F, 0x80, 0xE9, 0x7FF, 0x800, 0x416, 0x451, 0x2116, 0xFEFF, 0xFFFF,
                               0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xD83D, 0xDE00};

QString randomText(QRandomGenerator& aRandom, int aMaxLength)
{
    QString text;
    // The length is uniform over 0 to aMaxLength inclusive. Every unit comes from awkwardUnits, so
    // lone surrogates are common, and a valid pair appears only when a high unit happens to
    // precede a low one.
    const int length = int(aRandom.bounded(aMaxLength + 1));
    for (int i = 0; i < length; ++i)
        text += QChar(awkwardUnits[aRandom.bounded(int(sizeof awkwardUnits / sizeof *awkwardUnits))]);
    return text;
}

int randomInt(QRandomGenerator& aRandom)
{
    // There are four equally likely cases: the two int extremes, a small value in [-100, 100), or
    // any 32-bit pattern from generate() taken as signed.
    switch (aRandom.bounded(4)) {
    case 0: return std::numeric_limits<int>::min();
    case 1: return std::numeric_limits<int>::max();
    case 2: return int(aRandom.bounded(-100, 100));
    default: return int(aRandom.generate());
    }
}

double randomPrice(QRandomGenerator& aRandom)
{
    // Prices come in four kinds: whole cents up to 9999.99, negative multiples of 1/128 (exact in
    // binary), a fraction in [0, 1) scaled by 10^-7 to 10^19, and whole numbers below 100. For
    // example, 0.5 scaled by 10^3 gives 500.
    switch (aRandom.bounded(4)) {
    case 0: return double(aRandom.bounded(1000000)) / 100.0;
    case 1: return -double(aRandom.bounded(1 << 20)) / 128.0;
    case 2: return aRandom.generateDouble() * std::pow(10.0, aRandom.bounded(-7, 20));
    default: return double(aRandom.bounded(100));
    }
}

MLabelData randomGoods(QRandomGenerator& aRandom)
{
    MLabelData goods;
    goods.number = randomInt(aRandom);
    goods.addCode = qint64(aRandom.generate64());
    goods.name = randomText(aRandom, 40);
    goods.price = randomPrice(aRandom);
    goods.shelfLife = randomInt(aRandom);
    goods.ownerGroup = randomInt(aRandom);
    goods.dep = randomInt(aRandom);
    goods.barCodeType = randomInt(aRandom);
    goods.labelNumber = randomInt(aRandom);
    // Each optional text is set on half the items and otherwise left at its default, so both
    // writers are compared with and without it.
    if (aRandom.bounded(2))
        goods.barCode = randomText(aRandom, 14);
    if (aRandom.bounded(2))
        goods.pictureFileName = randomText(aRandom, 10);
    if (aRandom.bounded(2))
        goods.secondPictureFileName = randomText(aRandom, 10);
    // The inner bounded(10) is drawn first. One item in ten gets up to 129 messages and the rest
    // up to 11, so long message lists turn up without every item being large.
    const int messages = int(aRandom.bounded(aRandom.bounded(10) == 0 ? 130 : 12));
    for (int i = 0; i < messages; ++i)
        goods.messages.append(randomText(aRandom, 20));
    return goods;
}

MLabelData goodsWithMessages(int aCount)
{
    // Only a Cyrillic name and the messages "m1" to "mN" are set; every other field keeps its
    // default.
    MLabelData goods;
    goods.name = QStringLiteral("Сыр");
    for (int i = 1; i <= aCount; ++i)
        goods.messages.append(QStringLiteral("m%1").arg(i));
    return goods;
}

// The text as it reads after Qt's UTF-8 encoding: a surrogate without its partner is "?".
QString withoutBrokenSurrogates(const QString& aText)
{
    QString text = aText;
    // The loop walks the UTF-16 units. A high surrogate followed by a low one is kept, and the
    // extra ++i skips both. Any other surrogate becomes '?', so D83D 'a' DE00 reads "?a?". A high
    // unit at the very end fails the i + 1 < size test and is replaced too.
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (text.at(i).isSurrogate())
            text[i] = QLatin1Char('?');
    }
    return text;
}

} // namespace

class TestK7RequestWriter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The identity the library gives Qt when it loads.
        QCoreApplication::setApplicationName(QStringLiteral("K7 LS515/LS215 scale driver for 1C (Native)."));
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.1.23"));
    }

    void goods_data()
    {
        // The fixed rows cover defaults, text needing escapes, broken surrogates, empty texts,
        // extreme integers, awkward prices, and message counts on each side of 10, 20 and 100.
        QTest::addColumn<MLabelData>("goods");

        QTest::newRow("defaults") << MLabelData();
        MLabelData texts;
        // This name holds a quote, backslash, slash, tab, CR, LF, backspace, form feed, 0x1D, 0x01
        // and 0x7F beside Cyrillic, so every escape choice of both writers is compared at once.
        texts.name = QStringLiteral("Сыр \"Гауда\" 45%\t\\ C:\\path/x\x1d\r\n\b\f") + QChar(0x01) + QChar(0x7F);
        texts.barCode = QStringLiteral("2000000001234");
        texts.pictureFileName = QStringLiteral("images/сыр.png");
        texts.secondPictureFileName = QStringLiteral("\\\\server\\share\\b.png");
        texts.messages = QStringList{QStringLiteral("Состав: молоко"), QString(), QStringLiteral("\"quoted\"")};
        QTest::newRow("escapes, cyrillic, all optional keys") << texts;
        MLabelData broken;
        // The units are a lone high, an ASCII letter, a lone low, a valid pair for U+1F600, and a
        // high unit as the last unit of the string.
        broken.name = QString(QChar(0xD83D)) + QStringLiteral("a") + QChar(0xDE00) + QString::fromUcs4(U"\U0001F600")
                      + QChar(0xDBFF);
        broken.messages = QStringList{QString(QChar(0xDC00)), QString(QChar(0xFEFF)) + QStringLiteral("bom")};
        QTest::newRow("lone surrogates, pair, BOM") << broken;
        MLabelData empty;
        // This row uses a null name, two null messages and an empty but non-null bar code, which
        // both writers must treat alike.
        empty.name = QString();
        empty.messages = QStringList{QString(), QString()};
        empty.barCode = QStringLiteral("");
        QTest::newRow("empty texts, empty optional keys left out") << empty;
        MLabelData numbers;
        numbers.number = std::numeric_limits<int>::min();
        numbers.addCode = std::numeric_limits<qint64>::min();
        numbers.shelfLife = -48;
        numbers.ownerGroup = -1;
        numbers.dep = std::numeric_limits<int>::max();
        numbers.barCodeType = 0;
        numbers.labelNumber = -7;
        // -0.0078125 is -1/128 and exact in binary, so any mismatch comes from formatting rather
        // than rounding.
        numbers.price = -0.0078125;
        QTest::newRow("extreme and negative numbers") << numbers;
        MLabelData bigCode;
        bigCode.addCode = std::numeric_limits<qint64>::max();
        bigCode.price = 1e20;
        QTest::newRow("largest add code, huge price") << bigCode;
        // The list holds decimals with no exact binary form (0.1, 0.005), a negative zero, tiny
        // values, and one at the edge of double precision. Each row name prints the price with
        // %.17g, so the stored value shows in a failure.
        const double prices[] = {12.34, 0.1, 99.99, 0.005, 1234567.891, 0.0000005, -0.0, 1e-9, 999999999.9999995};
        for (const double price : prices) {
            MLabelData goods;
            goods.price = price;
            QTest::addRow("price %.17g", price) << goods;
        }
        for (const int count : {1, 2, 9, 10, 11, 19, 20, 21, 99, 100, 101, 123}) {
            QTest::addRow("%d messages", count) << goodsWithMessages(count);
        }
    }

    void goods()
    {
        QFETCH(MLabelData, goods);
        const MK7ProtocolSimplePrepare protocol;
        bool ok = false;
        // The id is 41 on both sides. The writer must report success before its bytes are
        // compared.
        const QByteArray written =
            writtenRequest<MLabelData>(protocol, 41, QStringLiteral("UpdateGoods"), goods, MSensorPayloads::goodsParams, &ok);
        QVERIFY(ok);
        QCOMPARE(written, generalRequest(protocol, 41, QStringLiteral("UpdateGoods"), paramsMap<MLabelData>(goods, MSensorPayloads::goodsParams)));
    }

    void generatedGoods()
    {
        const MK7ProtocolSimplePrepare protocol;
        // The fixed seed makes every run draw the same 3000 items, so a failing item index can be
        // reproduced.
        QRandomGenerator random(20260305);
        for (int i = 0; i < 3000; ++i) {
            const MLabelData goods = randomGoods(random);
            const QByteArray written =
                writtenRequest<MLabelData>(protocol, i, QStringLiteral("UpdateGoods"), goods, MSensorPayloads::goodsParams);
            const QByteArray general =
                generalRequest(protocol, i, QStringLiteral("UpdateGoods"), paramsMap<MLabelData>(goods, MSensorPayloads::goodsParams));
            // QFAIL is used instead of QCOMPARE so the message names the item. Percent-encoding
            // turns control characters and non-ASCII bytes into %XX, while spaces, braces, colons,
            // commas and quotes stay readable.
            if (written != general)
                QFAIL(qPrintable(QStringLiteral("item %1:\n%2\ninstead of\n%3")
                                     .arg(i)
                                     .arg(QString::fromLatin1(written.toPercentEncoding(" {}:,\"")),
                                          QString::fromLatin1(general.toPercentEncoding(" {}:,\"")))));
        }
    }

    void groupsAndLabels()
    {
        const MK7ProtocolSimplePrepare protocol;
        QRandomGenerator random(17);
        // Groups and label files go through the same byte comparison, each with its own params
        // function. The id follows the loop, from 0 to 999.
        for (int i = 0; i < 1000; ++i) {
            MGroupData group;
            group.number = randomInt(random);
            group.ownerGroup = randomInt(random);
            group.name = randomText(random, 30);
            group.pictureFileName = randomText(random, 8);
            group.secondPictureFileName = randomText(random, 8);
            QCOMPARE(writtenRequest<MGroupData>(protocol, i, QStringLiteral("UpdateGroups"), group, MSensorPayloads::groupParams),
                     generalRequest(protocol, i, QStringLiteral("UpdateGroups"), paramsMap<MGroupData>(group, MSensorPayloads::groupParams)));

            MLabelFiles label;
            label.labelNumber = randomInt(random);
            label.fileNameFormat = randomText(random, 12);
            label.fileNameMap = randomText(random, 12);
            QCOMPARE(writtenRequest<MLabelFiles>(protocol, i, QStringLiteral("AddLabel"), label, MSensorPayloads::labelParams),
                     generalRequest(protocol, i, QStringLiteral("AddLabel"), paramsMap<MLabelFiles>(label, MSensorPayloads::labelParams)));
        }
    }

    void mergeWithDefaults_data()
    {
        // Keys in ascending order as the writer takes them; the defaults are "application",
        // "compile-date", "version", "version-build".
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("command");
        QTest::newRow("no parameters") << QStringList() << QStringLiteral("EndUpdate");
        // "Z" sorts before "a" because upper case comes first in code order. "appl", a prefix of
        // "application", sorts before it.
        QTest::newRow("before every default") << QStringList{"Z", "a", "appl"} << QStringLiteral("X");
        // "version-buildx" comes just after "version-build", since a prefix sorts first, and 0x7F
        // sorts after every letter.
        QTest::newRow("after every default") << QStringList{"version-buildx", "w", "\x7f"} << QStringLiteral("X");
        QTest::newRow("replacing the first and the last") << QStringList{"application", "version-build"}
                                                          << QStringLiteral("X");
        // "version" is a prefix of both keys and sorts before them, and "-a" and "-b" sort before
        // "-build".
        QTest::newRow("between version and version-build") << QStringList{"version-a", "version-b"} << QStringLiteral("X");
        QTest::newRow("replacing all, one between") << QStringList{"application", "compile-date", "d", "version", "version-build"}
                                                    << QStringLiteral("X");
        QTest::newRow("prefix of a default") << QStringList{"compile", "compile-date-", "versio"} << QStringLiteral("X");
        // The Latin-1 key's first byte is above 0x7F, so it must come after "z" in both writers.
        QTest::newRow("Latin-1 key after ASCII ones") << QStringList{"z", QStringLiteral("\u00e9t\u00e9")}
                                                      << QStringLiteral("X");
        // The command itself needs a quote escaped, a tab escaped and Ж encoded in UTF-8.
        QTest::newRow("command escaped and encoded") << QStringList{"k"} << QStringLiteral("Cmd \"Ж\"\t");
    }

    // Parameters before, between, after and in place of the defaults come out in the
    // order of a sorted map.
    void mergeWithDefaults()
    {
        QFETCH(QStringList, keys);
        QFETCH(QString, command);
        const MK7ProtocolSimplePrepare protocol;
        MK7RequestWriter writer(protocol, 9, command);
        QVariantMap params;
        // QLatin1String holds only a pointer and a size, so each key's bytes are kept in
        // latin1Keys for the rest of the test rather than in a temporary.
        QVector<QByteArray> latin1Keys;
        for (int i = 0; i < keys.size(); ++i) {
            latin1Keys.append(keys.at(i).toLatin1());
            const QLatin1String key(latin1Keys.last().constData(), latin1Keys.last().size());
            // The value type rotates with the key's position: text "v0" for the first key, integer
            // -1 for the second, 2.25 for the third, then text again. Each position around the
            // defaults thus sees each kind.
            switch (i % 3) {
            case 0:
                writer.text(key, QStringLiteral("v%1").arg(i));
                params.insert(keys.at(i), QStringLiteral("v%1").arg(i));
                break;
            case 1:
                writer.integer(key, -i);
                params.insert(keys.at(i), -i);
                break;
            default:
                writer.number(key, i + 0.25);
                params.insert(keys.at(i), i + 0.25);
                break;
            }
        }
        QCOMPARE(writer.finish(), generalRequest(protocol, 9, command, params));
        // A second check ties the helper's merged map to the protocol's own prepareRequest, so the
        // reference the writer is held to is the protocol's.
        QCOMPARE(generalRequest(protocol, 9, command, params), protocol.prepareRequest(9, command, params));
    }

    void unwritablePrice_data()
    {
        // Both writers can only refuse these values: none of them is a finite JSON number.
        QTest::addColumn<double>("price");
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("inf") << std::numeric_limits<double>::infinity();
        QTest::newRow("-inf") << -std::numeric_limits<double>::infinity();
    }

    // Refused as a whole, as the general writer refuses it: never a request without its price.
    void unwritablePrice()
    {
        QFETCH(double, price);
        MLabelData goods = goodsWithMessages(3);
        goods.price = price;
        const MK7ProtocolSimplePrepare protocol;
        // ok and generalOk start true, so only a path that sets them false passes.
        bool ok = true;
        const QByteArray written =
            writtenRequest<MLabelData>(protocol, 5, QStringLiteral("UpdateGoods"), goods, MSensorPayloads::goodsParams, &ok);
        QVERIFY(!ok);
        // isNull rather than isEmpty: the writer must return no request at all.
        QVERIFY(written.isNull());
        bool generalOk = true;
        QVERIFY(generalRequest(protocol, 5, QStringLiteral("UpdateGoods"), paramsMap<MLabelData>(goods, MSensorPayloads::goodsParams), &generalOk)
                    .isNull());
        QVERIFY(!generalOk);
    }

    // python3 reads each request as JSON (control characters raw in strings allowed, as the
    // scale takes them) and gives back its members in their order, every text as \u escapes.
    void pythonReadsTheRequests()
    {
        const MK7ProtocolSimplePrepare protocol;
        QList<MLabelData> items;
        QRandomGenerator random(5);
        for (int i = 0; i < 200; ++i) {
            MLabelData goods = randomGoods(random);
            // Prices are kept to whole cents, so Python's '%.6f' of the parsed double and
            // QByteArray::number with six decimals print the same text.
            goods.price = double(random.bounded(1000000)) / 100.0;
            items.append(goods);
        }
        MLabelData texts;
        texts.name = QStringLiteral("Сыр \"Гауда\"\t\\ /x\x1d") + QChar(0xD83D) + QString::fromUcs4(U"\U0001F600");
        texts.messages = QStringList{QStringLiteral("a"), QString(), QStringLiteral("Ж")};
        items.prepend(texts);

        QByteArray input;
        for (const MLabelData& goods : qAsConst(items))
            input += writtenRequest<MLabelData>(protocol, 3, QStringLiteral("UpdateGoods"), goods, MSensorPayloads::goodsParams)
                     + '\n';
        const K7Test::ChildResult python = K7Test::runPython(
            QStringLiteral("import json, sys\n"
                           "for line in sys.stdin.buffer.read().decode('utf-8').splitlines():\n"
                           "    request = json.loads(line, strict=False, object_pairs_hook=lambda pairs: pairs)\n"
                           "    data = [[k, '%.6f' % v if isinstance(v, float) else v] for k, v in dict(request)['data']]\n"
                           "    print(json.dumps([[k for k, v in request], data], ensure_ascii=True))\n"),
            {}, input);
        QVERIFY2(python.succeeded(), python.standardError.constData());
        // trimmed drops the final newline, so the split yields exactly one line per request.
        const QList<QByteArray> lines = python.standardOutput.trimmed().split('\n');
        QCOMPARE(lines.size(), items.size());

        for (int i = 0; i < items.size(); ++i) {
            // 0x1D went into the hand-made name. With ensure_ascii, Python's output must carry it
            // as an escape, never raw.
            QVERIFY(!lines.at(i).contains('\x1d'));
            bool ok = false;
            const QVariantList read = jsonParse(QString::fromLatin1(lines.at(i)), ok).toList();
            QVERIFY(ok);
            QCOMPARE(read.value(0).toStringList(), (QStringList{"command", "data", "id"}));

            // The expected data is built exactly as generalRequest builds it: defaults overlaid
            // with the item's parameters.
            QVariantMap expected = protocol.prepareData(QString());
            const QVariantMap params = paramsMap<MLabelData>(items.at(i), MSensorPayloads::goodsParams);
            for (auto it = params.cbegin(); it != params.cend(); ++it)
                expected.insert(it.key(), it.value());
            QStringList keys;
            for (const QVariant& member : read.value(1).toList()) {
                const QString key = member.toList().value(0).toString();
                keys.append(key);
                const QVariant value = member.toList().value(1);
                const QVariant want = expected.value(key);
                // Texts are compared after lone surrogates become '?', which is how Qt's UTF-8
                // encoding left them for Python. Doubles are compared as six-decimal text, and
                // everything else as a 64-bit integer, which also covers the qint64 add code.
                if (want.userType() == QMetaType::QString) {
                    QCOMPARE(value.toString(), withoutBrokenSurrogates(want.toString()));
                } else if (want.userType() == QMetaType::Double) {
                    QCOMPARE(value.toString(), QString::fromLatin1(QByteArray::number(want.toDouble(), 'f', 6)));
                } else {
                    QCOMPARE(value.toLongLong(), want.toLongLong());
                }
            }
            // The keys in Python's order must equal the sorted keys of the merged map, which also
            // catches a missing or extra member.
            QCOMPARE(keys, expected.keys());
        }
    }
};

QTEST_GUILESS_MAIN(TestK7RequestWriter)
#include "tst_k7requestwriter.moc"
