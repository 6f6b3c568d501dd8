/*
 * Gives every virtual operation of the scale driver interface a default body, so a family driver
 * overrides only what its scale supports. Commands and setters do nothing, and the commands report
 * false. Link and error queries answer fixed values. Identity getters return the protected fields
 * that a family driver fills from its scale.
 */
#include "scalebasedriver.h"

#include <QTextCodec>

MScaleBaseDriver::MScaleBaseDriver(QObject* aParent)
    : QObject(aParent)
{
}

MScaleBaseDriver::~MScaleBaseDriver() = default;

// Looked up by name on every call; the codec belongs to Qt, so a caller must not delete it.
QTextCodec* MScaleBaseDriver::textCodec() { return QTextCodec::codecForName("utf-8"); }
bool MScaleBaseDriver::loadDriver() { return false; }
bool MScaleBaseDriver::driverFlag1() { return false; }
bool MScaleBaseDriver::driverFlag2() { return false; }
QString MScaleBaseDriver::driverVersion() { return QStringLiteral("0.0.0.0"); }
// The current moment, not a build date, so two calls give different values.
QDateTime MScaleBaseDriver::driverDate() { return QDateTime::currentDateTime(); }
QString MScaleBaseDriver::driverPath() { return QStringLiteral("./"); }
// -1 lies outside the shared numbering, in which 0 means no error.
int MScaleBaseDriver::lastError() { return -1; }
QString MScaleBaseDriver::lastErrorText() { return QString(); }
int MScaleBaseDriver::linkMode() { return linkUnknown; }
// The setters discard their argument, so linkMode(), address() and port() keep their fixed
// answers.
void MScaleBaseDriver::setLinkMode(int) {}
QHostAddress MScaleBaseDriver::address() { return QHostAddress(); }
void MScaleBaseDriver::setAddress(const QHostAddress&) {}
int MScaleBaseDriver::port() { return 0; }
void MScaleBaseDriver::setPort(int) {}
QString MScaleBaseDriver::scaleLogin() { return QString(); }
void MScaleBaseDriver::setScaleLogin(const QString&) {}
QString MScaleBaseDriver::scalePassword() { return QString(); }
void MScaleBaseDriver::setScalePassword(const QString&) {}
bool MScaleBaseDriver::testLink() { return false; }
QString MScaleBaseDriver::model() { return mModel; }
QString MScaleBaseDriver::modelExt() { return mModelExt; }
MFirmwareVersion MScaleBaseDriver::firmwareVersion() { return mFirmwareVersion; }
bool MScaleBaseDriver::versionFlag() { return false; }
MFirmwareVersion MScaleBaseDriver::scaleVersion() { return mScaleVersion; }
QDate MScaleBaseDriver::firmwareDate() { return mFirmwareDate; }
QString MScaleBaseDriver::serialNumber() { return mSerialNumber; }
QString MScaleBaseDriver::serialNumberExt() { return mSerialNumberExt; }
bool MScaleBaseDriver::infoFlag() { return mInfoFlag; }
QVariantMap MScaleBaseDriver::stateData() { return mStateData; }
int MScaleBaseDriver::weightGrams() { return 0; }
// A pointer into this object, valid only while the driver lives; updateWeightInfo() here never
// changes what it points to.
MWeightInfo* MScaleBaseDriver::weightInfo() { return &mWeightInfo; }
bool MScaleBaseDriver::updateWeightInfo() { return false; }
// These read constant fields, so they answer false, true and false for any driver that does not
// override them.
bool MScaleBaseDriver::optionFlag1() { return mOptionFlag1; }
bool MScaleBaseDriver::optionFlag2() { return mOptionFlag2; }
bool MScaleBaseDriver::optionFlag3() { return mOptionFlag3; }
bool MScaleBaseDriver::setRemoteMode(bool) { return false; }
bool MScaleBaseDriver::tareScale1() { return false; }
bool MScaleBaseDriver::tareScale2() { return false; }
bool MScaleBaseDriver::resetPrinter() { return false; }
bool MScaleBaseDriver::checkScaleState() { return false; }
bool MScaleBaseDriver::setDateTime(const QDateTime&) { return false; }
bool MScaleBaseDriver::reservedOperation1() { return false; }
bool MScaleBaseDriver::reservedOperation2() { return false; }
bool MScaleBaseDriver::resetPrinterOff() { return false; }
bool MScaleBaseDriver::updateFirmware(const QString&) { return false; }
bool MScaleBaseDriver::sendFonts(const QDir&) { return false; }
bool MScaleBaseDriver::sendFont(const QString&, int) { return false; }
void MScaleBaseDriver::reloadSettings() {}
