#pragma once
// The component's settings: one process-wide object, set by 1C one value at a time and
// kept in the component's INI file between runs.

#include "hosttypes.h"

#include <QMap>
#include <QObject>
#include <QString>

// The stored form of a secret that could not be opened at load, and the value the
// setting kept then. Kept until 1C sets that secret again.
struct MKeptSecret
{
    QString stored;
    QString valueAtLoad;
};

class M1CDriverSettings : public QObject
{
    Q_OBJECT
public:
    explicit M1CDriverSettings(QObject* aParent = nullptr);

    bool load();
    bool save();

    QString equipmentType;
    QString scaleIP;
    qint32 scalePort = 27706;
    qint32 scaleModel = 0;
    bool enableSendImagesToScale = false;
    QString imagesLocalPath;
    bool enableLinkGoodsAndGroupsFile = false;
    QString linkGoodsAndGroupsFile;
    qint32 defaultDep = 21;
    QString defaultBarCode;
    qint32 defaultBarCodeStruct = 7;
    qint32 defaultLabel = 1;
    QString defaultLabelFormat = QStringLiteral("standart_fmt.lnx");
    QString defaultLabelMap = QStringLiteral("standart_map.lnx");
    QString connectLogin;
    QString connectPassword;
    bool enableLog = true;
    bool enableDebug = true;
    // The smart scale's reboot password; empty means a reboot is refused before sending.
    QString rebootPassword;

    // Each slot takes 1C's value by its tag; a value of a kind the setting cannot hold
    // leaves the setting unchanged, is logged and answers false.
public slots:
    bool setEquipmentType(tVariant* aVal);
    bool setScaleIP(tVariant* aVal);
    bool setScalePort(tVariant* aVal);
    bool setScaleModel(tVariant* aVal);
    bool setEnableSendImagesToScale(tVariant* aVal);
    bool setImagesLocalPath(tVariant* aVal);
    bool setEnableLinkGoodsAndGroupsFile(tVariant* aVal);
    bool setLinkGoodsAndGroupsFile(tVariant* aVal);
    bool setDefaultBarCode(tVariant* aVal);
    bool setDefaultBarCodeStruct(tVariant* aVal);
    bool setDefaultDep(tVariant* aVal);
    bool setDefaultLabel(tVariant* aVal);
    bool setDefaultLabelFormat(tVariant* aVal);
    bool setDefaultLabelMap(tVariant* aVal);
    bool setConnectLogin(tVariant* aVal);
    bool setConnectPassword(tVariant* aVal);
    bool setEnableLog(tVariant* aVal);
    bool setEnableDebug(tVariant* aVal);
    bool setRebootPassword(tVariant* aVal);

private:
    QMap<QString, MKeptSecret> keptSecrets;
};

extern M1CDriverSettings driverSettings;

// Calls aTarget's slot "set" + aName with aValue. False when there is no such slot or it
// cannot be called; letter case matters.
bool setSettingValue(QObject* aTarget, const QString& aName, tVariant* aValue);
