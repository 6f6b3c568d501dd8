// The scale sessions of the component (Open, Close, ClearGoods, the action
// "RebootScale") and the device test.
#include "k7sensor1cdrivernative.h"

#include "callframe.h"
#include "componenttranslator.h"
#include "log.h"
#include "scaledrivers.h"
#include "scalelsdriver.h"
#include "scalelsm3driver.h"
#include "scalesensordriver.h"
#include "settings.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUuid>

namespace {

enum MSessionErrors {
    LinkFailed = 1,
    ClearFailed = 5,
    DriverNotReady = 6,
    UnknownModel = 7,
    RebootFailed = 9
};

QString tr(const char* aSourceText)
{
    return MComponentTranslator::text(aSourceText);
}

// The smart scale takes a reboot only with its password: three decimal digits.
bool isRebootPassword(const QString& aPassword)
{
    static const QRegularExpression threeDigits(QStringLiteral("^[0-9]{3}$"));
    return threeDigits.match(aPassword).hasMatch();
}

// Readies aDriver and logs the outcome. On failure aDescription is what 1C is told
// (untranslated); the log line says the same but ends with "!" where aExclaim asks for it,
// as the device test's lines and the LS215 M3's line at Open always have.
bool loadScaleDriver(int aModel, MScaleBaseDriver& aDriver, bool aExclaim, QByteArray& aDescription)
{
    if (!aDriver.loadDriver()) {
        aDescription = MScaleDrivers::loadErrorText(aModel);
        QString line = QString::fromLatin1(aDescription);
        if (aExclaim)
            line.replace(line.size() - 1, 1, QLatin1Char('!'));
        logError(line);
        return false;
    }
    logInfo(QStringLiteral("Load Aclas %1 internal driver success. Driver version: %2.")
                .arg(MScaleDrivers::modelName(aModel), aDriver.driverVersion()));
    return true;
}

} // namespace

MScaleSession* K7Sensor1CDriverNative::findSession(const QString& aId)
{
    const auto found = sessions.find(aId);
    return found == sessions.end() ? nullptr : &found->second;
}

MScaleSession* K7Sensor1CDriverNative::findSessionForCommand(const QString& aId)
{
    MScaleSession* session = findSession(aId);
    if (session)
        logInfo(QStringLiteral("Find scale. Scale ID: %1.").arg(aId));
    else
        logError(QStringLiteral("Error find scale in list."));
    return session;
}

bool K7Sensor1CDriverNative::openScale(QString& aId)
{
    MCallFrame frame(componentOperation("openScale"));
    // The caller holds a fresh id whatever happens; a failed Open files it nowhere.
    aId = QUuid::createUuid().toString();

    const int model = driverSettings.scaleModel;
    std::unique_ptr<MScaleBaseDriver> driver = MScaleDrivers::create(model, driverSettings.scalePort);
    if (!driver) {
        logError(QStringLiteral("Bad scale type!"));
        addError(errorReportCode, tr("OpenScale"), tr("Bad scale type."), UnknownModel);
        return false;
    }
    driver->setAddress(QHostAddress(driverSettings.scaleIP));

    QByteArray notReady;
    if (!loadScaleDriver(model, *driver, model == MScaleDrivers::LS215M3, notReady)) {
        addError(errorReportCode, tr("OpenScale"), tr(notReady.constData()), DriverNotReady);
        return false;
    }

    if (!driver->testLink()) {
        logError(QStringLiteral("Error test link!"));
        addError(errorReportCode, tr("OpenScale"), tr("Error test link"), LinkFailed);
        return false;
    }

    // Only the smart scale keeps its clock by the PC's.
    if (model == MScaleDrivers::SmartScale) {
        if (!driver->setDateTime(QDateTime::currentDateTime())) {
            logError(QStringLiteral("Error set date/time!"));
            addError(errorReportCode, tr("OpenScale"), tr("Error set date/time"), LinkFailed);
            return false;
        }
        logInfo(QStringLiteral("Set date/time success."));
    }

    MScaleSession session;
    session.id = aId;
    session.model = model;
    session.driver = std::move(driver);
    session.enableSendImagesToScale = driverSettings.enableSendImagesToScale;
    session.imagesLocalPath = driverSettings.imagesLocalPath;
    session.defaultDep = driverSettings.defaultDep;
    session.defaultBarCode = driverSettings.defaultBarCode;
    session.defaultBarCodeStruct = driverSettings.defaultBarCodeStruct;
    session.defaultLabel = driverSettings.defaultLabel;
    session.defaultLabelFormat = driverSettings.defaultLabelFormat;
    session.defaultLabelMap = driverSettings.defaultLabelMap;
    sessions.emplace(aId, std::move(session));

    logInfo(QStringLiteral("Total scale %1.").arg(sessions.size()));
    return true;
}

bool K7Sensor1CDriverNative::closeScale(const QString& aId)
{
    MCallFrame frame(componentOperation("closeScale"));
    const auto found = sessions.find(aId);
    if (found == sessions.end()) {
        logError(QStringLiteral("Error find scale [%1] in list!").arg(aId));
        return false;
    }
    logInfo(QStringLiteral("Close scale. Scale ID: %1.").arg(aId));
    // The driver goes with its session and closes its connection on the way.
    sessions.erase(found);
    return true;
}

bool K7Sensor1CDriverNative::clearGoodsInScale(const QString& aId)
{
    MCallFrame frame(componentOperation("clearGoodsInScale"));
    MScaleSession* session = findSessionForCommand(aId);
    if (!session)
        return false;

    bool cleared = false;
    switch (session->model) {
    case MScaleDrivers::SmartScale:
        if (auto* smart = qobject_cast<MScaleSensorDriver*>(session->driver.get()))
            cleared = smart->clearGoodsAndGroups();
        else
            logError(QStringLiteral("The session's driver is not the smart-scale driver."));
        break;
    case MScaleDrivers::LS215:
        if (auto* ls = qobject_cast<MScaleLSDriver*>(session->driver.get()))
            cleared = ls->clearGoods();
        else
            logError(QStringLiteral("The session's driver is not the LS215 driver."));
        break;
    case MScaleDrivers::LS215M3:
        if (auto* lsm3 = qobject_cast<MScaleLSM3Driver*>(session->driver.get()))
            cleared = lsm3->clearGoods();
        else
            logError(QStringLiteral("The session's driver is not the LS215 M3 driver."));
        break;
    default:
        break;
    }
    if (!cleared) {
        addError(errorReportCode, tr("ClearGoods"), tr("Error clear goods data"), ClearFailed);
        return false;
    }
    return true;
}

bool K7Sensor1CDriverNative::rebootScale(const QString& aId)
{
    MCallFrame frame(componentOperation("rebootScale"));
    MScaleSession* session = findSessionForCommand(aId);
    if (!session)
        return false;

    bool rebooted = false;
    auto* smart = session->model == MScaleDrivers::SmartScale
        ? qobject_cast<MScaleSensorDriver*>(session->driver.get())
        : nullptr;
    if (smart) {
        // The password itself never reaches the log; a missing or malformed one is
        // refused here rather than sent for the scale to refuse.
        const QString password = driverSettings.rebootPassword;
        if (isRebootPassword(password))
            rebooted = smart->sendRebootCommand(password);
        else
            logError(QStringLiteral("The reboot password is not set or is not three digits: nothing is sent."));
    }
    if (!rebooted) {
        logError(QStringLiteral("Error reboot scale."));
        addError(errorReportCode, tr("RebootScale"), tr("Error reboot scale"), RebootFailed);
        return false;
    }
    return true;
}

bool K7Sensor1CDriverNative::testScale(QString& aDescription)
{
    MCallFrame frame(componentOperation("testScale"));
    const int model = driverSettings.scaleModel;
    std::unique_ptr<MScaleBaseDriver> driver = MScaleDrivers::create(model, driverSettings.scalePort);
    if (!driver) {
        logError(QStringLiteral("Bad scale type!"));
        // The description names the failure: 1C shows it as the test's outcome.
        aDescription = tr("Bad scale type.");
        frame.skipEnd();
        return false;
    }
    QByteArray notReady;
    if (!loadScaleDriver(model, *driver, true, notReady)) {
        aDescription = tr(notReady.constData());
        frame.skipEnd();
        return false;
    }

    driver->setAddress(QHostAddress(driverSettings.scaleIP));
    // An IPv6 address may carry a numeric zone such as "%1": filled in one call, it stays as
    // it is instead of taking the port.
    logInfo(QStringLiteral("Try connect to scale: IP: %1. Port: %2.")
                .arg(driver->address().toString(), QString::number(driver->port())));

    const bool passed = driver->testLink();
    if (passed) {
        logInfo(QStringLiteral("Success scale test. %1 <%2>.").arg(driver->lastError()).arg(driver->lastErrorText()));
        QString modelText = driver->model();
        QString version = driver->firmwareVersion().toString();
        if (model == MScaleDrivers::SmartScale) {
            const QVariantMap state = driver->stateData();
            const auto scaleModel = state.constFind(QStringLiteral("scale-model"));
            if (scaleModel != state.cend())
                modelText = scaleModel->toString();
            const auto build = state.constFind(QStringLiteral("version-build"));
            if (build != state.cend())
                version = QStringLiteral("%1 (%2)").arg(version, build->toString());
        }
        aDescription = tr("Scale info: Model %1. Version %2. SN: %3.").arg(modelText, version, driver->serialNumber());
    } else {
        aDescription = driver->lastErrorText();
        logError(QStringLiteral("Error scale test. %1 <%2>.").arg(driver->lastError()).arg(driver->lastErrorText()));
    }
    logDebug(aDescription);
    // The test's own driver goes now, and its connection with it.
    driver.reset();
    return passed;
}
