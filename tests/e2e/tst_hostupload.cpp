// Uploads as 1C's equipment library makes them: the host program's table splitter, the
// batches and states it calls UploadGoods and UploadProductImages with, the session id it
// passes on, and a whole session against an emulated smart scale.
#include "hostrun.h"
#include "smartscaleemulator.h"
#include "tablesplitter.h"
#include "tests/support/smartscaletesting.h"

#include <QtTest>

#include <QFile>
#include <QJsonArray>

namespace {


// Runs the splitter on the UTF-8 bytes of the text and turns each cut record back into a QString.
// The success flag and problem text are handed out only when the caller gives somewhere to put
// them, and whatever records the splitter left are returned either way.
QStringList splitToList(const QString& aXml, bool* aSplit = nullptr, QString* aProblem = nullptr)
{
    std::vector<std::string> records;
    std::string problem;
    const bool split = TableSplitter::splitRecords(aXml.toStdString(), records, problem);
    if (aSplit)
        *aSplit = split;
    if (aProblem)
        *aProblem = QString::fromStdString(problem);
    QStringList list;
    for (const std::string& record : records)
        list.append(QString::fromStdString(record));
    return list;
}

// Record n of a test table. The forms vary as 1C's files and hand-made ones do: quoted
// '>' and '/' in values, single quotes, entities, an element with an end tag and a child.
QString sampleRecord(int aPlu)
{
    const QString plu = QString::number(aPlu);
    // The remainder of the PLU picks one of four forms, so a table cycles through them: PLU 1 uses
    // single quotes, 2 an end tag with a child, 3 a tag spread over lines, and 4 double quotes
    // with '>' and '/' in the name. Each %1 is the PLU, used for both PLU and Code.
    switch (aPlu % 4) {
    case 0:
        return QStringLiteral("<Record PLU=\"%1\" Code=\"%1\" Name=\"Сыр &quot;Российский&quot; > 45%/50%\" Price=\"1,50\"/>").arg(plu);
    case 1:
        return QStringLiteral("<Record PLU='%1' Code='%1' Name='Кефир \"1%\" &lt;1 л&gt;' Price='2,75' />").arg(plu);
    case 2:
        return QStringLiteral("<Record PLU=\"%1\" Code=\"%1\" Name=\"Хлеб/батон\" Price=\"3\">\n  <Note Text=\"a/>b\"/>\n</Record>").arg(plu);
    default:
        return QStringLiteral("<Record\n  PLU=\"%1\"\n  Code=\"%1\"\n  Name=\"Яблоки &amp; груши\"\n  Price=\"4,10\"\n/>").arg(plu);
    }
}

QString sampleTable(int aRecords)
{
    // The comment before the table holds "<Record/>", so the splitter must not take markup inside
    // comments. Records are numbered from 1, so a record's PLU also gives its position in the
    // table, which sessionUpload relies on.
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- выгрузка <Record/> -->\n<Table>\n");
    for (int plu = 1; plu <= aRecords; ++plu)
        xml += QStringLiteral("  ") + sampleRecord(plu) + QLatin1Char('\n');
    return xml + QStringLiteral("</Table>\n");
}

// The name the scale must show for record n.
QString sampleName(int aPlu)
{
    // Follows the same cycle as sampleRecord with the entities decoded. For example, PLU 4 maps to
    // the name whose &quot; become plain quotes while the raw '>' stays.
    switch (aPlu % 4) {
    case 0: return QStringLiteral("Сыр \"Российский\" > 45%/50%");
    case 1: return QStringLiteral("Кефир \"1%\" <1 л>");
    case 2: return QStringLiteral("Хлеб/батон");
    default: return QStringLiteral("Яблоки & груши");
    }
}

QString writeFile(const QString& aFolder, const QString& aName, const QByteArray& aBytes)
{
    // Returns an empty string when the file cannot be opened or not every byte is written, so
    // callers check for an empty path before they run the host.
    const QString path = QDir(aFolder).absoluteFilePath(aName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(aBytes) != aBytes.size())
        return QString();
    return path;
}

// "state:records" of every upload event, in order.
QStringList uploadCalls(const MHostRun& aRun, const QString& aMethod)
{
    // Batches must arrive numbered 1, 2, 3 and so on, all for aMethod. If any event breaks this, a
    // single "unexpected event" entry replaces the list, so the comparison fails. For example, 201
    // goods at the default batch size give "first:200" then "last:1".
    QStringList calls;
    int expectedBatch = 1;
    for (const QJsonObject& upload : aRun.all(QStringLiteral("upload"))) {
        if (upload.value(QLatin1String("method")).toString() != aMethod
            || upload.value(QLatin1String("batch")).toInt() != expectedBatch++)
            return {QStringLiteral("unexpected event")};
        calls.append(QStringLiteral("%1:%2").arg(upload.value(QLatin1String("state")).toString())
                         .arg(upload.value(QLatin1String("records")).toInt()));
    }
    return calls;
}

QJsonObject firstParam(const QJsonObject& aCall)
{
    // The first parameter of a call event: for Open it holds the session id, for Close the id
    // passed back.
    return aCall.value(QLatin1String("params")).toArray().at(0).toObject();
}

} // namespace

class TestHostUpload : public QObject
{
    Q_OBJECT
private slots:
    void splitRecords_data();
    void splitRecords();
    void refusedTables_data();
    void refusedTables();
    void batches_data();
    void batches();
    void unsplittableFile_data();
    void unsplittableFile();
    void strictExitCode_data();
    void strictExitCode();
    void sessionUpload();
    void hostileTables_data();
    void hostileTables();
};

// Each row gives a table and the exact substrings the splitter must cut out of it, markup and line
// breaks included. In the end-tag row the nested Record stays inside its parent's text and is not
// a record of its own.
void TestHostUpload::splitRecords_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QStringList>("records");

    const QString r1 = QStringLiteral("<Record PLU=\"1\"/>");
    QTest::newRow("empty table") << QStringLiteral("<Table/>") << QStringList();
    QTest::newRow("no records") << QStringLiteral("<?xml version=\"1.0\"?>\n<Table>\n</Table>\n") << QStringList();
    QTest::newRow("1C's form") << QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Table>%1<Record PLU=\"2\" Name=\"b\"/></Table>").arg(r1)
                               << QStringList {r1, QStringLiteral("<Record PLU=\"2\" Name=\"b\"/>")};
    // The byte-order mark is one character before <Table>. The splitter must step over it and not
    // report it as text outside the table.
    QTest::newRow("byte-order mark") << QStringLiteral("\xFEFF<Table>%1</Table>").arg(r1) << QStringList {r1};
    QTest::newRow("quoted > and /")
        << QStringLiteral("<Table><Record Name=\"a > b\" Picture=\"x/y.png\" End=\"/>\"/></Table>")
        << QStringList {QStringLiteral("<Record Name=\"a > b\" Picture=\"x/y.png\" End=\"/>\"/>")};
    QTest::newRow("single quotes around double quotes")
        << QStringLiteral("<Table><Record Name='say \"hi\" >' Price='1'/></Table>")
        << QStringList {QStringLiteral("<Record Name='say \"hi\" >' Price='1'/>")};
    QTest::newRow("end tag with a child and text")
        << QStringLiteral("<Table><Record PLU=\"3\">text <Note A=\"x/>\"/> <Record PLU=\"9\"/></Record ></Table>")
        << QStringList {QStringLiteral("<Record PLU=\"3\">text <Note A=\"x/>\"/> <Record PLU=\"9\"/></Record >")};
    QTest::newRow("records deeper down are not the table's")
        << QStringLiteral("<Table><Group><Record PLU=\"7\"/></Group>%1</Table>").arg(r1) << QStringList {r1};
    QTest::newRow("other elements, comments, CDATA and instructions")
        << QStringLiteral("<Table><Records/><!-- <Record/> --><![CDATA[<Record/>]]><?pi <Record/>?>%1<RecordX/></Table>").arg(r1)
        << QStringList {r1};
    QTest::newRow("document type and a comment after the table")
        << QStringLiteral("<!DOCTYPE Table [<!ELEMENT Table ANY>]><Table>%1</Table><!-- end -->\n").arg(r1) << QStringList {r1};
    QTest::newRow("line breaks inside the tag")
        << QStringLiteral("<Table>\r\n<Record\r\n PLU=\"1\"\r\n/>\r\n</Table>") << QStringList {QStringLiteral("<Record\r\n PLU=\"1\"\r\n/>")};
}

// The records are cut out byte for byte, and python's XML parser finds as many Record
// children of the table.
void TestHostUpload::splitRecords()
{
    // split starts false, so passing proves the splitter set it. The python script counts only
    // element children of the document element named Record, so Records inside a Group or inside
    // another Record are not counted, just as the splitter leaves them. The helper must also
    // report no parse problem, so every row is a table a strict parser accepts.
    QFETCH(QString, xml);
    QFETCH(QStringList, records);
    bool split = false;
    QString problem;
    QCOMPARE(splitToList(xml, &split, &problem), records);
    QVERIFY2(split, qPrintable(problem));

    QString pythonCount;
    const QString error = MHostRunner::checkXmlWithPython(
        xml, QStringLiteral("out(str(sum(1 for n in doc.documentElement.childNodes "
                            "if n.nodeType == n.ELEMENT_NODE and n.tagName == 'Record')))"),
        &pythonCount);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(pythonCount.toInt(), records.size());
}

// The expected problem is a fragment that must occur in the splitter's message, not the whole
// message.
void TestHostUpload::refusedTables_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("problem");

    QTest::newRow("nothing") << QString() << QStringLiteral("no <Table> element");
    QTest::newRow("declaration only") << QStringLiteral("<?xml version=\"1.0\"?>") << QStringLiteral("no <Table> element");
    QTest::newRow("other document element") << QStringLiteral("<Goods><Record/></Goods>") << QStringLiteral("not <Table>");
    QTest::newRow("tag never ends") << QStringLiteral("<Table><Record PLU=\"1\"</Table>") << QStringLiteral("never ends");
    QTest::newRow("quote never ends") << QStringLiteral("<Table><Record PLU=\"1/></Table>") << QStringLiteral("never ends");
    QTest::newRow("table never closed") << QStringLiteral("<Table><Record/>") << QStringLiteral("<Table> is never closed");
    QTest::newRow("record never closed") << QStringLiteral("<Table><Record></Table>") << QStringLiteral("closes <Record>");
    QTest::newRow("stray end tag") << QStringLiteral("<Table/></Record>") << QStringLiteral("closes nothing");
    QTest::newRow("second document element") << QStringLiteral("<Table/><Table/>") << QStringLiteral("second document element");
    QTest::newRow("text outside") << QStringLiteral("<Table/>junk") << QStringLiteral("text outside the table");
    QTest::newRow("comment never ends") << QStringLiteral("<Table><!-- </Table>") << QStringLiteral("comment");
    QTest::newRow("bare <") << QStringLiteral("<Table>< Record/></Table>") << QStringLiteral("starts no tag");
}

void TestHostUpload::refusedTables()
{
    QFETCH(QString, xml);
    QFETCH(QString, problem);
    // split starts true, so the check below proves the splitter cleared it. On refusal no record
    // may come back, even when the table held a complete Record before the fault, as in the
    // unclosed-table row.
    bool split = true;
    QString said;
    QCOMPARE(splitToList(xml, &split, &said), QStringList());
    QVERIFY(!split);
    QVERIFY2(said.contains(problem), qPrintable(said));
}

// A batch of 0 leaves out the --batch option and keeps the host's default, which the rows pin at
// 200: 200 records fit one call, while 201 need two. A lone call is marked "last", the first of
// several "first", and those in between "regular". An empty table still makes one call, with no
// records.
void TestHostUpload::batches_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("batch"); // 0: the default
    QTest::addColumn<QStringList>("calls");

    const QString goods = QStringLiteral("upload-goods");
    QTest::newRow("empty table") << goods << 0 << 0 << QStringList {QStringLiteral("last:0")};
    QTest::newRow("1") << goods << 1 << 0 << QStringList {QStringLiteral("last:1")};
    QTest::newRow("200") << goods << 200 << 0 << QStringList {QStringLiteral("last:200")};
    QTest::newRow("201") << goods << 201 << 0 << QStringList {QStringLiteral("first:200"), QStringLiteral("last:1")};
    QTest::newRow("401") << goods << 401 << 0
                         << QStringList {QStringLiteral("first:200"), QStringLiteral("regular:200"), QStringLiteral("last:1")};
    QTest::newRow("5 by 2") << goods << 5 << 2
                            << QStringList {QStringLiteral("first:2"), QStringLiteral("regular:2"), QStringLiteral("last:1")};
    QTest::newRow("images 3 by 1") << QStringLiteral("upload-images") << 3 << 1
                                   << QStringList {QStringLiteral("first:1"), QStringLiteral("regular:1"), QStringLiteral("last:1")};
}

// Without an open session the component answers false; what counts here is how the host
// program cut the table into calls.
void TestHostUpload::batches()
{
    QFETCH(QString, command);
    QFETCH(int, records);
    QFETCH(int, batch);
    QFETCH(QStringList, calls);

    const QString folder = MHostRunner::scenarioFolder(QStringLiteral("batches-%1").arg(QTest::currentDataTag()));
    const QString file = writeFile(folder, QStringLiteral("table.xml"), sampleTable(records).toUtf8());
    QVERIFY(!file.isEmpty());
    QStringList args {command, file};
    // The option is appended only when the row sets a batch, so the default-size rows run without
    // it.
    if (batch)
        args << QStringLiteral("--batch=%1").arg(batch);
    const MHostRun run = MHostRunner::run(args, folder);
    QVERIFY2(run.clean(), run.standardError.constData());

    const QString method = command == QLatin1String("upload-goods") ? QStringLiteral("UploadGoods")
                                                                      : QStringLiteral("UploadProductImages");
    QCOMPARE(uploadCalls(run, method), calls);
    // The summary must agree with the events: one call for each listed entry, and the full record
    // count of the table.
    const QJsonObject summary = run.first(QStringLiteral("upload-summary"));
    QCOMPARE(summary.value(QLatin1String("method")).toString(), method);
    QCOMPARE(summary.value(QLatin1String("calls")).toInt(), calls.size());
    QCOMPARE(summary.value(QLatin1String("records")).toInt(), records);
    QCOMPARE(summary.value(QLatin1String("success")).toBool(), false);
}

void TestHostUpload::unsplittableFile_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<QString>("problem");

    QTest::newRow("missing file") << QByteArray() << QStringLiteral("cannot read the file");
    QTest::newRow("unfinished tag") << QByteArray("<Table><Record PLU=\"1\"\n</Table>")
                                    << QStringLiteral("a tag that never ends (line 1)");
    QTest::newRow("not a table") << QByteArray("{\"PLU\": 1}") << QStringLiteral("text outside the table (line 1)");
}

// A file the host program cannot split is reported and nothing is called; the next
// command still runs, and --strict makes the run fail.
void TestHostUpload::unsplittableFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, problem);

    const QString folder = MHostRunner::scenarioFolder(QStringLiteral("unsplittable-%1").arg(QTest::currentDataTag()));
    // In the missing-file row the path points at absent.xml, which is never created; the other
    // rows write table.xml and use its path.
    QString file = QDir(folder).absoluteFilePath(QStringLiteral("absent.xml"));
    if (!content.isNull())
        file = writeFile(folder, QStringLiteral("table.xml"), content);
    // GetVersion comes after the upload, so the run shows that the host went on after the refused
    // file.
    const MHostRun run = MHostRunner::run({QStringLiteral("--strict"), QStringLiteral("upload-goods"), file,
                                           QStringLiteral("call"), QStringLiteral("GetVersion")},
                                          folder);
    QVERIFY2(run.finished, run.standardError.constData());
    QCOMPARE(run.exitCode, 1);

    const QList<QJsonObject> uploads = run.all(QStringLiteral("upload"));
    // There must be exactly one upload event, carrying the problem and the file path, and no
    // summary, because the host stopped before making any call. The single call counted is
    // GetVersion.
    QCOMPARE(uploads.size(), 1);
    QCOMPARE(uploads.first().value(QLatin1String("problem")).toString(), problem);
    QCOMPARE(uploads.first().value(QLatin1String("file")).toString(), file);
    QVERIFY(run.all(QStringLiteral("upload-summary")).isEmpty());
    QCOMPARE(run.calls().size(), 1);
}

// The rows set the exit codes apart. A false answer gives 0 without --strict and 1 with it. A text
// answer stays 0 even under --strict. An unknown method gives 1. A bad --batch value gives 2,
// without --strict and with x.xml never written.
void TestHostUpload::strictExitCode_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");

    const QString strict = QStringLiteral("--strict");
    // The session "{no-such-session}" was never opened, so Close answers false.
    const QStringList falseAnswer {QStringLiteral("call"), QStringLiteral("Close"), QStringLiteral("s:{no-such-session}")};
    const QStringList textAnswer {QStringLiteral("call"), QStringLiteral("GetVersion")};
    const QStringList unknownMethod {QStringLiteral("call"), QStringLiteral("NoSuchMethod")};
    QTest::newRow("false answer") << falseAnswer << 0;
    QTest::newRow("false answer, strict") << (QStringList {strict} + falseAnswer) << 1;
    QTest::newRow("text answer, strict") << (QStringList {strict} + textAnswer) << 0;
    QTest::newRow("unknown method, strict") << (QStringList {strict} + unknownMethod) << 1;
    QTest::newRow("batch of 0") << QStringList {QStringLiteral("upload-goods"), QStringLiteral("x.xml"), QStringLiteral("--batch=0")}
                                << 2;
    QTest::newRow("batch not a number")
        << QStringList {QStringLiteral("upload-images"), QStringLiteral("x.xml"), QStringLiteral("--batch=2x")} << 2;
}

void TestHostUpload::strictExitCode()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    // All rows share one scenario folder.
    const MHostRun run = MHostRunner::run(args, MHostRunner::scenarioFolder(QStringLiteral("strict")));
    QVERIFY2(run.finished, run.standardError.constData());
    QCOMPARE(run.exitCode, exitCode);
}

// The whole road: Open hands over a session id, the host program passes it to every
// upload call and to Close, and the scale ends up with every record of the file in order,
// its texts unchanged by the cutting.
void TestHostUpload::sessionUpload()
{
    // The emulator is started first because its port goes to the component through the ScalePort
    // setting.
    const std::unique_ptr<MSmartScaleEmulator> started = K7SmartTesting::startEmulator();
    QVERIFY(started);
    MSmartScaleEmulator& emulator = *started;

    // 401 records at the default batch of 200 give three calls, first:200, regular:200 and last:1,
    // which is the smallest table that uses every state.
    constexpr int records = 401;
    const QString folder = MHostRunner::scenarioFolder(QStringLiteral("session-upload"));
    const QString file = writeFile(folder, QStringLiteral("goods.xml"), sampleTable(records).toUtf8());
    QVERIFY(!file.isEmpty());
    // The settings come before Open. The word "session" after Close stands for the id Open
    // returned; the upload command passes that same id on its own.
    const MHostRun run = MHostRunner::run(
        {QStringLiteral("--strict"), QStringLiteral("set"), QStringLiteral("ScaleModel=i:0"), QStringLiteral("set"),
         QStringLiteral("ScaleIP=127.0.0.1"), QStringLiteral("set"), QStringLiteral("ScalePort=i:%1").arg(emulator.port()),
         QStringLiteral("set"), QStringLiteral("EnableDebug=b:true"), QStringLiteral("call"), QStringLiteral("Open"),
         QStringLiteral("upload-goods"), file, QStringLiteral("call"), QStringLiteral("Close"), QStringLiteral("session")},
        folder);
    QVERIFY2(run.clean(), run.standardError.constData());

    const QList<QJsonObject> calls = run.calls();
    // calls holds only Open and Close; the upload calls show up as upload events instead.
    QCOMPARE(calls.size(), 2);
    const QString session = firstParam(calls.at(0)).value(QLatin1String("value")).toString();
    QCOMPARE(session.size(), 38);
    // Close must receive the id as text, identical to the value Open returned, and must answer
    // true.
    QCOMPARE(firstParam(calls.at(1)).value(QLatin1String("type")).toString(), QStringLiteral("text"));
    QCOMPARE(firstParam(calls.at(1)).value(QLatin1String("value")).toString(), session);
    QVERIFY(calls.at(1).value(QLatin1String("result")).toObject().value(QLatin1String("value")).toBool());

    QCOMPARE(uploadCalls(run, QStringLiteral("UploadGoods")),
             (QStringList {QStringLiteral("first:200"), QStringLiteral("regular:200"), QStringLiteral("last:1")}));
    // Every batch must answer true, not just the last one.
    for (const QJsonObject& upload : run.all(QStringLiteral("upload")))
        QVERIFY(upload.value(QLatin1String("result")).toObject().value(QLatin1String("value")).toBool());
    QVERIFY(run.first(QStringLiteral("upload-summary")).value(QLatin1String("success")).toBool());

    // The component saw the states in order, each call for the session Open made.
    const QString log = MHostRunner::readLog(folder);
    // before counts the goods sent ahead of each state: 0 for first, 200 for regular, 400 for
    // last. Each log line must also carry the session id from Open.
    int before = 0;
    for (const QString& state : {QStringLiteral("first"), QStringLiteral("regular"), QStringLiteral("last")}) {
        const QString line = QStringLiteral("Scale ID: %1. State data: %2. Goods before: %3.").arg(session, state).arg(before);
        QVERIFY2(log.contains(line), qPrintable(line));
        before += 200;
    }

    // The goods are checked by index, so their order must match the file: item 3 must have
    // goods-no 4 and the decoded name of the fourth form, with plain quotes and a raw '>'.
    const QList<QVariantMap> goods = emulator.goods();
    QCOMPARE(goods.size(), records);
    for (int i = 0; i < records; ++i) {
        QCOMPARE(goods.at(i).value(QStringLiteral("goods-no")).toInt(), i + 1);
        QCOMPARE(goods.at(i).value(QStringLiteral("goods-name")).toString(), sampleName(i + 1));
    }
    // The emulator must have recorded no protocol violations during the session.
    QCOMPARE(emulator.violations(), QStringList());
}

// fromFile rows go through the host's splitter, which sends each record in a table of its own. The
// other rows pass the xml unchanged in a single call. description is the exact parse error the
// component must report, and scode is the value reported with it, which differs between the two
// methods.
void TestHostUpload::hostileTables_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("fromFile"); // through upload-goods or upload-images, else through call
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("scode");

    // 30000 levels overflow the 8 MB stack of the host program's thread. The host program
    // sends the record on one line, in a table of its own; the reader stops at the '>' of
    // the 255th element inside the record.
    const QString record = QStringLiteral("<Record PLU=\"1\" Code=\"1\" Name=\"n\" Price=\"1\" Picture=\"AAAA\">");
    const QString deep = QStringLiteral("<Table>\n") + record + QStringLiteral("<a>").repeated(30000)
        + QStringLiteral("</a>").repeated(30000) + QStringLiteral("</Record>\n</Table>\n");
    // Worked through: the 38-character declaration plus <Table> make 45, the record's start tag
    // adds 59, and 255 "<a>" tags add 765, so the error must name column 869.
    const int deepColumn =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Table>").size() + record.size() + 255 * 3;
    const QString deepError = QStringLiteral("Error XML data parse (tag nesting too deep. Col: %1. Line: 1)").arg(deepColumn);
    QTest::newRow("goods nested 30000 deep") << "UploadGoods" << true << deep << deepError << 4;
    QTest::newRow("images nested 30000 deep") << "UploadProductImages" << true << deep << deepError << 10;

    // The host program leaves a document type out of the tables it cuts, so this one is
    // passed whole: 4000 characters referred to 2000 times.
    const QString declared = QStringLiteral("<!DOCTYPE Table [<!ENTITY e \"%1\">").arg(QString(4000, QLatin1Char('x')));
    const QString many = declared + QStringLiteral("]><Table><Record PLU=\"1\" Code=\"1\" Name=\"%1\" Price=\"1\" "
                                                   "Picture=\"AAAA\"/></Table>")
                                        .arg(QStringLiteral("&e;").repeated(2000));
    // The declared prefix runs up to the '">' closing the entity's value: 17 + 12 + 4000 + 2 =
    // 4031 characters, the column the error must name. 2000 references of 4000 characters would
    // expand to 8 million.
    const QString manyError =
        QStringLiteral("Error XML data parse (entity expansion too large. Col: %1. Line: 1)").arg(declared.size());
    QTest::newRow("goods of 8 million characters") << "UploadGoods" << false << many << manyError << 4;
    QTest::newRow("images of 8 million characters") << "UploadProductImages" << false << many << manyError << 10;

    // Pairs of entities, each naming the next through a character reference, one
    // declaration a line: refused at the end of the 1001st, on line 1002, where the reader
    // would have taken minutes over twenty thousand pairs. One argument of the host
    // program holds at most 128 KiB, so these are the first pairs past the bound.
    QString pairs = QStringLiteral("<!DOCTYPE Table [\n");
    for (int i = 0; i < 501; ++i)
        pairs += QStringLiteral("<!ENTITY a%1 \"&#38;b%1;\">\n<!ENTITY b%1 \"&#38;a%2;\">\n").arg(i).arg(i + 1);
    pairs += QStringLiteral("]>\n<Table><Record PLU=\"1\" Code=\"1\" Name=\"n\" Price=\"1\" Picture=\"AAAA\"/></Table>");
    const QString pairsError = QStringLiteral("Error XML data parse (entity declarations too large. Col: %1. Line: 1002)")
                                   .arg(QStringLiteral("<!ENTITY a500 \"&#38;b500;\">").size());
    QTest::newRow("goods of 1002 entities") << "UploadGoods" << false << pairs << pairsError << 4;
    QTest::newRow("images of 1002 entities") << "UploadProductImages" << false << pairs << pairsError << 10;
}

// Tables made to take the host's stack, memory or time are refused as tables that are not XML:
// the call answers false with the parse error reported, and the host goes on.
void TestHostUpload::hostileTables()
{
    QFETCH(QString, method);
    QFETCH(bool, fromFile);
    QFETCH(QString, xml);
    QFETCH(QString, description);
    QFETCH(int, scode);

    const std::unique_ptr<MSmartScaleEmulator> started = K7SmartTesting::startEmulator();
    QVERIFY(started);
    const QString folder = MHostRunner::scenarioFolder(QStringLiteral("hostile-%1").arg(QTest::currentDataTag()));
    QStringList args {QStringLiteral("--strict"), QStringLiteral("set"), QStringLiteral("ScaleModel=i:0"),
                      QStringLiteral("set"), QStringLiteral("ScaleIP=127.0.0.1"), QStringLiteral("set"),
                      QStringLiteral("ScalePort=i:%1").arg(started->port()), QStringLiteral("call"), QStringLiteral("Open")};
    // From a file, the host picks the upload command that matches the method. Otherwise the xml
    // goes as one string argument after the session id, with state "last", so the whole table is a
    // single call.
    if (fromFile) {
        const QString file = writeFile(folder, QStringLiteral("table.xml"), xml.toUtf8());
        QVERIFY(!file.isEmpty());
        args << (method == QLatin1String("UploadGoods") ? QStringLiteral("upload-goods") : QStringLiteral("upload-images"))
             << file;
    } else {
        args << QStringLiteral("call") << method << QStringLiteral("session") << QStringLiteral("s:") + xml
             << QStringLiteral("s:last");
    }
    args << QStringLiteral("call") << QStringLiteral("Close") << QStringLiteral("session");
    const MHostRun run = MHostRunner::run(args, folder);

    // With --strict a false answer ends the run with 1; a crash would end it otherwise.
    QVERIFY2(run.finished, run.standardError.constData());
    QCOMPARE(run.exitCode, 1);
    // A sanitizer report on stderr fails the test even when the exit code is right.
    QVERIFY2(!run.standardError.contains("Sanitizer"), run.standardError.constData());

    QJsonObject answer;
    const QList<QJsonObject> calls = run.calls();
    // From a file, the answer sits in the single upload event and calls holds only Open and Close.
    // Through call, the method is the middle one of three calls.
    if (fromFile) {
        const QList<QJsonObject> uploads = run.all(QStringLiteral("upload"));
        QCOMPARE(uploads.size(), 1);
        QCOMPARE(uploads.first().value(QLatin1String("method")).toString(), method);
        answer = uploads.first().value(QLatin1String("result")).toObject();
        QCOMPARE(calls.size(), 2);
    } else {
        QCOMPARE(calls.size(), 3);
        QCOMPARE(calls.at(1).value(QLatin1String("method")).toString(), method);
        answer = calls.at(1).value(QLatin1String("result")).toObject();
    }
    QCOMPARE(answer.value(QLatin1String("type")).toString(), QStringLiteral("bool"));
    QCOMPARE(answer.value(QLatin1String("value")).toBool(), false);

    // There must be exactly one error event, with code 1003 and the method as its source; so Open
    // and Close report nothing.
    const QList<QJsonObject> errors = run.all(QStringLiteral("error"));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().value(QLatin1String("code")).toInt(), 1003);
    QCOMPARE(errors.first().value(QLatin1String("source")).toString(), method);
    QCOMPARE(errors.first().value(QLatin1String("description")).toString(), description);
    QCOMPARE(errors.first().value(QLatin1String("scode")).toInt(), scode);

    // The session outlived the refused call.
    QCOMPARE(calls.last().value(QLatin1String("method")).toString(), QStringLiteral("Close"));
    QVERIFY(calls.last().value(QLatin1String("result")).toObject().value(QLatin1String("value")).toBool());
}

QTEST_GUILESS_MAIN(TestHostUpload)
#include "tst_hostupload.moc"
