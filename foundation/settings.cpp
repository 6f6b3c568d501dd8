/*
 * Holds the component's settings in one process-wide object. load reads each key from the INI file
 * at componentIniPath and keeps a member's current value when its key is absent; save writes every
 * member back and syncs. Both passwords pass through MSecretStore in each direction. A stored form
 * that cannot be opened is kept in keptSecrets, so save can write it back unchanged until 1C sets
 * that password. 1C changes one setting at a time through setSettingValue, which calls the slot
 * named "set" plus the setting name; each slot converts the host value with HostVariant and
 * answers whether the value was taken.
 */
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

// Plain literals: they must outlive every static object, the settings save at unload included.
// The length comes from the array, not strlen, so that every compiler can fold the keys at
// compile time and no key waits for a dynamic initialiser.
template <int N>
constexpr QLatin1String literalKey(const char (&aText)[N])
{
    // N counts the terminating NUL, so N - 1 is the key's length: "Log/EnLog" is a char[10] and
    // gives a key of length 9.
    return QLatin1String(aText, N - 1);
}

namespace Keys {
// Each key is a section/name path; QSettings splits it at the slash, so "Main/ScaleIP" is stored
// as ScaleIP under the Main section of the INI file.
constexpr QLatin1String scaleIP = literalKey("Main/ScaleIP");
constexpr QLatin1String scalePort = literalKey("Main/ScalePort");
constexpr QLatin1String scaleModel = literalKey("Main/ScaleModel");
constexpr QLatin1String enableSendImagesToScale = literalKey("Main/EnableSendImagesToScale");
constexpr QLatin1String imagesLocalPath = literalKey("Main/ImagesLocalPath");
constexpr QLatin1String enableLinkGoodsAndGroupsFile = literalKey("Main/EnableLinkGoodsAndGroupsFile");
constexpr QLatin1String linkGoodsAndGroupsFile = literalKey("Main/LinkGoodsAndGroupsFile");
constexpr QLatin1String connectLogin = literalKey("Main/ConnectLogin");
constexpr QLatin1String connectPassword = literalKey("Main/ConnectPassword");
constexpr QLatin1String rebootPassword = literalKey("Main/RebootPassword");
constexpr QLatin1String equipmentType = literalKey("Main/EquipmentType");
constexpr QLatin1String defaultDep = literalKey("Main/DefaultDep");
constexpr QLatin1String defaultBarCode = literalKey("Main/DefaultBarCode");
constexpr QLatin1String defaultBarCodeStruct = literalKey("Main/DefaultBarCodeStruct");
constexpr QLatin1String defaultLabel = literalKey("Main/DefaultLabel");
constexpr QLatin1String defaultLabelFormat = literalKey("Main/DefaultLabelFormat");
constexpr QLatin1String defaultLabelMap = literalKey("Main/DefaultLabelMap");
// The file key here is Log/EnLog, while the slot 1C reaches is setEnableLog; the two names are
// independent.
constexpr QLatin1String enableLog = literalKey("Log/EnLog");
constexpr QLatin1String enableDebug = literalKey("Debug/EnableDebug");
} // namespace Keys

void openIni(QSettings& aIni)
{
    // Both load and save call this before touching any value, so non-Latin paths and label names
    // are read and written as UTF-8 text.
    aIni.setIniCodec("UTF-8");
}

// Secrets are read in either form. One that cannot be opened (no key, another user's
// key, damaged text) keeps the current value, and its stored form is remembered so that
// the next save does not overwrite it while the value is still the one it kept and 1C has
// not set it since.
void readSecret(QSettings& aIni, QLatin1String aKey, QString& aMember, QMap<QString, MKeptSecret>& aKept)
{
    // The member's current value is the default, so an absent key leaves the member as it was
    // before unprotect is tried on it.
    const QString stored = aIni.value(aKey, aMember).toString();
    if (const std::optional<QString> secret = MSecretStore::unprotect(stored)) {
        aMember = *secret;
        aKept.remove(aKey);
    } else {
        // Records the stored text with the member's value at this moment, which was not
        // reassigned; writeSecret later compares against that value, and insert replaces any
        // earlier entry for the key.
        aKept.insert(aKey, {stored, aMember});
        logError(QStringLiteral("Can't open the protected value of %1.").arg(aKey));
    }
}

// A secret is never written in the clear: when it cannot be protected it is not stored,
// and the save reports failure.
bool writeSecret(QSettings& aIni, QLatin1String aKey, const QString& aSecret, const QMap<QString, MKeptSecret>& aKept)
{
    const auto kept = aKept.constFind(aKey);
    // Example: load could not open the text and the member stayed empty, and nothing was set
    // since; the old stored text is written again instead of protecting the empty string.
    if (kept != aKept.cend() && kept->valueAtLoad == aSecret) {
        aIni.setValue(aKey, kept->stored);
        return true;
    }
    if (const std::optional<QString> stored = MSecretStore::protect(aSecret)) {
        aIni.setValue(aKey, *stored);
        return true;
    }
    // Removing the key means a failed protect leaves no value for this key in the file, rather
    // than the earlier protected text.
    aIni.remove(aKey);
    logError(QStringLiteral("Can't protect the value of %1: it is not saved. Key file: %2.")
                 .arg(aKey, MSecretStore::keyFilePath()));
    return false;
}

// aSetting is the name the caller passes; a null aVal is reported as "none" rather than read.
void rejectValue(const char* aSetting, const tVariant* aVal)
{
    logInfo(QStringLiteral("Setting %1: a value of type %2 is not accepted, the setting is unchanged.")
                .arg(QLatin1String(aSetting), aVal ? HostVariant::tagName(aVal->vt) : QStringLiteral("none")));
}

bool assignText(QString& aMember, const tVariant* aVal)
{
    // Every tag is taken here: toText gives an empty string for anything but a non-null
    // VTYPE_PWSTR, so setting ScaleIP with a number empties it instead of being refused.
    aMember = HostVariant::toText(aVal);
    return true;
}

// A secret that 1C sets is the user's word even when it equals the value kept at load
// (typically empty): the stored form that could not be opened is dropped, or the user
// could never clear or replace it.
bool assignSecret(QString& aMember, QLatin1String aKey, const tVariant* aVal, QMap<QString, MKeptSecret>& aKept)
{
    // Dropping the entry first makes the next writeSecret protect the new value instead of
    // rewriting the kept form.
    aKept.remove(aKey);
    return assignText(aMember, aVal);
}

bool assignInt(qint32& aMember, const tVariant* aVal, const char* aSetting)
{
    // The member changes only when toInt yields a number: 2.5 as VTYPE_R8 rounds to 3, while the
    // text "abc" or a double beyond qint32 is refused and logged.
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
    // Text never counts as a flag. Numbers are true when nonzero after toInt's rounding, so 0.4
    // gives false and 0.6 gives true.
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

// A missing key or a new file keeps the defaults from the header; ScalePort stays 27706, for
// example. Text that does not parse becomes 0 or false rather than failing. The result reflects
// only QSettings' status, so a secret that could not be opened does not make it false.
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
    readSecret(ini, Keys::connectPassword, connectPassword, keptSecrets);
    readSecret(ini, Keys::rebootPassword, rebootPassword, keptSecrets);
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

// The result is false when the file could not be written or when either password could not be
// protected.
bool M1CDriverSettings::save()
{
    // Creates any missing parent directories, so QSettings can create the file on a first run.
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
    bool secretsStored = writeSecret(ini, Keys::connectPassword, connectPassword, keptSecrets);
    // The second writeSecret stands before the &&, so it runs even when the first failed. With the
    // operands swapped, a failed connect password would skip the reboot password entirely.
    secretsStored = writeSecret(ini, Keys::rebootPassword, rebootPassword, keptSecrets) && secretsStored;
    ini.setValue(Keys::equipmentType, equipmentType);
    ini.setValue(Keys::defaultDep, defaultDep);
    ini.setValue(Keys::defaultBarCode, defaultBarCode);
    ini.setValue(Keys::defaultBarCodeStruct, defaultBarCodeStruct);
    ini.setValue(Keys::defaultLabel, defaultLabel);
    ini.setValue(Keys::defaultLabelFormat, defaultLabelFormat);
    ini.setValue(Keys::defaultLabelMap, defaultLabelMap);
    ini.setValue(Keys::enableLog, enableLog);
    ini.setValue(Keys::enableDebug, enableDebug);
    // sync writes the file now and updates status(), so the result below reflects a failed write.
    ini.sync();
    logInfo(QStringLiteral("Save settings to file %1").arg(QFileInfo(componentIniPath).absoluteFilePath()));
    return ini.status() == QSettings::NoError && secretsStored;
}

// Each slot's name is "set" plus the name 1C passes to setSettingValue, so renaming a slot changes
// the name 1C must use; the string passed for logging matches the slot's suffix.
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
// The key passed is the same one readSecret used, so the entry removed is the one load kept.
bool M1CDriverSettings::setConnectPassword(tVariant* aVal) { return assignSecret(connectPassword, Keys::connectPassword, aVal, keptSecrets); }
bool M1CDriverSettings::setEnableLog(tVariant* aVal) { return assignBool(enableLog, aVal, "EnableLog"); }
bool M1CDriverSettings::setEnableDebug(tVariant* aVal) { return assignBool(enableDebug, aVal, "EnableDebug"); }
bool M1CDriverSettings::setRebootPassword(tVariant* aVal) { return assignSecret(rebootPassword, Keys::rebootPassword, aVal, keptSecrets); }

bool setSettingValue(QObject* aTarget, const QString& aName, tVariant* aValue)
{
    // Example: aName "ScalePort" gives "setScalePort", and the lookup below uses the signature
    // "setScalePort(tVariant*)".
    const QByteArray slot = QStringLiteral("set%1").arg(aName).toUtf8();
    logDebug(QStringLiteral("Set setting value: %1.").arg(aName));
    // The lookup refuses a null target or a missing slot before any call is attempted.
    if (!aTarget || aTarget->metaObject()->indexOfSlot(QByteArray(slot + "(tVariant*)").constData()) < 0) {
        logInfo(QStringLiteral("Setting param function not found!"));
        return false;
    }
    bool accepted = false;
    // A false here means the slot was not called, which is distinct from the slot refusing the
    // value. DirectConnection runs the slot in this thread and stores its bool in accepted.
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
