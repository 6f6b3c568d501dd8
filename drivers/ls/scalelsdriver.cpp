#include "scalelsdriver.h"

#include "aclaserrors.h"
#include "driverclock.h"
#include "lsconstants.h"
#include "lsdrivertimings.h"

#include "buildconsts.h"
#include "paths.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QSettings>
#include <QTextCodec>
#include <QUdpSocket>

#include <cmath>

using namespace MLSAnswers;
using namespace MLSFrames;

namespace {

// Status digits that ask for a remote key before the scale goes on, and the keys.
constexpr int firstKeyDigit = 23;
constexpr int firstKey = 15;
constexpr int secondKeyDigit = 26;
constexpr int secondKey = 51;

} // namespace

MScaleLSDriver::MScaleLSDriver(QObject* aParent)
    : MScaleBaseDriver(aParent)
    , mSessionCode(MLSConstants::sessionCode)
{
    mScaleType = LS215;
    MScaleLSDriverErrors::initErrorTexts();

    QSettings settings(MFilesWorks::driverIniFile().absoluteFilePath(), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    mShowProgress = settings.value(QStringLiteral("Common/EnableShowProgress"), false).toBool();
    mLogFile = settings.value(QStringLiteral("Common/EnableLogFile"), false).toBool();
    mExtLogFile = settings.value(QStringLiteral("Common/EnableExtLogFile"), false).toBool();
    mReWriteLog = settings.value(QStringLiteral("Common/ReWriteLog"), false).toBool();
    mDebugTrace = settings.value(QStringLiteral("Common/EnableDebug"), false).toBool();
    mLogMaxEvent = settings.value(QStringLiteral("Common/LogMaxEvent"), -1).toInt();
    mLongText = settings.value(QStringLiteral("Common/EnableLongText"), false).toBool();
    mMeasureTimeouts = settings.value(QStringLiteral("Common/EnableMeasureTimeouts"), false).toBool();

    mSocket = new QUdpSocket(this);
    // The system's proxy settings must never apply to the scale.
    mSocket->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

MScaleLSDriver::~MScaleLSDriver()
{
    // No event loop runs on 1C's thread, so deferred deletion would never happen.
    delete mSocket;
    mSocket = nullptr;
}

QTextCodec* MScaleLSDriver::textCodec() { return QTextCodec::codecForName("Windows-1251"); }

bool MScaleLSDriver::loadDriver()
{
    if (!mSocket)
        return false;
    mLoaded = true;
    return true;
}

bool MScaleLSDriver::driverFlag1() { return true; }
bool MScaleLSDriver::driverFlag2() { return true; }
QString MScaleLSDriver::driverVersion() { return tr("%1").arg(QStringLiteral("1.1.0.1")); }

QDateTime MScaleLSDriver::driverDate()
{
    const QDate date = QDate::fromString(QString::fromLatin1(MBuildConsts::compileDate),
                                         QString::fromLatin1(MBuildConsts::compileDateFormat));
    return QDateTime(date, QTime(0, 0));
}

QString MScaleLSDriver::driverPath() { return MPathWorks::appDir().absolutePath(); }
int MScaleLSDriver::lastError() { return mErrorCode; }
QString MScaleLSDriver::lastErrorText() { return MScaleLSDriverErrors::errorText(mErrorCode); }
int MScaleLSDriver::linkMode() { return mLinkModeValue; }
void MScaleLSDriver::setLinkMode(int aMode) { mLinkModeValue = aMode; }
QHostAddress MScaleLSDriver::address() { return mHostAddress; }

void MScaleLSDriver::setAddress(const QHostAddress& aAddress)
{
    closeLink();
    mHostAddress = aAddress;
}

int MScaleLSDriver::port() { return mHostPort; }
void MScaleLSDriver::setPort(int aPort) { mHostPort = aPort; }
QString MScaleLSDriver::scaleLogin() { return mStoredLogin; }
void MScaleLSDriver::setScaleLogin(const QString& aLogin) { mStoredLogin = aLogin; }
QString MScaleLSDriver::scalePassword() { return mStoredPassword; }
void MScaleLSDriver::setScalePassword(const QString& aPassword) { mStoredPassword = aPassword; }
QString MScaleLSDriver::model() { return QString::fromLocal8Bit(mScaleModelText); }
MFirmwareVersion MScaleLSDriver::firmwareVersion() { return MFirmwareVersion(QString::fromLatin1(mScaleFirmwareText), 0); }
QDate MScaleLSDriver::firmwareDate() { return mScaleFirmwareDate; }
QString MScaleLSDriver::serialNumber() { return serialNumberFromText(mSerialText); }
MWeightInfo* MScaleLSDriver::weightInfo() { return &mWeightRecord; }
bool MScaleLSDriver::reservedOperation1() { return true; }
bool MScaleLSDriver::reservedOperation2() { return true; }

void MScaleLSDriver::setError(int aCode) { mErrorCode = aCode; }

// ---- the link ----

void MScaleLSDriver::resetBuffers()
{
    mRequestBuffer.fill('\0', frameSize);
    mAnswerBuffer.fill('\0', frameSize);
}

bool MScaleLSDriver::sendFrame(quint8 aCommand, quint16 aParameter, MSendDataOperations aWaitClass)
{
    const MLSDriverTimings timings = MLSDriverTimings::current();
    writeHeader(mRequestBuffer, aCommand, aParameter);

    if (mSocket->state() != QAbstractSocket::ConnectedState) {
        // Nothing is sent without an address: a null one would reach no scale.
        if (mHostAddress.isNull()) {
            setError(MAclasErrors::InvalidIpAddress);
            return false;
        }
        // A port outside 1..65535 would reach no scale (and the system would take 0 as
        // "any"), so it never gets as far as the socket.
        if (mHostPort <= 0 || mHostPort > 0xFFFF) {
            setError(MAclasErrors::NoConnect);
            return false;
        }
        // An address, never a name: no host-name lookup starts on a thread of Qt's pool.
        mSocket->connectToHost(mHostAddress, quint16(mHostPort), QIODevice::ReadWrite);
        if (mSocket->state() != QAbstractSocket::ConnectedState
            && !mSocket->waitForConnected(timings.connectTimeoutMs)) {
            mSocket->abort();
            setError(MAclasErrors::NoConnect);
            return false;
        }
    }

    int waitMs = timings.stdWaitMs;
    int tries = timings.stdTries;
    if (aWaitClass == shortWait) {
        waitMs = timings.shortWaitMs;
        tries = timings.shortTries;
    } else if (aWaitClass == longWait) {
        waitMs = timings.longWaitMs;
        tries = timings.longTries;
    }
    return exchange(MAnswerKind::Acknowledgement, waitMs, tries, MAclasErrors::ErrorSendData);
}

bool MScaleLSDriver::requestAnswer(quint8 aCommand, quint16 aParameter)
{
    // No connecting here: every request follows a session start, which opened the link.
    const MLSDriverTimings timings = MLSDriverTimings::current();
    writeHeader(mRequestBuffer, aCommand, aParameter);
    if (!exchange(MAnswerKind::DataAnswer, timings.answerWaitMs, timings.answerTries, MAclasErrors::ErrorReceiveData))
        return false;
    setError(MAclasErrors::NoError);
    return true;
}

bool MScaleLSDriver::exchange(MAnswerKind aExpected, int aWaitMs, int aTries, int aFailureCode)
{
    const MLSDriverTimings timings = MLSDriverTimings::current();
    const bool ethernet = mLinkModeValue == linkEthernet;
    fitToFrame(mRequestBuffer);

    // An acknowledgement is one byte whatever it acknowledges: one that came too late for
    // an earlier frame, or twice, would otherwise be taken for this frame's. Bounded, so a
    // peer that floods the port cannot hold the caller here.
    for (int drained = 0; drained < timings.datagramsPerTry && mSocket->hasPendingDatagrams(); ++drained) {
        mSocket->readDatagram(nullptr, 0);
        if (!ethernet)
            break;
    }

    // Whether a try ended in silence is the driver's own record: the socket's error stays
    // set from whatever failed last, even after later reads succeeded.
    bool lastTrySilent = true;
    QByteArray datagram;
    for (int attempt = 0; attempt < aTries; ++attempt) {
        // Linux reports an earlier "port unreachable" on the next send, which then sends
        // nothing: that try has no answer coming, and waiting for one would only delay.
        if (mSocket->write(mRequestBuffer.constData(), frameSize) != frameSize) {
            lastTrySilent = true;
            continue;
        }
        // The wait comes first even when a datagram may be pending already (it then returns
        // at once): asking for pending datagrams first would silently swallow the error
        // report that tells the wait nothing listens at the scale's port. Woken by such a
        // report rather than by a datagram, the try has no answer coming.
        if (!mSocket->waitForReadyRead(ethernet ? aWaitMs : 0) || !mSocket->hasPendingDatagrams()) {
            lastTrySilent = true;
            continue;
        }
        lastTrySilent = false;
        // One datagram is one answer. Whatever has come is looked at, at most the cap; when
        // none of it is the answer the try has failed and the frame goes again.
        for (int datagrams = 0; datagrams < timings.datagramsPerTry && mSocket->hasPendingDatagrams(); ++datagrams) {
            const qint64 size = mSocket->pendingDatagramSize();
            if (size <= 0) {
                mSocket->readDatagram(nullptr, 0);
                continue;
            }
            datagram.resize(int(size));
            const qint64 read = mSocket->readDatagram(datagram.data(), size);
            if (read <= 0)
                continue;
            datagram.resize(int(read));
            const MAnswerKind kind = classifyAnswer(datagram, aExpected == MAnswerKind::DataAnswer);
            if (kind == aExpected) {
                if (kind == MAnswerKind::DataAnswer)
                    mAnswerBuffer = datagram;
                return true;
            }
            if (kind == MAnswerKind::Refusal) {
                setError(refusalErrorCode(datagram));
                if (mDebugTrace)
                    qDebug().noquote() << QStringLiteral("Frame 0x%1/%2 refused: %3")
                                              .arg(quint8(mRequestBuffer.at(0)), 2, 16, QLatin1Char('0'))
                                              .arg(quint8(mRequestBuffer.at(1)) | quint8(mRequestBuffer.at(2)) << 8)
                                              .arg(QString::fromLatin1(datagram.left(4).toHex(' ')));
                return false;
            }
        }
    }
    setError(ethernet && lastTrySilent ? MAclasErrors::NoAnswer : aFailureCode);
    return false;
}

bool MScaleLSDriver::closeLink()
{
    if (mSocket->state() == QAbstractSocket::UnconnectedState)
        return true;
    mSocket->disconnectFromHost();
    if (mSocket->state() == QAbstractSocket::UnconnectedState)
        return true;
    if (mSocket->waitForDisconnected(MLSDriverTimings::current().disconnectTimeoutMs))
        return true;
    if (mDebugTrace)
        qDebug().noquote() << QStringLiteral("Error disconnect from host %1").arg(mHostAddress.toString());
    return false;
}

// ---- sessions ----

void MScaleLSDriver::clearScaleInfo()
{
    mScaleModelText.clear();
    mScaleFirmwareText.clear();
    mScaleKind = 0;
    mMaxPLUCount = 0;
    mExtTextBase = 0;
    mMaxMessageCount = MLSScaleInfo().maxMessageCount;
    mScaleFirmwareDate = MDriverClock::current().date();
    mFlags = MLSFeatureFlags();
}

bool MScaleLSDriver::startSession()
{
    clearScaleInfo();
    mExtNameLength = 0;
    mReportedAddress.clear();
    mWeightRecord = MWeightInfo();

    if (mDebugTrace)
        qDebug().noquote() << QStringLiteral("UDPModule: Try connecting to %1 ...").arg(mHostAddress.toString());
    if (mLinkModeValue != linkCOM && mHostAddress.isNull()) {
        setError(MAclasErrors::InvalidIpAddress);
        return false;
    }
    resetBuffers();
    writePayload(mRequestBuffer, sessionStartPayload(MDriverClock::current()));
    if (!sendFrame(cmdSession, paramSessionStart, stdWait))
        return false;
    setError(MAclasErrors::NoError);
    return true;
}

bool MScaleLSDriver::endSession()
{
    resetBuffers();
    writePayload(mRequestBuffer, sessionEndPayload(mSessionCode));
    if (sendFrame(cmdSession, paramSessionEnd, stdWait))
        setError(MAclasErrors::NoError);
    const bool closed = closeLink();
    return closed && mErrorCode == MAclasErrors::NoError;
}

QByteArray MScaleLSDriver::readUploadFile(const QString& aPath, int aMaxSize, int aMinSize)
{
    const QFileInfo info(aPath);
    if (!info.exists()) {
        setError(MAclasErrors::NoExistsFile);
        return QByteArray();
    }
    QFile file(aPath);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(MAclasErrors::ErrorOpenFile);
        return QByteArray();
    }
    const qint64 size = file.size();
    if (size == 0 || size < aMinSize || size > aMaxSize) {
        setError(MAclasErrors::ErrorFileSize);
        return QByteArray();
    }
    // One byte more than allowed, so a file that grew since its size was taken is caught
    // without reading all of it.
    const QByteArray contents = file.read(qint64(aMaxSize) + 1);
    if (file.error() != QFileDevice::NoError || contents.isEmpty()) {
        setError(MAclasErrors::ErrorReadFile);
        return QByteArray();
    }
    if (contents.size() > aMaxSize || contents.size() < aMinSize) {
        setError(MAclasErrors::ErrorFileSize);
        return QByteArray();
    }
    return contents;
}

// ---- the reads ----

bool MScaleLSDriver::readScaleInfo()
{
    resetBuffers();
    writePayload(mRequestBuffer, identityRequestPayload());
    if (!requestAnswer(cmdSession, paramInformation)) {
        clearScaleInfo();
        return false;
    }
    const MLSScaleInfo info = decodeScaleInfo(mAnswerBuffer);
    if (!info.markersFound) {
        // Whatever answered is not the scale's identity: never "No error" with false.
        setError(MAclasErrors::ErrorInReceivedData);
        return false;
    }
    mScaleModelText = info.modelText;
    mScaleKind = info.scaleKind;
    mMaxPLUCount = info.maxPLUCount;
    mExtTextBase = info.extTextBase;
    mExtNameLength = info.extNameLength;
    mMaxMessageCount = info.maxMessageCount;
    mScaleFirmwareText = info.firmwareText;
    mScaleFirmwareDate = info.flags.firmwareKnown ? info.firmwareDate : MDriverClock::current().date();
    mFlags = info.flags;
    setError(MAclasErrors::NoError);
    return true;
}

bool MScaleLSDriver::readScaleAddress()
{
    mSerialText.clear();
    resetBuffers();
    writePayload(mRequestBuffer, addressRequestPayload());
    if (!requestAnswer(cmdSession, paramInformation))
        return false;
    const MLSScaleAddress address = decodeScaleAddress(mAnswerBuffer);
    mReportedAddress = address.address;
    mSerialText = address.serialText;
    setError(MAclasErrors::NoError);
    return true;
}

bool MScaleLSDriver::readStatusAndWeight(bool aWithEvents)
{
    // Scales that do not report their firmware do not answer this request.
    if (!mFlags.firmwareKnown)
        return true;
    resetBuffers();
    if (!requestAnswer(cmdStatusAndWeight, 0))
        return false;
    mWeightRecord = decodeStatusAndWeight(mAnswerBuffer, mFlags, mScaleKind);
    setError(MAclasErrors::NoError);
    return aWithEvents ? readEvents() : true;
}

bool MScaleLSDriver::readEvents()
{
    if (!mFlags.hasEventList)
        return true;
    resetBuffers();
    if (!requestAnswer(cmdEvents, 0))
        return false;
    mEvents = decodeEvents(mAnswerBuffer);
    setError(MAclasErrors::NoError);
    return true;
}

bool MScaleLSDriver::readPluMap()
{
    mPluCountInScale = 0;
    QByteArray map;
    map.reserve(pluMapSize);
    for (int block = 0; block < pluMapBlocks; ++block) {
        resetBuffers();
        writePayload(mRequestBuffer, pluMapRequestPayload(block));
        if (!requestAnswer(cmdPluMap, quint16(block)))
            return false;
        map.append(pluMapBlock(mAnswerBuffer));
    }
    mPluCountInScale = countPluMap(map, mMaxPLUCount);
    setError(MAclasErrors::NoError);
    return true;
}

// ---- the operations of the common interface ----

bool MScaleLSDriver::testLink()
{
    if (!startSession() || !readScaleInfo() || !readScaleAddress() || !readStatusAndWeight(true) || !readPluMap()) {
        closeLink();
        return false;
    }
    resetBuffers();
    if (mFlags.hasExtraTest) {
        writePayload(mRequestBuffer, extraTestPayload());
        if (!requestAnswer(cmdSession, paramExtraTest)) {
            closeLink();
            return false;
        }
    }
    setError(MAclasErrors::NoError);
    return endSession();
}

bool MScaleLSDriver::setDateTime(const QDateTime&)
{
    // The argument is not used: every session start carries the driver's clock already.
    return testLink();
}

bool MScaleLSDriver::updateWeightInfo()
{
    if (!startSession() || !readScaleInfo() || !readStatusAndWeight(true) || !endSession()) {
        closeLink();
        return false;
    }
    return true;
}

int MScaleLSDriver::weightGrams()
{
    if (!updateWeightInfo() || mErrorCode != MAclasErrors::NoError)
        return 0;
    const double grams = std::round(mWeightRecord.netWeight * 1000.0);
    return grams < 0 ? -mWeightRecord.weightRaw : mWeightRecord.weightRaw;
}

bool MScaleLSDriver::checkScaleState()
{
    if (!testLink())
        return false;
    bool result = true;
    const QByteArray& digits = mWeightRecord.statusDigits;
    if (digits.size() > firstKeyDigit && digits.at(firstKeyDigit) == '2')
        result = sendRemoteKey(firstKey, 0, false);
    if (digits.size() > secondKeyDigit && digits.at(secondKeyDigit) == '2')
        result = sendRemoteKey(secondKey, 0, false);
    return result;
}

bool MScaleLSDriver::sendRemoteKey(int, int, bool)
{
    setError(MAclasErrors::NoFunction);
    return false;
}
