#include "settings.h"

#include "earlyinit.h"
#include "hostvariant.h"
#include "log.h"
#include "paths.h"
#include "secretstore.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QSettings>

K7_EARLY_INIT M1CDriverSettings driverSettings;

namespace {

namespace Keys {
const QString scaleIP = QStringLiteral("Main/ScaleIP");
const QString scalePort = QStringLiteral("Main/ScalePort");
const QString scaleModel = QStringLiteral("Main/ScaleModel");
const QString enableSendImagesToScale = QStringLiteral("Main/EnableSendImagesToScale");
const QString imagesLocalPath = QStringLiteral("Main/ImagesLocalPath");
const QString enableLinkGoodsAndGroupsFile = QStringLiteral("Main/EnableLinkGoodsAndGroupsFile");
const QString linkGoodsAndGroupsFile = QStringLiteral("Main/LinkGoodsAndGroupsFile");
const QString connectLogin = QStringLiteral("Main/ConnectLogin");
const QString connectPassword = QStringLiteral("Main/ConnectPassword");
const QString rebootPassword = QStringLiteral("Main/RebootPassword");
const QString equipmentType = QStringLiteral("Main/EquipmentType");
const QString defaultDep = QStringLiteral("Main/DefaultDep");
const QString defaultBarCode = QStringLiteral("Main/DefaultBarCode");
const QString defaultBarCodeStruct = QStringLiteral("Main/DefaultBarCodeStruct");
const QString defaultLabel = QStringLiteral("Main/DefaultLabel");
const QString defaultLabelFormat = QStringLiteral("Main/DefaultLabelFormat");
const QString defaultLabelMap = QStringLiteral("Main/DefaultLabelMap");
const QString enableLog = QStringLiteral("Log/EnLog");
const QString enableDebug = QStringLiteral("Debug/EnableDebug");
} // namespace Keys

void openIni(QSettings& aIni)
{
    aIni.setIniCodec("UTF-8");
}

// Secrets are read in either form; one that cannot be opened keeps the current value.
void readSecret(QSettings& aIni, const QString& aKey, QString& aMember)
{
    const QString stored = aIni.value(aKey, aMember).toString();
    if (const std::optional<QString> secret = MSecretStore::unprotect(stored))
        aMember = *secret;
    else
        logError(QStringLiteral("Can't open the protected value of %1.").arg(aKey));
}

// A secret is never written in the clear: when it cannot be protected it is not stored.
void writeSecret(QSettings& aIni, const QString& aKey, const QString& aSecret)
{
    if (const std::optional<QString> stored = MSecretStore::protect(aSecret)) {
        aIni.setValue(aKey, *stored);
    } else {
        aIni.remove(aKey);
        logError(QStringLiteral("Can't protect the value of %1: it is not saved. Key file: %2.")
                     .arg(aKey, MSecretStore::keyFilePath()));
    }
}

void rejectValue(const char* aSetting, const tVariant* aVal)
{
    logInfo(QStringLiteral("Setting %1: a value of type %2 is not accepted, the setting is unchanged.")
                .arg(QLatin1String(aSetting), aVal ? HostVariant::tagName(aVal->vt) : QStringLiteral("none")));
}

bool assignText(QString& aMember, const tVariant* aVal)
{
    aMember = HostVariant::toText(aVal);
    return true;
}

bool assignInt(qint32& aMember, const tVariant* aVal, const char* aSetting)
{
    const std::optional<qint32> number = HostVariant::toInt(aVal);
    if (!number) {
        rejectValue(aSetting, aVal);
        return false;
    }
    aMember = *number;
    return true;
}

bool assignBool(bool& aMember, const tVariant* aVal, const char* aSetting)
{
    const std::optional<bool> flag = HostVariant::toBool(aVal);
    if (!flag) {
        rejectValue(aSetting, aVal);
        return false;
    }
    aMember = *flag;
    return true;
}

} // namespace

M1CDriverSettings::M1CDriverSettings(QObject* aParent)
    : QObject(aParent)
{
}

bool M1CDriverSettings::load()
{
    QSettings ini(componentIniPath, QSettings::IniFormat);
    openIni(ini);
    scaleIP = ini.value(Keys::scaleIP, scaleIP).toString();
    scalePort = ini.value(Keys::scalePort, scalePort).toInt();
    scaleModel = ini.value(Keys::scaleModel, scaleModel).toInt();
    enableSendImagesToScale = ini.value(Keys::enableSendImagesToScale, enableSendImagesToScale).toBool();
    imagesLocalPath = ini.value(Keys::imagesLocalPath, imagesLocalPath).toString();
    enableLinkGoodsAndGroupsFile = ini.value(Keys::enableLinkGoodsAndGroupsFile, enableLinkGoodsAndGroupsFile).toBool();
    linkGoodsAndGroupsFile = ini.value(Keys::linkGoodsAndGroupsFile, linkGoodsAndGroupsFile).toString();
    connectLogin = ini.value(Keys::connectLogin, connectLogin).toString();
    readSecret(ini, Keys::connectPassword, connectPassword);
    readSecret(ini, Keys::rebootPassword, rebootPassword);
    equipmentType = ini.value(Keys::equipmentType, equipmentType).toString();
    defaultDep = ini.value(Keys::defaultDep, defaultDep).toInt();
    defaultBarCode = ini.value(Keys::defaultBarCode, defaultBarCode).toString();
    defaultBarCodeStruct = ini.value(Keys::defaultBarCodeStruct, defaultBarCodeStruct).toInt();
    defaultLabel = ini.value(Keys::defaultLabel, defaultLabel).toInt();
    defaultLabelFormat = ini.value(Keys::defaultLabelFormat, defaultLabelFormat).toString();
    defaultLabelMap = ini.value(Keys::defaultLabelMap, defaultLabelMap).toString();
    enableLog = ini.value(Keys::enableLog, enableLog).toBool();
    enableDebug = ini.value(Keys::enableDebug, enableDebug).toBool();
    logInfo(QStringLiteral("Load settings from file %1").arg(QFileInfo(componentIniPath).absoluteFilePath()));
    return ini.status() == QSettings::NoError;
}

bool M1CDriverSettings::save()
{
    QDir().mkpath(QFileInfo(componentIniPath).absolutePath());
    QSettings ini(componentIniPath, QSettings::IniFormat);
    openIni(ini);
    ini.setValue(Keys::scaleIP, scaleIP);
    ini.setValue(Keys::scalePort, scalePort);
    ini.setValue(Keys::scaleModel, scaleModel);
    ini.setValue(Keys::enableSendImagesToScale, enableSendImagesToScale);
    ini.setValue(Keys::imagesLocalPath, imagesLocalPath);
    ini.setValue(Keys::enableLinkGoodsAndGroupsFile, enableLinkGoodsAndGroupsFile);
    ini.setValue(Keys::linkGoodsAndGroupsFile, linkGoodsAndGroupsFile);
    ini.setValue(Keys::connectLogin, connectLogin);
    writeSecret(ini, Keys::connectPassword, connectPassword);
    writeSecret(ini, Keys::rebootPassword, rebootPassword);
    ini.setValue(Keys::equipmentType, equipmentType);
    ini.setValue(Keys::defaultDep, defaultDep);
    ini.setValue(Keys::defaultBarCode, defaultBarCode);
    ini.setValue(Keys::defaultBarCodeStruct, defaultBarCodeStruct);
    ini.setValue(Keys::defaultLabel, defaultLabel);
    ini.setValue(Keys::defaultLabelFormat, defaultLabelFormat);
    ini.setValue(Keys::defaultLabelMap, defaultLabelMap);
    ini.setValue(Keys::enableLog, enableLog);
    ini.setValue(Keys::enableDebug, enableDebug);
    ini.sync();
    logInfo(QStringLiteral("Save settings to file %1").arg(QFileInfo(componentIniPath).absoluteFilePath()));
    return ini.status() == QSettings::NoError;
}

bool M1CDriverSettings::setEquipmentType(tVariant* aVal) { return assignText(equipmentType, aVal); }
bool M1CDriverSettings::setScaleIP(tVariant* aVal) { return assignText(scaleIP, aVal); }
bool M1CDriverSettings::setScalePort(tVariant* aVal) { return assignInt(scalePort, aVal, "ScalePort"); }
bool M1CDriverSettings::setScaleModel(tVariant* aVal) { return assignInt(scaleModel, aVal, "ScaleModel"); }
bool M1CDriverSettings::setEnableSendImagesToScale(tVariant* aVal) { return assignBool(enableSendImagesToScale, aVal, "EnableSendImagesToScale"); }
bool M1CDriverSettings::setImagesLocalPath(tVariant* aVal) { return assignText(imagesLocalPath, aVal); }
bool M1CDriverSettings::setEnableLinkGoodsAndGroupsFile(tVariant* aVal) { return assignBool(enableLinkGoodsAndGroupsFile, aVal, "EnableLinkGoodsAndGroupsFile"); }
bool M1CDriverSettings::setLinkGoodsAndGroupsFile(tVariant* aVal) { return assignText(linkGoodsAndGroupsFile, aVal); }
bool M1CDriverSettings::setDefaultBarCode(tVariant* aVal) { return assignText(defaultBarCode, aVal); }
bool M1CDriverSettings::setDefaultBarCodeStruct(tVariant* aVal) { return assignInt(defaultBarCodeStruct, aVal, "DefaultBarCodeStruct"); }
bool M1CDriverSettings::setDefaultDep(tVariant* aVal) { return assignInt(defaultDep, aVal, "DefaultDep"); }
bool M1CDriverSettings::setDefaultLabel(tVariant* aVal) { return assignInt(defaultLabel, aVal, "DefaultLabel"); }
bool M1CDriverSettings::setDefaultLabelFormat(tVariant* aVal) { return assignText(defaultLabelFormat, aVal); }
bool M1CDriverSettings::setDefaultLabelMap(tVariant* aVal) { return assignText(defaultLabelMap, aVal); }
bool M1CDriverSettings::setConnectLogin(tVariant* aVal) { return assignText(connectLogin, aVal); }
bool M1CDriverSettings::setConnectPassword(tVariant* aVal) { return assignText(connectPassword, aVal); }
bool M1CDriverSettings::setEnableLog(tVariant* aVal) { return assignBool(enableLog, aVal, "EnableLog"); }
bool M1CDriverSettings::setEnableDebug(tVariant* aVal) { return assignBool(enableDebug, aVal, "EnableDebug"); }
bool M1CDriverSettings::setRebootPassword(tVariant* aVal) { return assignText(rebootPassword, aVal); }

bool setSettingValue(QObject* aTarget, const QString& aName, tVariant* aValue)
{
    const QByteArray slot = QStringLiteral("set%1").arg(aName).toUtf8();
    logDebug(QStringLiteral("Set setting value: %1.").arg(aName));
    if (!aTarget || aTarget->metaObject()->indexOfSlot(QByteArray(slot + "(tVariant*)").constData()) < 0) {
        logInfo(QStringLiteral("Setting param function not found!"));
        return false;
    }
    bool accepted = false;
    if (!QMetaObject::invokeMethod(aTarget, slot.constData(), Qt::DirectConnection, Q_RETURN_ARG(bool, accepted),
                                   Q_ARG(tVariant*, aValue))) {
        logInfo(QStringLiteral("Error on call settings function!"));
        return false;
    }
    // A value the setting cannot hold was logged by the slot and changed nothing.
    if (!accepted)
        return false;
    logDebug(QStringLiteral("Setting changed."));
    return true;
}
