/*
 * Implements the shared base of the two Aclas drivers. The constructor builds the error texts for
 * the subclass's context and reads the progress and debug switches from the driver's INI file;
 * most interface calls only read or store fields the subclasses use. Errors go through setError
 * into mErrorCode, which lastErrorText turns into text through MAclasErrors. weightGrams relies on
 * the subclass's updateWeightInfo and weightInGrams, and closeLink relies on its
 * disconnectTimeoutMs.
 */
#include "aclasudpdriver.h"

#include "aclaserrors.h"
#include "aclasuploadfile.h"

#include "buildconsts.h"
#include "paths.h"

#include <QDebug>
#include <QSettings>
#include <QTextCodec>


MAclasUdpDriver::MAclasUdpDriver(const char* aErrorContext, int aDefaultPort, QObject* aParent)
    : MScaleBaseDriver(aParent)
    , mLink(this)
    , mHostPort(aDefaultPort)
    , mErrorContext(aErrorContext)
    , mCodec(QTextCodec::codecForName("Windows-1251"))
{
    // Done before any setError can run, so errorText always finds this context built.
    MAclasErrors::initErrorTexts(mErrorContext);
    const std::unique_ptr<QSettings> settings = driverSettings();
    mShowProgress = settings->value(QStringLiteral("Common/EnableShowProgress"), false).toBool();
    mDebugTrace = settings->value(QStringLiteral("Common/EnableDebug"), false).toBool();
}

MAclasUdpDriver::~MAclasUdpDriver() = default;

std::unique_ptr<QSettings> MAclasUdpDriver::driverSettings()
{
    auto settings = std::make_unique<QSettings>(MFilesWorks::driverIniFile().absoluteFilePath(), QSettings::IniFormat);
    // Read as UTF-8 so that non-ASCII values in the INI file decode as written.
    settings->setIniCodec("UTF-8");
    return settings;
}

// Looked up once: a lookup by name searches the converter aliases, and the uploads ask for
// the codec at every record.
QTextCodec* MAclasUdpDriver::textCodec() { return mCodec; }

const MTextEncoder& MAclasUdpDriver::textEncoder()
{
    // Made from mCodec at the first call; when mCodec is null the encoder stays without a codec
    // and later calls try again.
    if (!mEncoder.codec() && mCodec)
        mEncoder = MTextEncoder(mCodec);
    return mEncoder;
}

bool MAclasUdpDriver::loadDriver()
{
    mLoaded = true;
    return true;
}

QDateTime MAclasUdpDriver::driverDate()
{
    // The build records only a date, so the time is set to midnight.
    const QDate date = QDate::fromString(QString::fromLatin1(MBuildConsts::compileDate),
                                         QString::fromLatin1(MBuildConsts::compileDateFormat));
    return QDateTime(date, QTime(0, 0));
}

QString MAclasUdpDriver::driverPath() { return MPathWorks::appDir().absolutePath(); }
int MAclasUdpDriver::lastError() { return mErrorCode; }
QString MAclasUdpDriver::lastErrorText() { return MAclasErrors::errorText(mErrorContext, mErrorCode); }
int MAclasUdpDriver::linkMode() { return mLinkModeValue; }
void MAclasUdpDriver::setLinkMode(int aMode) { mLinkModeValue = aMode; }
QHostAddress MAclasUdpDriver::address() { return mHostAddress; }

void MAclasUdpDriver::setAddress(const QHostAddress& aAddress)
{
    // Closing first keeps the next operation from reusing a socket aimed at the old address.
    closeLink();
    mHostAddress = aAddress;
}

int MAclasUdpDriver::port() { return mHostPort; }
void MAclasUdpDriver::setPort(int aPort) { mHostPort = aPort; }
QString MAclasUdpDriver::scaleLogin() { return mStoredLogin; }
void MAclasUdpDriver::setScaleLogin(const QString& aLogin) { mStoredLogin = aLogin; }
QString MAclasUdpDriver::scalePassword() { return mStoredPassword; }
void MAclasUdpDriver::setScalePassword(const QString& aPassword) { mStoredPassword = aPassword; }

int MAclasUdpDriver::weightGrams()
{
    // Always a fresh reading: a weight the record kept from an earlier operation may be stale.
    if (!updateWeightInfo() || mErrorCode != MAclasErrors::NoError)
        return 0;
    int grams = 0;
    // A reading that cannot be turned into grams is treated as bad data from the scale rather than
    // as a link failure.
    if (!weightInGrams(mWeightInfo, grams)) {
        setError(MAclasErrors::ErrorInReceivedData);
        return 0;
    }
    return grams;
}

bool MAclasUdpDriver::driverFlag1() { return true; }
bool MAclasUdpDriver::driverFlag2() { return true; }
bool MAclasUdpDriver::reservedOperation1() { return true; }
bool MAclasUdpDriver::reservedOperation2() { return true; }

bool MAclasUdpDriver::closeLink()
{
    if (mLink.close(disconnectTimeoutMs()))
        return true;
    // Reports the failure only when debug tracing is on; the caller learns of it from the false
    // return.
    if (mDebugTrace)
        qDebug().noquote() << QStringLiteral("Error disconnect from host %1").arg(mHostAddress.toString());
    return false;
}

void MAclasUdpDriver::setError(int aCode) { mErrorCode = aCode; }

QByteArray MAclasUdpDriver::readUploadFile(const QString& aPath, int aMaxSize, int aMinSize)
{
    int error = MAclasErrors::NoError;
    const QByteArray contents = readAclasUploadFile(aPath, aMaxSize, aMinSize, error);
    // Only a failure overwrites mErrorCode; a successful read leaves an earlier code in place.
    if (error != MAclasErrors::NoError)
        setError(error);
    return contents;
}
