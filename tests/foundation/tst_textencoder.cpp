// Texts through a codec's table: always the bytes the codec itself gives, for every unit, for
// texts the table must hand back to the codec (surrogates, characters ICU drops) and for
// random texts; codecs that are not single-byte never use a table. Python's codecs are the
// outside reference for the characters a code page maps.
#include "childprocess.h"
#include "textencoder.h"

#include <QRandomGenerator>
#include <QTextCodec>
#include <QtTest>

namespace {

// Single-byte codecs the drivers may be given: the scales' own and two other Cyrillic ones.
const char* const cyrillicCodePages[] = {"Windows-1251", "KOI8-R", "IBM866"};

QString units(std::initializer_list<ushort> aUnits)
{
    QString text;
    for (const ushort unit : aUnits)
        text.append(QChar(unit));
    return text;
}

// Texts where a table could go wrong: surrogates alone, in pairs and at either end, the
// characters ICU leaves out rather than replacing, unmappable ones, the non-characters.
QList<QPair<const char*, QString>> awkwardTexts()
{
    const QString bread = QStringLiteral("Хлеб");
    return {
        {"empty", QString()},
        {"ascii", QStringLiteral("Milk 3.2% 1 l")},
        {"cyrillic", QStringLiteral("Сыр «Российский» №1 — 45%")},
        {"line feed and nul", units({'a', '\n', 0, 'b', '\r'})},
        {"pair", units({0xD83D, 0xDE00})},
        {"pair amid text", bread + units({0xD83D, 0xDE00}) + bread},
        {"lone high at the end", bread + units({0xD83D})},
        {"lone high amid text", bread + units({0xD83D}) + bread},
        {"lone high alone", units({0xD800})},
        {"lone low", bread + units({0xDC00}) + bread},
        {"low then high", units({0xDFFF, 0xDBFF})},
        {"two highs then a low", units({0xD83D, 0xD83D, 0xDE00})},
        {"replacement character", bread + units({0xFFFD})},
        {"non-characters", units({0xFFFE, 0xFFFF, 0xFDD0}) + bread},
        {"unmappable", QStringLiteral("日本 ©") + bread},
        {"zero-width space", bread + units({0x200B}) + bread},
        {"byte order mark", units({0xFEFF}) + bread},
        {"variation selector", bread + units({0xFE0F})},
    };
}

// A text of up to 40 units, most from ASCII and Cyrillic, some from anywhere in the BMP, the
// surrogates included.
QString randomText(QRandomGenerator& aRandom)
{
    QString text;
    const int length = int(aRandom.bounded(41));
    for (int i = 0; i < length; ++i) {
        const quint32 kind = aRandom.bounded(10);
        if (kind < 4)
            text.append(QChar(ushort(0x20 + aRandom.bounded(0x5F))));
        else if (kind < 8)
            text.append(QChar(ushort(0x0400 + aRandom.bounded(0x60))));
        else if (kind < 9)
            text.append(QChar(ushort(0x2000 + aRandom.bounded(0x70))));
        else
            text.append(QChar(ushort(aRandom.bounded(0x10000))));
    }
    return text;
}

} // namespace

class TestTextEncoder : public QObject
{
    Q_OBJECT

private slots:
    void singleByteCodecs_data()
    {
        QTest::addColumn<QByteArray>("codecName");
        for (const char* name : cyrillicCodePages)
            QTest::newRow(name) << QByteArray(name);
    }

    void singleByteCodecs()
    {
        QFETCH(QByteArray, codecName);
        QTextCodec* codec = QTextCodec::codecForName(codecName);
        QVERIFY(codec);
        const MTextEncoder encoder(codec);
        QVERIFY(encoder.usesTable());
        QCOMPARE(encoder.codec(), codec);

        // Every unit alone, the surrogates too.
        for (int unit = 0; unit < 0x10000; ++unit) {
            const QString text {QChar(ushort(unit))};
            const QByteArray expected = codec->fromUnicode(text);
            if (encoder.encode(text) != expected)
                QFAIL(qPrintable(QStringLiteral("U+%1 gives %2, the codec %3")
                                     .arg(unit, 4, 16, QLatin1Char('0'))
                                     .arg(QString::fromLatin1(encoder.encode(text).toHex()),
                                          QString::fromLatin1(expected.toHex()))));
        }

        for (const auto& awkward : awkwardTexts())
            QVERIFY2(encoder.encode(awkward.second) == codec->fromUnicode(awkward.second), awkward.first);

        QRandomGenerator random(20260419);
        for (int i = 0; i < 5000; ++i) {
            const QString text = randomText(random);
            if (encoder.encode(text) != codec->fromUnicode(text))
                QFAIL(qPrintable(QStringLiteral("random text %1: %2")
                                     .arg(i)
                                     .arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(text.utf16()),
                                                                         text.size() * 2)
                                                                  .toHex(' ')))));
        }
    }

    // Whatever maps a printable character in Python's code page maps it alike here. (ICU's IBM
    // code pages place three control characters elsewhere than Python's: the control
    // characters are held against the codec itself above.)
    void pythonCodePages_data()
    {
        QTest::addColumn<QByteArray>("codecName");
        QTest::addColumn<QString>("pythonName");
        QTest::newRow("Windows-1251") << QByteArray("Windows-1251") << QStringLiteral("cp1251");
        QTest::newRow("KOI8-R") << QByteArray("KOI8-R") << QStringLiteral("koi8_r");
        QTest::newRow("IBM866") << QByteArray("IBM866") << QStringLiteral("cp866");
    }

    void pythonCodePages()
    {
        QFETCH(QByteArray, codecName);
        QFETCH(QString, pythonName);
        static const char script[] =
            "import sys\n"
            "for u in range(0x10000):\n"
            "    if u < 0x20 or u == 0x7F or 0xD800 <= u <= 0xDFFF: continue\n"
            "    try: b = chr(u).encode(sys.argv[1])\n"
            "    except UnicodeEncodeError: continue\n"
            "    print('%04x %s' % (u, b.hex()))\n";
        const K7Test::ChildResult python = K7Test::runPython(QString::fromLatin1(script), {pythonName});
        QVERIFY2(python.succeeded(), python.standardError.constData());
        const QList<QByteArray> lines = python.standardOutput.trimmed().split('\n');
        // Each of these code pages maps 222 or more printable characters.
        QVERIFY(lines.size() >= 222);

        const MTextEncoder encoder(QTextCodec::codecForName(codecName));
        QVERIFY(encoder.usesTable());
        QString all;
        QByteArray allBytes;
        for (const QByteArray& line : lines) {
            const QList<QByteArray> fields = line.split(' ');
            QCOMPARE(fields.size(), 2);
            const QString text {QChar(ushort(fields.at(0).toUInt(nullptr, 16)))};
            const QByteArray bytes = QByteArray::fromHex(fields.at(1));
            QCOMPARE(encoder.encode(text).toHex(), bytes.toHex());
            all += text;
            allBytes += bytes;
        }
        QCOMPARE(encoder.encode(all), allBytes);
    }

    void otherCodecsUseNoTable_data()
    {
        QTest::addColumn<QByteArray>("codecName");
        QTest::newRow("UTF-8") << QByteArray("UTF-8");
        QTest::newRow("UTF-16LE") << QByteArray("UTF-16LE");
        QTest::newRow("Shift_JIS") << QByteArray("Shift_JIS");
    }

    void otherCodecsUseNoTable()
    {
        QFETCH(QByteArray, codecName);
        QTextCodec* codec = QTextCodec::codecForName(codecName);
        if (!codec)
            QSKIP("The codec is not available here.");
        const MTextEncoder encoder(codec);
        QVERIFY(!encoder.usesTable());
        for (const auto& awkward : awkwardTexts())
            QVERIFY2(encoder.encode(awkward.second) == codec->fromUnicode(awkward.second), awkward.first);
    }
};

QTEST_APPLESS_MAIN(TestTextEncoder)
#include "tst_textencoder.moc"
