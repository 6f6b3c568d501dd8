#pragma once
// The one interface through which the add-in drives every scale family.
//
// Every operation has a harmless body, so a family driver overrides only what its scale
// can do. Address, port, link mode and the last error belong to the family drivers; the
// base answers fixed values for them. Error codes share one numbering across the
// families: 0 no error, 1..45 common meanings, 46..87 codes only the Aclas tables know.

#include "weightinfo.h"

#include "firmwareversion.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QTextCodec;

class MScaleBaseDriver : public QObject
{
    Q_OBJECT
public:
    enum MScaleTypes {
        NoScale = -1,
        LS215 = 0,
        LS215M3 = 1,
        TSARMA9 = 2,
        TSARM = 3,
        TSIntel = 4,
        K7_QMx = 5,
        RPI = 6,
        K7_QMx_COM = 7,
        K7_QMx_IP = 8,
        OPI = 9
    };
    Q_ENUM(MScaleTypes)

    enum MScaleLinkModes {
        linkUnknown = -1,
        linkCOM = 0,
        linkEthernet = 1
    };
    Q_ENUM(MScaleLinkModes)

    enum MDiscountTypes {
        NoDiscount = 0,
        FreePrice = 1,
        PLUPriceDiscount = 2,
        PLUPercentDiscount = 3,
        TotalPriceDiscount = 4,
        TotalPercentDiscount = 5,
        FixedPriceDiscount = 6,
        OnlyByCard = 7
    };
    Q_ENUM(MDiscountTypes)

    explicit MScaleBaseDriver(QObject* aParent = nullptr);
    ~MScaleBaseDriver() override;

    virtual QTextCodec* textCodec();
    virtual bool loadDriver();
    virtual bool driverFlag1();
    virtual bool driverFlag2();
    virtual QString driverVersion();
    virtual QDateTime driverDate();
    virtual QString driverPath();
    virtual int lastError();
    virtual QString lastErrorText();
    virtual int linkMode();
    virtual void setLinkMode(int aMode);
    virtual QHostAddress address();
    virtual void setAddress(const QHostAddress& aAddress);
    virtual int port();
    virtual void setPort(int aPort);
    virtual QString scaleLogin();
    virtual void setScaleLogin(const QString& aLogin);
    virtual QString scalePassword();
    virtual void setScalePassword(const QString& aPassword);
    virtual bool testLink();
    virtual QString model();
    virtual QString modelExt();
    virtual MFirmwareVersion firmwareVersion();
    virtual bool versionFlag();
    virtual MFirmwareVersion scaleVersion();
    virtual QDate firmwareDate();
    virtual QString serialNumber();
    virtual QString serialNumberExt();
    virtual bool infoFlag();
    virtual QVariantMap stateData();
    virtual int weightGrams();
    virtual MWeightInfo* weightInfo();
    virtual bool updateWeightInfo();
    virtual bool optionFlag1();
    virtual bool optionFlag2();
    virtual bool optionFlag3();
    virtual bool setRemoteMode(bool aOn);
    virtual bool tareScale1();
    virtual bool tareScale2();
    virtual bool resetPrinter();
    virtual bool checkScaleState();
    virtual bool setDateTime(const QDateTime& aDateTime);
    virtual bool reservedOperation1();
    virtual bool reservedOperation2();
    virtual bool resetPrinterOff();
    virtual bool updateFirmware(const QString& aFileName);
    virtual bool sendFonts(const QDir& aDir);
    virtual bool sendFont(const QString& aPath, int aFontType);

public slots:
    virtual void reloadSettings();

protected:
    // What the family drivers fill from their scale; a failed reading leaves them as they
    // were.
    bool mLoaded = false;
    QString mModel;
    QString mModelExt;
    MFirmwareVersion mFirmwareVersion;
    MFirmwareVersion mScaleVersion;
    bool mInfoFlag = false;
    QDate mFirmwareDate;
    QString mSerialNumber;
    QString mSerialNumberExt;
    const bool mOptionFlag1 = false;
    const bool mOptionFlag2 = true;
    const bool mOptionFlag3 = false;
    int mScaleType = NoScale;
    QVariantMap mStateData;
    MWeightInfo mWeightInfo;
};
