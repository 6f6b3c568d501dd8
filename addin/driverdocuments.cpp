/*
 * Builds the fixed texts and the two XML documents the driver hands to its host: a driver
 * description and a settings form. Each user-facing text passes through the component translator.
 * MMarkerFill puts a list of values into a template's numbered markers. The description is built
 * anew on each call from the caller's log state and folder. The settings document for the
 * component's own log folder is built once and kept.
 */
#include "driverdocuments.h"

#include "buildconsts.h"
#include "componenttranslator.h"
#include "markerfill.h"
#include "paths.h"

#include <QDir>

namespace MDriverDocuments {

namespace {

// Markers %1 to %10 take the ten values of descriptionDocument's list in that order, so a new
// attribute needs its value at the matching position in that list.
constexpr char descriptionTemplate[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<DriverDescription Name=\"%1\" Description=\"%2\" EquipmentType=\"%3\" IntegrationComponent=\"%4\" "
    "MainDriverInstalled=\"%5\" DriverVersion=\"%6\" IntegrationComponentVersion=\"%7\" DownloadURL=\"%8\" "
    "LogIsEnabled=\"%9\" LogPath=\"%10\" />";

// %1, %2 and %3 are the default ports of the three scale families, %4 the log folder.
constexpr char parametersTemplate[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>"
    "<Settings>"
    "<Page Caption=\"Общие\">"
    "<Group Caption=\"Параметры подключения\">"
    "<Parameter Name=\"ScaleModel\" Caption=\"Модель весов\" TypeValue=\"Number\" DefaultValue=\"0\">"
    "<ChoiceList>"
    "<Item Value=\"0\">LS515 (порт по умолчанию %1)</Item>"
    "<Item Value=\"1\">LS215 (порт по умолчанию %2)</Item>"
    "<Item Value=\"2\">LS215 M3 (порт по умолчанию %3)</Item>"
    "</ChoiceList>"
    "</Parameter>"
    "<Parameter Name=\"ScaleIP\" Caption=\"IP адрес весов\" TypeValue=\"String\" DefaultValue=\"192.168.0.150\"/>"
    "<Parameter Name=\"ScalePort\" Caption=\"Порт подключения\" TypeValue=\"Number\" DefaultValue=\"%1\"/>"
    "</Group>"
    "<Group Caption=\"Установка связи товаров с группами\">"
    "<Parameter Name=\"EnableLinkGoodsAndGroupsFile\" Caption=\"Разрешить использование файла связи товар-группа\" TypeValue=\"Boolean\" DefaultValue=\"false\"/>"
    "<Parameter Name=\"LinkGoodsAndGroupsFile\" Caption=\"Файл связи товар-группа\" TypeValue=\"String\" DefaultValue=\"\"/>"
    "</Group>"
    "<Group Caption=\"Параметры по умолчанию (отсутствующие в 1С)\">"
    "<Parameter Name=\"DefaultLabel\" Caption=\"№ шаблона этикетки\" TypeValue=\"Number\" DefaultValue=\"1\"/>"
    "<Parameter Name=\"DefaultLabelFormat\" Caption=\"Файл формат шаблона этикетки\" TypeValue=\"String\" DefaultValue=\"\"/>"
    "<Parameter Name=\"DefaultLabelMap\" Caption=\"Файл фона шаблона этикетки\" TypeValue=\"String\" DefaultValue=\"\"/>"
    "<Parameter Name=\"DefaultDep\" Caption=\"Отдел (префикс ШК)\" TypeValue=\"Number\" DefaultValue=\"21\"/>"
    "<Parameter Name=\"DefaultBarCode\" Caption=\"Структура ШК (только для LS515)\" TypeValue=\"String\" DefaultValue=\"\"/>"
    "<Parameter Name=\"DefaultBarCodeStruct\" Caption=\"№ структуры ШК\" TypeValue=\"Number\" DefaultValue=\"7\"/>"
    "</Group>"
    "</Page>"
    "<Page Caption=\"Картинки товаров (для LS515)\">"
    "<Parameter Name=\"EnableSendImagesToScale\" Caption=\"Разрешить загружать картинки товаров на весы\" TypeValue=\"Boolean\" DefaultValue=\"false\"/>"
    "<Parameter Name=\"ImagesLocalPath\" Caption=\"Каталог с картинками для весов\" TypeValue=\"String\" DefaultValue=\"\"/>"
    "</Page>"
    "<Page Caption=\"Протокол (сохраняется в каталоге %4)\">"
    "<Parameter Name=\"EnableLog\" Caption=\"Записывать протокол\" TypeValue=\"Boolean\" DefaultValue=\"true\"/>"
    "<Parameter Name=\"EnableDebug\" Caption=\"Расширенное протоколирование\" TypeValue=\"Boolean\" DefaultValue=\"false\"/>"
    "</Page>"
    "</Settings>";

// These fill markers %1 to %3 of parametersTemplate in this order. Since %1 is also ScalePort's
// DefaultValue, the settings form starts with port 27706, the first model's port.
constexpr int smartScalePort = 27706;
constexpr int lsScalePort = 5001;
constexpr int lsM3ScalePort = 5002;

// Every user-facing text comes through here, so the loaded catalogue decides its language; the
// Russian source text is the key.
QString tr(const char* aSourceText)
{
    return MComponentTranslator::text(aSourceText);
}

} // namespace

QString versionText()
{
    return MMarkerFill::fill(QLatin1String(MBuildConsts::versionText),
                             {QLatin1String(MBuildConsts::componentVersion), QString::number(MBuildConsts::componentBuild)});
}

QString driverName()
{
    return tr("K7Sensor: Драйвер умных сенсорных весов Aclas LS215/LS515.");
}

QString driverDescription()
{
    return tr("Драйвер для умных сенсорных весов самообслуживания с возможностью компьютерного зрения компании Aclas.");
}

QString equipmentType()
{
    return tr("LabelPrintingScale");
}

QString testSuccessText()
{
    return tr("Scale test success.");
}

QString documentationAddress()
{
    return tr("https://docs.velmora.ru/");
}

// The marker sits inside the translated text, so a translation must keep %1 for the component
// version to land in the archive name.
QString downloadAddress()
{
    return MMarkerFill::fill(tr("https://docs.velmora.ru/wiki/Файл:K7Sensor1CDriverNative.%1.zip"),
                             {QLatin1String(MBuildConsts::componentVersion)});
}

QString logFolderForUsers()
{
    return QDir::toNativeSeparators(driverLogDir.absolutePath()) + QDir::separator();
}

// IntegrationComponent and MainDriverInstalled are always reported as "true", and the one version
// text fills both DriverVersion and IntegrationComponentVersion.
QString descriptionDocument(bool aLogEnabled, const QString& aLogFolder)
{
    const QString version = versionText();
    const QStringList values = {
        driverName(),
        driverDescription(),
        equipmentType(),
        QStringLiteral("true"),
        QStringLiteral("true"),
        version,
        version,
        downloadAddress(),
        aLogEnabled ? QStringLiteral("true") : QStringLiteral("false"),
        aLogFolder,
    };
    // Only the values are escaped, not the filled document, so the template's own quotes and angle
    // brackets stay markup.
    QStringList escaped;
    escaped.reserve(values.size());
    for (const QString& value : values)
        escaped.append(value.toHtmlEscaped());
    return MMarkerFill::fill(QString::fromUtf8(descriptionTemplate), escaped);
}

// Only the log folder needs escaping; the three ports are plain digits from QString::number.
QString makeParametersDocument(const QString& aLogFolder)
{
    return MMarkerFill::fill(QString::fromUtf8(parametersTemplate),
                             {QString::number(smartScalePort), QString::number(lsScalePort),
                              QString::number(lsM3ScalePort), aLogFolder.toHtmlEscaped()});
}

const QString& parametersDocument()
{
    // Built on the first call, with C++ guaranteeing a single initialisation even across threads.
    // A log folder that changes afterwards does not reach this document; makeParametersDocument
    // builds a fresh one for such a folder.
    static const QString document = makeParametersDocument(logFolderForUsers());
    return document;
}

} // namespace MDriverDocuments
