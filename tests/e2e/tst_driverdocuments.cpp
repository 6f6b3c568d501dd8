// The driver-description and parameters documents as 1C receives them: byte for byte,
// well-formed for a strict XML parser, whatever the log folder is called.
#include "hostrun.h"

#include <QtTest>

#include <QJsonArray>

namespace {

// Builds the exact description document the driver must return, with the already escaped log
// folder spliced into LogPath. Everything else is fixed text, so any change in the driver's
// wording, attribute order or spacing fails the byte-for-byte comparison.
QString expectedDescription(const QString& aLogFolderEscaped)
{
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DriverDescription "
               "Name=\"K7Sensor: Драйвер умных сенсорных весов Aclas LS215/LS515.\" "
               "Description=\"Драйвер для умных сенсорных весов самообслуживания с возможностью компьютерного зрения компании Aclas.\" "
               "EquipmentType=\"LabelPrintingScale\" IntegrationComponent=\"true\" MainDriverInstalled=\"true\" "
               "DriverVersion=\"1.0.1.23 (4632)\" IntegrationComponentVersion=\"1.0.1.23 (4632)\" "
               "DownloadURL=\"https://docs.velmora.ru/wiki/Файл:K7Sensor1CDriverNative.1.0.1.23.zip\" "
               "LogIsEnabled=\"true\" LogPath=\"")
        + aLogFolderEscaped + QStringLiteral("\" />");
}

// Builds the exact parameters document. The escaped log folder appears only inside the caption of
// the third page, just before the closing parenthesis. Its declaration has a space before "?>"
// while the description's has none, and both forms are checked exactly as they stand.
QString expectedParameters(const QString& aLogFolderEscaped)
{
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><Settings><Page Caption=\"Общие\"><Group Caption=\"Параметры подключения\">"
               "<Parameter Name=\"ScaleModel\" Caption=\"Модель весов\" TypeValue=\"Number\" DefaultValue=\"0\"><ChoiceList>"
               "<Item Value=\"0\">LS515 (порт по умолчанию 27706)</Item><Item Value=\"1\">LS215 (порт по умолчанию 5001)</Item>"
               "<Item Value=\"2\">LS215 M3 (порт по умолчанию 5002)</Item></ChoiceList></Parameter>"
               "<Parameter Name=\"ScaleIP\" Caption=\"IP адрес весов\" TypeValue=\"String\" DefaultValue=\"192.168.0.150\"/>"
               "<Parameter Name=\"ScalePort\" Caption=\"Порт подключения\" TypeValue=\"Number\" DefaultValue=\"27706\"/></Group>"
               "<Group Caption=\"Установка связи товаров с группами\">"
               "<Parameter Name=\"EnableLinkGoodsAndGroupsFile\" Caption=\"Разрешить использование файла связи товар-группа\" TypeValue=\"Boolean\" DefaultValue=\"false\"/>"
               "<Parameter Name=\"LinkGoodsAndGroupsFile\" Caption=\"Файл связи товар-группа\" TypeValue=\"String\" DefaultValue=\"\"/></Group>"
               "<Group Caption=\"Параметры по умолчанию (отсутствующие в 1С)\">"
               "<Parameter Name=\"DefaultLabel\" Caption=\"№ шаблона этикетки\" TypeValue=\"Number\" DefaultValue=\"1\"/>"
               "<Parameter Name=\"DefaultLabelFormat\" Caption=\"Файл формат шаблона этикетки\" TypeValue=\"String\" DefaultValue=\"\"/>"
               "<Parameter Name=\"DefaultLabelMap\" Caption=\"Файл фона шаблона этикетки\" TypeValue=\"String\" DefaultValue=\"\"/>"
               "<Parameter Name=\"DefaultDep\" Caption=\"Отдел (префикс ШК)\" TypeValue=\"Number\" DefaultValue=\"21\"/>"
               "<Parameter Name=\"DefaultBarCode\" Caption=\"Структура ШК (только для LS515)\" TypeValue=\"String\" DefaultValue=\"\"/>"
               "<Parameter Name=\"DefaultBarCodeStruct\" Caption=\"№ структуры ШК\" TypeValue=\"Number\" DefaultValue=\"7\"/></Group></Page>"
               "<Page Caption=\"Картинки товаров (для LS515)\">"
               "<Parameter Name=\"EnableSendImagesToScale\" Caption=\"Разрешить загружать картинки товаров на весы\" TypeValue=\"Boolean\" DefaultValue=\"false\"/>"
               "<Parameter Name=\"ImagesLocalPath\" Caption=\"Каталог с картинками для весов\" TypeValue=\"String\" DefaultValue=\"\"/></Page>"
               "<Page Caption=\"Протокол (сохраняется в каталоге ")
        + aLogFolderEscaped
        + QStringLiteral(")\"><Parameter Name=\"EnableLog\" Caption=\"Записывать протокол\" TypeValue=\"Boolean\" DefaultValue=\"true\"/>"
                         "<Parameter Name=\"EnableDebug\" Caption=\"Расширенное протоколирование\" TypeValue=\"Boolean\" DefaultValue=\"false\"/></Page></Settings>");
}

} // namespace

// Runs the host program against the component and checks each document twice: as an exact string,
// and through python's XML parser, which decodes entities and so shows what a reader of the
// attributes gets back.
class TestDriverDocuments : public QObject
{
    Q_OBJECT
private slots:
    void documents_data();
    void documents();
    void logSwitchedOff();
};

// Each row gives a folder name as it is created on disk and the same name as the documents must
// hold it, with &, quotes and angle brackets escaped; the percent markers pass through unchanged.
void TestDriverDocuments::documents_data()
{
    QTest::addColumn<QString>("folderName");
    QTest::addColumn<QString>("escapedSuffix");
    QTest::newRow("plain folder") << QStringLiteral("plain") << QStringLiteral("plain");
    // Markers, ampersands, quotes and angle brackets in the folder must neither be
    // filled again nor break the documents.
    QTest::newRow("folder with markup and markers") << QStringLiteral("a&b \"q\" <x> %2 %1 %10")
                                                    << QStringLiteral("a&amp;b &quot;q&quot; &lt;x&gt; %2 %1 %10");
}

void TestDriverDocuments::documents()
{
    QFETCH(QString, folderName);
    QFETCH(QString, escapedSuffix);
    // The scenario folder is named after the data tag with spaces turned into underscores, e.g.
    // "documents-plain". The row's folder is then created inside it, so the log path ends in the
    // row's folder name followed by Log.
    const QString scenario = MHostRunner::scenarioFolder(QStringLiteral("documents-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    const QString root = QDir(scenario).absoluteFilePath(folderName);
    QVERIFY(QDir().mkpath(root));
    // Both calls run in one host run, in this order, so calls[0] holds the description and
    // calls[1] the parameters, each as the value of the call's first parameter.
    const MHostRun run = MHostRunner::run({QStringLiteral("call"), QStringLiteral("GetDescription"),
                                           QStringLiteral("call"), QStringLiteral("GetParameters")},
                                          root);
    QVERIFY2(run.clean(), run.standardError.constData());
    const QList<QJsonObject> calls = run.calls();
    QCOMPARE(calls.size(), 2);
    const QString description = calls[0].value(QLatin1String("params")).toArray().at(0).toObject().value(QLatin1String("value")).toString();
    const QString parameters = calls[1].value(QLatin1String("params")).toArray().at(0).toObject().value(QLatin1String("value")).toString();

    // Two forms of one folder. logFolder is the plain path the parser must read back, and
    // escapedFolder is the text the documents must hold. Here the scenario part is escaped with
    // toHtmlEscaped, while the row's part comes already escaped from the data. Both forms end in
    // "/Log/".
    const QString logFolder = QDir(root).absoluteFilePath(QStringLiteral("Log")) + QLatin1Char('/');
    const QString escapedFolder = QDir(scenario).absolutePath().toHtmlEscaped() + QLatin1Char('/') + escapedSuffix + QLatin1String("/Log/");
    QCOMPARE(description, expectedDescription(escapedFolder));
    QCOMPARE(parameters, expectedParameters(escapedFolder));

    QString output;
    // The script prints the root tag, the decoded LogPath and LogIsEnabled on three lines.
    // Matching LogPath against the unescaped folder shows that the escaping in the document
    // decodes back to the real path.
    QString problem = MHostRunner::checkXmlWithPython(
        description, QStringLiteral("d = doc.documentElement\nout(d.tagName + '\\n' + d.getAttribute('LogPath') + '\\n' + d.getAttribute('LogIsEnabled'))"), &output);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(output, QStringLiteral("DriverDescription\n") + logFolder + QStringLiteral("\ntrue"));

    // Prints four fields joined by '|': the page count, the Parameter names in document order, the
    // texts of the Item elements, and the third page's caption, which must decode to the plain log
    // folder.
    problem = MHostRunner::checkXmlWithPython(
        parameters,
        QStringLiteral("pages = doc.getElementsByTagName('Page')\n"
                       "names = [p.getAttribute('Name') for p in doc.getElementsByTagName('Parameter')]\n"
                       "items = [i.firstChild.data for i in doc.getElementsByTagName('Item')]\n"
                       "out(str(len(pages)) + '|' + ','.join(names) + '|' + ';'.join(items) + '|' + pages[2].getAttribute('Caption'))"),
        &output);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(output, QStringLiteral("3|ScaleModel,ScaleIP,ScalePort,EnableLinkGoodsAndGroupsFile,LinkGoodsAndGroupsFile,DefaultLabel,"
                                    "DefaultLabelFormat,DefaultLabelMap,DefaultDep,DefaultBarCode,DefaultBarCodeStruct,"
                                    "EnableSendImagesToScale,ImagesLocalPath,EnableLog,EnableDebug|"
                                    "LS515 (порт по умолчанию 27706);LS215 (порт по умолчанию 5001);LS215 M3 (порт по умолчанию 5002)|"
                                    "Протокол (сохраняется в каталоге ")
                         + logFolder + QLatin1Char(')'));

    // Only the plain folder has no percent markers, so only there can a leftover "%1" to "%3"
    // point to an unfilled template. 27706 must occur exactly twice: in the first Item text and as
    // the ScalePort default.
    if (folderName == QLatin1String("plain")) {
        for (const char* marker : {"%1", "%2", "%3"})
            QVERIFY2(!parameters.contains(QLatin1String(marker)), marker);
        QCOMPARE(parameters.count(QLatin1String("27706")), 2);
    }
}

// With EnableLog set to false before the call, the description must report LogIsEnabled="false".
// The spaces on both sides make the match cover the whole attribute.
void TestDriverDocuments::logSwitchedOff()
{
    const QString root = MHostRunner::scenarioFolder(QStringLiteral("documents-logoff"));
    const MHostRun run = MHostRunner::run({QStringLiteral("set"), QStringLiteral("EnableLog=b:false"),
                                           QStringLiteral("call"), QStringLiteral("GetDescription")},
                                          root);
    QVERIFY2(run.clean(), run.standardError.constData());
    const QString description = run.first(QStringLiteral("call")).value(QLatin1String("params")).toArray().at(0).toObject().value(QLatin1String("value")).toString();
    QVERIFY2(description.contains(QLatin1String(" LogIsEnabled=\"false\" ")), qPrintable(description));
}

QTEST_GUILESS_MAIN(TestDriverDocuments)
#include "tst_driverdocuments.moc"
