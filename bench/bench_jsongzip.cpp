// Throughput of the smart scale's data path: a goods list written as JSON and read back,
// and a 16 KiB file part compressed at level 9.
#include "foundation/gzcompressor.h"
#include "foundation/json.h"

#include <QtTest>

// QtTest runs initTestCase before the benchmark slots, so the goods, their JSON text and the file
// part are built once and stay outside every timed loop.
class BenchJsonGzip : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void serializeGoods();
    void parseGoods();
    void gzipFilePart();

private:
    QVariant m_goods;
    QByteArray m_goodsText;
    QByteArray m_filePart;
};

void BenchJsonGzip::initTestCase()
{
    QVariantList goods;
    for (int i = 0; i < 2000; ++i) {
        QVariantMap item;
        item.insert(QStringLiteral("plu"), i + 1);
        // Codes start at a 13-digit value beyond the range of int, so the JSON writer meets 64-bit
        // integers.
        item.insert(QStringLiteral("code"), qlonglong(4600000000000) + i);
        // Cyrillic text and embedded quotes make every name need UTF-8 output and escaping.
        item.insert(QStringLiteral("name"), QStringLiteral("Яблоки \"Гренни\" %1 кг").arg(i));
        item.insert(QStringLiteral("price"), 99.9 + i);
        item.insert(QStringLiteral("group"), i % 17);
        goods.append(item);
    }
    QVariantMap request;
    request.insert(QStringLiteral("command"), QStringLiteral("AddGoods"));
    request.insert(QStringLiteral("data"), goods);
    m_goods = request;
    // Serialized once here so that parseGoods times only the parse.
    m_goodsText = jsonSerialize(m_goods);
    // Appends numbered fields until the part holds at least 16384 bytes; the truncate then cuts it
    // to exactly 16 KiB.
    for (int i = 0; m_filePart.size() < 16384; ++i)
        m_filePart += QByteArray::number(i * 7919) + ";label;";
    m_filePart.truncate(16384);
}

void BenchJsonGzip::serializeGoods()
{
    QBENCHMARK {
        QVERIFY(!jsonSerialize(m_goods).isNull());
    }
}

void BenchJsonGzip::parseGoods()
{
    const QString text = QString::fromUtf8(m_goodsText);
    QBENCHMARK {
        bool ok = false;
        jsonParse(text, ok);
        QVERIFY(ok);
    }
}

void BenchJsonGzip::gzipFilePart()
{
    QBENCHMARK {
        QByteArray out;
        QVERIFY(MGZCompressor::gzipCompress(m_filePart, out, 9));
    }
}

QTEST_GUILESS_MAIN(BenchJsonGzip)
#include "bench_jsongzip.moc"
