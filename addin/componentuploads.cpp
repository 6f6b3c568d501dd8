// 1C's goods and product-image uploads: gathering the tables of several calls in the
// session and sending the goods to the scale with the last one.
#include "k7sensor1cdrivernative.h"

#include "callframe.h"
#include "componenttranslator.h"
#include "goodstable.h"
#include "imagetable.h"
#include "importwork.h"
#include "labelfiles.h"
#include "linkgroups.h"
#include "log.h"
#include "lsm3records.h"
#include "numbersworks.h"
#include "scaledrivers.h"
#include "scalelsdriver.h"
#include "scalelsm3driver.h"
#include "scalesensordriver.h"

#include <QFileInfo>

namespace {

constexpr int goodsUploadError = 4;
constexpr int imageUploadError = 10;

// A whole table in the debug log is useful for a few goods and only fills the disk for
// thousands of them: the dump stops here.
constexpr int dumpLimit = 64 * 1024;

const QString lastState = QStringLiteral("last");

QString tr(const char* aSourceText)
{
    return MComponentTranslator::text(aSourceText);
}

QString cappedDump(const QString& aText)
{
    if (aText.size() <= dumpLimit)
        return aText;
    return aText.left(dumpLimit) + QStringLiteral("... (%1 more characters)").arg(aText.size() - dumpLimit);
}

QString skipReason(MSkippedGoods::Reason aReason)
{
    switch (aReason) {
    case MSkippedGoods::BadPlu: return QStringLiteral("the PLU is not a number above 0");
    case MSkippedGoods::BadCode: return QStringLiteral("the code is not a number above 0");
    case MSkippedGoods::NoName: return QStringLiteral("the name is empty");
    case MSkippedGoods::NoPrice: return QStringLiteral("the price is missing");
    }
    return QString();
}

// "PLU #%1. Name: %2. Price: %3. Ingr: %4." filled in one pass, so that a marker in the name
// stays as it is; put together directly, as arg would scan the pattern and build it twice
// for every item of the table.
QString goodsItemLine(const MLabelData& aItem)
{
    const QString number = QString::number(aItem.number);
    const QString price = MNumbersWorks::formatMoney(aItem.price);
    const QString ingredients = aItem.messages.join(QLatin1Char(';'));
    const QLatin1String plu("PLU #");
    const QLatin1String name(". Name: ");
    const QLatin1String priceLabel(". Price: ");
    const QLatin1String ingredientsLabel(". Ingr: ");
    QString line;
    line.reserve(plu.size() + number.size() + name.size() + aItem.name.size() + priceLabel.size() + price.size()
                 + ingredientsLabel.size() + ingredients.size() + 1);
    line += plu;
    line += number;
    line += name;
    line += aItem.name;
    line += priceLabel;
    line += price;
    line += ingredientsLabel;
    line += ingredients;
    line += QLatin1Char('.');
    return line;
}

// The upload goes on with what the scale's records can hold, but the user must be able to
// find out why an item shows other values on the scale than in 1C.
void logDroppedValues(MLogBatch& aLog, int aPlu, const QList<MDroppedValue>& aDropped)
{
    for (const MDroppedValue& dropped : aDropped)
        aLog.error(QStringLiteral("PLU #%1: %2 %3 does not fit the scale's PLU record and is sent as %4.")
                     .arg(aPlu)
                     .arg(dropped.field, dropped.value, dropped.sent));
}

void logZeroedFields(MLogBatch& aLog, int aPlu, const QStringList& aFields)
{
    for (const QString& field : aFields)
        aLog.error(fieldSentAsZeroText(aPlu, field));
}

// A note carries the item's number as the PLU record does, whose conversion has reported
// it already when it does not fit; what is left to tell is a cut text.
void logNoteChanges(MLogBatch& aLog, int aPlu, const char* aText, const MScaleLSM3Driver::MNoteRow& aRow)
{
    const QStringList changes = MLSM3Records::noteRowChanges(aRow);
    if (changes.isEmpty() || changes == QStringList {QStringLiteral("number")})
        return;
    aLog.error(QStringLiteral("PLU #%1: the %2 does not fit the scale's note and is cut.").arg(aPlu).arg(QLatin1String(aText)));
}

// The session's driver as the class its model makes, or null, logged and reported, which
// only a session filed with another model's driver could give.
template <class Driver>
Driver* goodsDriver(K7Sensor1CDriverNative& aComponent, MScaleSession& aSession)
{
    auto* driver = qobject_cast<Driver*>(aSession.driver.get());
    if (!driver) {
        logError(QStringLiteral("The session's driver is not a %1.").arg(QLatin1String(Driver::staticMetaObject.className())));
        aComponent.addError(K7Sensor1CDriverNative::errorReportCode, tr("UploadGoods"),
                            tr("Error update goods info (%1)").arg(QString()), goodsUploadError);
    }
    return driver;
}

// Reports a table that could not be read at all; false for the caller to return.
bool reportTableError(K7Sensor1CDriverNative& aComponent, const MTableError& aError, const char* aSource,
                      int aErrorNumber)
{
    if (aError.kind == MTableError::NotXml) {
        const char* pattern = "Error XML data parse (%1. Col: %2. Line: %3)";
        // One pass, so a "%2" in the parser's message stays as it is.
        const QString column = QString::number(aError.column);
        const QString line = QString::number(aError.line);
        logError(QString::fromLatin1(pattern).arg(aError.message, column, line));
        aComponent.addError(K7Sensor1CDriverNative::errorReportCode, tr(aSource), tr(pattern).arg(aError.message, column, line),
                            aErrorNumber);
    } else {
        logError(QStringLiteral("Error XML data parse"));
        aComponent.addError(K7Sensor1CDriverNative::errorReportCode, tr(aSource), tr("Error XML data parse"), aErrorNumber);
    }
    return false;
}

} // namespace

bool K7Sensor1CDriverNative::uploadGoodsToScale(const QString& aId, const QString& aGoods, const QString& aState)
{
    MCallFrame frame(componentOperation("uploadGoodsToScale"));
    MScaleSession* session = findSession(aId);
    if (!session) {
        logError(QStringLiteral("Error find scale in list."));
        return false;
    }
    const bool send = aState == lastState;
    logInfo(send ? QStringLiteral("Send goods data to scale.") : QStringLiteral("Only save goods data for scale."));
    // One pass: a "%1" in the id or the state must stay as it is.
    logDebug(QStringLiteral("Find scale. Scale ID: %1. State data: %2. Goods before: %3.")
                 .arg(aId, aState, QString::number(session->goods.size())));
    logDebug(QStringLiteral("Goods data: %1.").arg(cappedDump(aGoods)));

    MGoodsDefaults defaults;
    defaults.defaultDep = session->defaultDep;
    defaults.defaultBarCode = session->defaultBarCode;
    defaults.defaultBarCodeStruct = session->defaultBarCodeStruct;
    defaults.defaultLabel = session->defaultLabel;
    const MGoodsTable table = parseGoodsTable(aGoods, defaults);
    if (table.error.failed())
        return reportTableError(*this, table.error, "UploadGoods", goodsUploadError);

    // The upload goes on without them, but the user must be able to find out why goods
    // are missing on the scale or sold at 0.
    for (const MSkippedGoods& skipped : table.skipped)
        logError(QStringLiteral("Record with PLU \"%1\" is skipped: %2.").arg(skipped.plu, skipReason(skipped.reason)));
    for (const MBadPrice& bad : table.badPrices)
        logError(QStringLiteral("PLU #%1: the price \"%2\" is not a number and is taken as 0.").arg(bad.plu).arg(bad.text));
    for (const int plu : table.wideNumbers)
        logError(QStringLiteral("PLU #%1: the number has more than nine digits and is taken as 0.").arg(plu));

    session->goods.reserve(session->goods.size() + table.goods.size());
    QStringList itemLines;
    // Formatting a price in the system's locale is the dearest part of reading an item:
    // not done for a log that is off.
    const bool logged = logEnabled();
    if (logged)
        itemLines.reserve(table.goods.size());
    for (const MLabelData& item : table.goods) {
        if (logged)
            itemLines.append(goodsItemLine(item));
        session->goods.append(item);
    }
    logInfoLines(itemLines);
    logInfo(QStringLiteral("Total goods: %1").arg(session->goods.size()));

    // The link file is read at the first call of an upload and again only when it changed;
    // each call links the goods it appended, so many calls cost no more than one.
    QList<MGroupData> groups;
    int groupCount = 1;
    MImportWork* links = MImportWork::instance();
    const bool firstLink = session->goods.size() == table.goods.size();
    if (session->model == MScaleDrivers::SmartScale && links && (firstLink ? links->load() : links->loadIfChanged())
        && !links->groups.isEmpty()) {
        // Written in one go, as the goods lines are: a few lines for every item.
        QStringList linkLines;
        session->linkGroups.link(session->goods, links->groups, links->generation(),
                                 [&linkLines](const QString& aLine) { linkLines.append(aLine); });
        logInfoLines(linkLines);
        groupCount = session->linkGroups.groupCount();
        if (send)
            groups = session->linkGroups.groups();
    } else {
        MGroupData all;
        all.number = 1;
        all.name = tr("All goods");
        groups.append(all);
    }
    logInfo(QStringLiteral("Total groups: %1").arg(groupCount));

    if (!send)
        return true;
    // The goods are gone after the send, whatever its outcome, and their links with them.
    session->linkGroups.clear();
    return sendGoodsToScale(*session, groups);
}

bool K7Sensor1CDriverNative::sendGoodsToScale(MScaleSession& aSession, const QList<MGroupData>& aGroups)
{
    bool sent = true;
    switch (aSession.model) {
    case MScaleDrivers::SmartScale:
        sent = sendGoodsToSmartScale(aSession, aGroups);
        break;
    case MScaleDrivers::LS215:
        sent = sendGoodsToLSScale(aSession);
        break;
    case MScaleDrivers::LS215M3:
        sent = sendGoodsToLSM3Scale(aSession);
        break;
    default:
        break;
    }
    // The next UploadGoods call starts a new collection, whatever became of this one.
    aSession.goods.clear();
    return sent;
}

bool K7Sensor1CDriverNative::sendGoodsToSmartScale(MScaleSession& aSession, const QList<MGroupData>& aGroups)
{
    auto* driver = goodsDriver<MScaleSensorDriver>(*this, aSession);
    if (!driver)
        return false;
    const auto report = [this, driver](const char* aDescription, bool aAsError) {
        reportGoodsStepError(*driver, aDescription, aAsError);
    };

    bool result = true;
    logInfo(QStringLiteral("Send images to scale: %1.")
                .arg(aSession.enableSendImagesToScale ? QStringLiteral("yes") : QStringLiteral("no")));
    if (aSession.enableSendImagesToScale) {
        const QStringList filters {QStringLiteral("*.png"), QStringLiteral("*.gif"), QStringLiteral("*.jpg"),
                                   QStringLiteral("*.bmp")};
        if (!driver->uploadFolder(aSession.imagesLocalPath, QStringLiteral("./Data/Images/"), filters)) {
            report("Error send images to scale (%1)", false);
            result = false;
        }
    }

    QList<MLabelFiles> labels;
    const QFileInfo format(aSession.defaultLabelFormat);
    const QFileInfo map(aSession.defaultLabelMap);
    if (!aSession.defaultLabelFormat.isEmpty() && format.exists() && map.exists()) {
        const QString remote = QStringLiteral("/opt/K7Sensor/Data/Labels/%1");
        const bool formatSent = driver->addFile(format.filePath(), remote.arg(format.fileName()));
        if (formatSent) {
            logInfo(QStringLiteral("Label format saved to scale success."));
        } else {
            report("Error send label format to scale (%1)", false);
            result = false;
        }
        if (driver->addFile(map.filePath(), remote.arg(map.fileName()))) {
            logInfo(QStringLiteral("Label map saved to scale success."));
            if (formatSent) {
                MLabelFiles label;
                label.labelNumber = aSession.defaultLabel;
                label.fileNameFormat = format.fileName();
                label.fileNameMap = map.fileName();
                labels.append(label);
                logInfo(QStringLiteral("Label template prepare for send success."));
            }
        } else {
            report("Error send label map to scale (%1)", false);
            result = false;
        }
    }

    if (driver->uploadGoods(aGroups, aSession.goods, labels, false)) {
        logInfo(QStringLiteral("Upload success."));
    } else {
        report("Error update goods info (%1)", true);
        result = false;
    }
    return result;
}

void K7Sensor1CDriverNative::reportGoodsStepError(MScaleBaseDriver& aDriver, const char* aDescription,
                                                  bool aAsError)
{
    const QString text = aDriver.lastErrorText();
    const QString line = QString::fromLatin1(aDescription).arg(text);
    if (aAsError)
        logError(line);
    else
        logInfo(line);
    addError(errorReportCode, tr("UploadGoods"), tr(aDescription).arg(text), goodsUploadError);
}

bool K7Sensor1CDriverNative::sendGoodsToLSScale(MScaleSession& aSession)
{
    auto* driver = goodsDriver<MScaleLSDriver>(*this, aSession);
    if (!driver)
        return false;

    // The scale prints an item's text by the message number its PLU carries: messages are
    // numbered from 1 in list order, 0 is none.
    constexpr int highestMessageNumber = 20000;
    const MTextEncoder& encoder = driver->textEncoder();
    QList<MAclasPLU>& plus = driver->pluList();
    QList<MScaleLSDriver::MMessage>& messages = driver->messageList();
    plus.clear();
    messages.clear();
    QList<MDroppedValue> dropped;
    MLogBatch log;
    for (const MLabelData& item : qAsConst(aSession.goods)) {
        dropped.clear();
        MAclasPLU plu = item.toLSPLU(&dropped);
        logDroppedValues(log, item.number, dropped);
        if (!item.messages.isEmpty()) {
            MScaleLSDriver::appendEmptyMessage(&messages);
            // Line 0 of an item's messages is empty; the description follows it.
            messages.last()[0] = encoder.encode(item.messages.value(1));
            if (messages.size() <= highestMessageNumber)
                plu.messageNumber = messages.size();
            else
                log.error(QStringLiteral("PLU #%1: the description gets no message number (the scale holds %2 messages "
                                        "at most) and is not printed.")
                             .arg(item.number)
                             .arg(highestMessageNumber));
        }
        plus.append(plu);
    }
    log.flush();
    logInfo(QStringLiteral("Total messages: %1.").arg(messages.size()));

    bool result = true;
    if (driver->sendPLUsAndMessages()) {
        logInfo(QStringLiteral("Upload success."));
    } else {
        reportGoodsStepError(*driver, "Error update goods info (%1)", true);
        result = false;
    }

    if (!aSession.defaultLabelFormat.isEmpty()) {
        if (driver->sendLabel(aSession.defaultLabelFormat, aSession.defaultLabel)) {
            logInfo(QStringLiteral("Upload label template <%1> success.").arg(aSession.defaultLabel));
        } else {
            reportGoodsStepError(*driver, "Error upload label template (%1)", true);
            result = false;
        }
    }
    return result;
}

bool K7Sensor1CDriverNative::sendGoodsToLSM3Scale(MScaleSession& aSession)
{
    auto* driver = goodsDriver<MScaleLSM3Driver>(*this, aSession);
    if (!driver)
        return false;

    // Names and ingredients go into the scale's notes in the codec the scale displays,
    // whatever the host's own 8-bit encoding is.
    const MTextEncoder& encoder = driver->textEncoder();
    QList<MAclasPLU>& plus = driver->pluList();
    MScaleLSM3Driver::MNoteList& names = driver->noteList(4);
    MScaleLSM3Driver::MNoteList& ingredients = driver->noteList(1);
    plus.clear();
    names.clear();
    ingredients.clear();
    QList<MDroppedValue> dropped;
    // What is only told in the log is not worked out while the log is off.
    const bool logged = logEnabled();
    MLogBatch log;
    for (const MLabelData& item : qAsConst(aSession.goods)) {
        dropped.clear();
        plus.append(item.toLSM3PLU(&dropped));
        logDroppedValues(log, item.number, dropped);
        if (logged)
            logZeroedFields(log, item.number, MLSM3Records::pluFieldsSentAsZero(plus.last()));
        const QByteArray number = QByteArray::number(item.number);
        names.append({number, encoder.encode(item.name)});
        if (logged)
            logNoteChanges(log, item.number, "name", names.last());
        if (!item.messages.isEmpty()) {
            // Line 0 of an item's messages is empty; the description follows it.
            const QString ingredient = item.messages.value(1);
            ingredients.append({number, encoder.encode(ingredient)});
            if (logged) {
                log.info(QStringLiteral("Add to PLU #%1 ingridient: %2")
                             .arg(QString::number(item.number), QString::fromLatin1(number) + QLatin1Char(';') + ingredient));
                logNoteChanges(log, item.number, "description", ingredients.last());
            }
        }
    }
    log.flush();

    bool result = true;
    if (driver->sendPLUs()) {
        logInfo(QStringLiteral("Upload %1 goods info success.").arg(plus.size()));
    } else {
        reportGoodsStepError(*driver, "Error update goods info (%1)", true);
        result = false;
    }

    if (driver->sendNotes(4)) {
        logInfo(QStringLiteral("Upload %1 PLU names success.").arg(names.size()));
    } else {
        const QString text = driver->lastErrorText();
        logError(QStringLiteral("Error update PLU names (Note4 size %1) (%2: %3)")
                     .arg(QString::number(names.size()), QString::number(driver->lastError()), text));
        addError(errorReportCode, tr("UploadGoods"), tr("Error update PLU names (Note4) (%1)").arg(text),
                 goodsUploadError);
        result = false;
    }

    if (ingredients.isEmpty()) {
        logInfo(QStringLiteral("Upload %1 ingridients success.").arg(0));
    } else if (driver->sendNotes(1)) {
        logInfo(QStringLiteral("Upload %1 ingridients success.").arg(ingredients.size()));
    } else {
        reportGoodsStepError(*driver, "Error update ingridients info (%1)", true);
        result = false;
    }

    const QFileInfo format(aSession.defaultLabelFormat);
    const QFileInfo map(aSession.defaultLabelMap);
    if (!aSession.defaultLabelFormat.isEmpty() && format.exists() && map.exists()) {
        if (driver->sendLabel(format.filePath(), map.filePath(), aSession.defaultLabel)) {
            logInfo(QStringLiteral("Upload label template <%1> success.").arg(aSession.defaultLabel));
        } else {
            reportGoodsStepError(*driver, "Error upload label template (%1)", true);
            result = false;
        }
    }
    return result;
}

bool K7Sensor1CDriverNative::uploadProductImagesToScale(const QString& aId, const QString& aImages,
                                                        const QString& aState)
{
    MCallFrame frame(componentOperation("uploadProductImagesToScale"));
    const MScaleSession* session = findSession(aId);
    if (!session) {
        logError(QStringLiteral("Error find scale in list."));
        return false;
    }
    logInfo(QStringLiteral("Send images to scale."));
    logDebug(QStringLiteral("Find scale. Scale ID: %1. State data: %2.").arg(aId, aState));
    logDebug(QStringLiteral("Images data: %1.").arg(cappedDump(aImages)));
    if (!session->driver) {
        logError(QStringLiteral("Error find scale in list."));
        return false;
    }

    // The images of one call are checked and logged, not kept: pictures reach the smart
    // scale through the image folder of the goods upload.
    const MImageTable table = parseImageTable(aImages);
    if (table.error.failed())
        return reportTableError(*this, table.error, "UploadProductImages", imageUploadError);
    for (const MProductImage& image : table.images) {
        logInfo(QStringLiteral("PLU #%1. Code: %2. Image size: %3.")
                    .arg(image.number)
                    .arg(image.code)
                    .arg(image.picture.size()));
    }
    logInfo(QStringLiteral("Total goods images: %1").arg(table.images.size()));

    if (aState == lastState) {
        if (session->model != MScaleDrivers::SmartScale)
            logError(QStringLiteral("Selected type scales does not support the transfer of product images!"));
        else
            logInfo(QStringLiteral("Upload images success."));
    }
    return true;
}
