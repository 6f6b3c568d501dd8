#include "scalelsm3driver.h"

#include "aclaserrors.h"
#include "lsm3drivertimings.h"
#include "lsm3packets.h"
#include "lsm3records.h"
#include "lsm3scaleinfo.h"

#include "buildconsts.h"
#include "paths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkProxy>
#include <QSettings>
#include <QTextCodec>
#include <QTextStream>
#include <QUdpSocket>

#include <cmath>
#include <cstdio>
#include <functional>

using namespace MLSM3Packets;

namespace {

// Buffer sizes the driver resets before every packet.
constexpr int requestBufferSize = 1280;
constexpr int answerBufferSize = 1280;

// Upload files: nothing larger is sent, and chunks go out 256 bytes at a time.
constexpr int uploadMaxSize = 50000;
constexpr int uploadMinSize = 0;
constexpr int chunkSize = 256;
constexpr int highestLabelNumber = 30;

// The font kinds a complete font upload sends, in the order the scale expects them.
constexpr int fontUploadOrder[] = {
    MScaleLSM3Driver::font8h16,  MScaleLSM3Driver::font8l24,      MScaleLSM3Driver::font8x16,
    MScaleLSM3Driver::font12l24, MScaleLSM3Driver::font12x24,     MScaleLSM3Driver::font16x32,
    MScaleLSM3Driver::font24x72, MScaleLSM3Driver::font8x24,      MScaleLSM3Driver::font24x16,
    MScaleLSM3Driver::font24x24, MScaleLSM3Driver::font16x24,     MScaleLSM3Driver::font24x32,
    MScaleLSM3Driver::fontLcd12l8_2, MScaleLSM3Driver::fontLcd12x12, MScaleLSM3Driver::font12x36};

quint8 noteEraseSubCommand(int aNoteNo)
{
    switch (aNoteNo) {
    case 1: return subEraseNote1;
    case 2: return subEraseNote2;
    case 3: return subEraseNote3;
    default: return subEraseNote4;
    }
}

quint8 noteWriteSubCommand(int aNoteNo)
{
    switch (aNoteNo) {
    case 1: return subWriteNote1;
    case 2: return subWriteNote2;
    case 3: return subWriteNote3;
    default: return subWriteNote4;
    }
}

// Progress lines overwrite each other on a terminal: each starts with a carriage return and
// must show at once, so every one is flushed.
class MProgressLines
{
public:
    MProgressLines(QTextStream& aStream, bool aEnabled)
        : mStream(aStream)
        , mEnabled(aEnabled)
    {
    }
    void show(const QString& aLine)
    {
        if (!mEnabled)
            return;
        mStream << aLine;
        mStream.flush();
        mShown = true;
    }
    void end()
    {
        if (!mShown)
            return;
        mStream << "\n";
        mStream.flush();
        mShown = false;
    }

private:
    QTextStream& mStream;
    const bool mEnabled;
    bool mShown = false;
};

} // namespace

MScaleLSM3Driver::MScaleLSM3Driver(QObject* aParent)
    : MScaleBaseDriver(aParent)
{
    mScaleType = LS215M3;
    MScaleLSM3DriverErrors::initErrorTexts();

    QSettings settings(MFilesWorks::driverIniFile().absoluteFilePath(), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    mShowProgress = settings.value(QStringLiteral("Common/EnableShowProgress"), false).toBool();
    mDebugTrace = settings.value(QStringLiteral("Common/EnableDebug"), false).toBool();

    mSocket = new QUdpSocket();
    // The system's proxy settings must never apply to the scale.
    mSocket->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

MScaleLSM3Driver::~MScaleLSM3Driver()
{
    // No event loop runs on 1C's thread, so deferred deletion would never happen.
    delete mSocket;
    mSocket = nullptr;
}

QTextCodec* MScaleLSM3Driver::textCodec() { return QTextCodec::codecForName("Windows-1251"); }

bool MScaleLSM3Driver::loadDriver()
{
    if (!mSocket)
        return false;
    mLoaded = true;
    return true;
}

QString MScaleLSM3Driver::driverVersion() { return QStringLiteral("0.0.0.2"); }

QDateTime MScaleLSM3Driver::driverDate()
{
    const QDate date = QDate::fromString(QString::fromLatin1(MBuildConsts::compileDate),
                                         QString::fromLatin1(MBuildConsts::compileDateFormat));
    return QDateTime(date, QTime(0, 0));
}

QString MScaleLSM3Driver::driverPath() { return MPathWorks::appDir().absolutePath(); }
int MScaleLSM3Driver::lastError() { return mErrorCode; }
QString MScaleLSM3Driver::lastErrorText() { return MScaleLSM3DriverErrors::errorText(mErrorCode); }
int MScaleLSM3Driver::linkMode() { return mLinkModeValue; }
void MScaleLSM3Driver::setLinkMode(int aMode) { mLinkModeValue = aMode; }
QHostAddress MScaleLSM3Driver::address() { return mHostAddress; }

void MScaleLSM3Driver::setAddress(const QHostAddress& aAddress)
{
    closeLink();
    mHostAddress = aAddress;
}

int MScaleLSM3Driver::port() { return mHostPort; }
void MScaleLSM3Driver::setPort(int aPort) { mHostPort = aPort; }
QString MScaleLSM3Driver::scaleLogin() { return mStoredLogin; }
void MScaleLSM3Driver::setScaleLogin(const QString& aLogin) { mStoredLogin = aLogin; }
QString MScaleLSM3Driver::scalePassword() { return mStoredPassword; }
void MScaleLSM3Driver::setScalePassword(const QString& aPassword) { mStoredPassword = aPassword; }

MScaleLSM3Driver::MNoteList& MScaleLSM3Driver::noteList(int aNoteNo)
{
    if (aNoteNo >= 1 && aNoteNo <= int(mNoteLists.size()))
        return mNoteLists[size_t(aNoteNo - 1)];
    // Whatever a caller put here last time is never sent.
    mNoNotes.clear();
    return mNoNotes;
}

void MScaleLSM3Driver::setError(int aCode) { mErrorCode = aCode; }

// ---- the link ----

void MScaleLSM3Driver::resetBuffers()
{
    mPluRecordBuffer.fill('\0', MLSM3Records::pluRecordSize);
    mNoteRecordBuffer.fill('\0', MLSM3Records::noteRecordSize);
    mRequestBuffer.fill('\0', requestBufferSize);
    mAnswerBuffer.fill('\0', answerBufferSize);
}

bool MScaleLSM3Driver::openLink()
{
    mModel.clear();
    mFirmwareVersion = MFirmwareVersion();
    mReportedAddress.clear();
    if (mDebugTrace)
        qDebug().noquote() << QStringLiteral("UDPModule: Try connecting to %1 ...").arg(mHostAddress.toString());
    if (mLinkModeValue != linkCOM && mHostAddress.isNull()) {
        setError(MAclasErrors::InvalidIpAddress);
        return false;
    }
    resetBuffers();
    if (mSocket->state() != QAbstractSocket::ConnectedState) {
        // A port outside 1..65535 would reach no scale (and the system would take 0 as
        // "any"), so it never gets as far as the socket.
        if (mHostPort <= 0 || mHostPort > 0xFFFF) {
            setError(MAclasErrors::NoConnect);
            return false;
        }
        // An address, never a name: no host-name lookup starts on a thread of Qt's pool.
        mSocket->connectToHost(mHostAddress, quint16(mHostPort), QIODevice::ReadWrite);
        if (mSocket->state() != QAbstractSocket::ConnectedState
            && !mSocket->waitForConnected(MLSM3DriverTimings::current().connectTimeoutMs)) {
            mSocket->abort();
            setError(MAclasErrors::NoConnect);
            return false;
        }
        qDebug().noquote() << "sendData"
                           << QStringLiteral("Connected to host %1:%2.").arg(mHostAddress.toString()).arg(mHostPort);
    }
    setError(MAclasErrors::NoError);
    return true;
}

bool MScaleLSM3Driver::closeLink()
{
    if (mSocket->state() == QAbstractSocket::UnconnectedState)
        return true;
    mSocket->disconnectFromHost();
    if (mSocket->state() == QAbstractSocket::UnconnectedState)
        return true;
    if (mSocket->waitForDisconnected(MLSM3DriverTimings::current().disconnectTimeoutMs))
        return true;
    if (mDebugTrace)
        qDebug().noquote() << QStringLiteral("Error disconnect from host %1").arg(mHostAddress.toString());
    return false;
}

bool MScaleLSM3Driver::exchangePacket(quint8 aCommand, quint8 aSubCommand, int aIndex, int aExtra,
                                      const QByteArray& aData, int aWaitMs)
{
    const MLSM3DriverTimings timings = MLSM3DriverTimings::current();
    const bool ethernet = mLinkModeValue == linkEthernet;
    const int packetSize = writeRequest(mRequestBuffer, aCommand, aSubCommand, aIndex, aExtra, aData);
    if (packetSize < 0) {
        setError(MAclasErrors::ErrorSendData);
        return false;
    }

    // Answers that came too late for an earlier exchange would otherwise be taken for this
    // one's. Bounded, so a peer that floods the port cannot hold the caller here.
    for (int drained = 0; drained < timings.datagramsPerTry && mSocket->hasPendingDatagrams(); ++drained) {
        mSocket->readDatagram(nullptr, 0);
        if (!ethernet)
            break;
    }

    // Whether a try ended in silence is the driver's own record: the socket's error stays
    // set from whatever failed last, even after later reads succeeded.
    bool lastTrySilent = true;
    for (int attempt = 0; attempt < timings.tries; ++attempt) {
        // Linux reports an earlier "port unreachable" on the next send, which then sends
        // nothing: that try has no answer coming, and waiting for one would only delay.
        if (mSocket->write(mRequestBuffer.constData(), packetSize) != packetSize) {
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
        // none of it passes the check the try has failed and the packet goes again.
        for (int datagrams = 0; datagrams < timings.datagramsPerTry && mSocket->hasPendingDatagrams(); ++datagrams) {
            const qint64 size = mSocket->pendingDatagramSize();
            if (size <= 0) {
                mSocket->readDatagram(nullptr, 0);
                continue;
            }
            mAnswerBuffer.resize(int(size));
            const qint64 read = mSocket->readDatagram(mAnswerBuffer.data(), size);
            if (read <= 0)
                continue;
            mAnswerBuffer.resize(int(read));
            const MAnswer answer = checkAnswer(aCommand, aSubCommand, mAnswerBuffer);
            if (answer.isAccepted()) {
                setError(MAclasErrors::NoError);
                return true;
            }
            if (mDebugTrace)
                qDebug().noquote() << QStringLiteral("Answer to 0x%1/0x%2 rejected: %3")
                                          .arg(aCommand, 2, 16, QLatin1Char('0'))
                                          .arg(aSubCommand, 2, 16, QLatin1Char('0'))
                                          .arg(QString::fromLatin1(verdictName(answer.verdict)));
        }
    }
    setError(ethernet && lastTrySilent ? MAclasErrors::NoAnswer : MAclasErrors::ErrorReceiveData);
    return false;
}

bool MScaleLSM3Driver::intScaleGetInfo()
{
    mFirmwareVersion = MFirmwareVersion();
    mModel.clear();
    resetBuffers();
    if (!exchangePacket(cmdScaleInfo, subScaleInfo, 0, 0, scaleInfoRequestData(),
                        MLSM3DriverTimings::current().answerWaitMs))
        return false;
    setError(MAclasErrors::NoError);
    const MLSM3ScaleInfo info = decodeScaleInfo(mAnswerBuffer);
    mSerialNumber = info.serialNumber;
    mModel = info.model;
    mFirmwareVersion = info.firmwareVersion;
    mReportedAddress = info.reportedAddress;
    qDebug() << "intScaleGetInfo" << QChar(info.tracedByte) << QChar(info.tracedByte);
    return true;
}

bool MScaleLSM3Driver::openLinkAndGetInfo()
{
    return openLink() && intScaleGetInfo();
}

// A false result must never read as "no error": when the link could not be closed after
// every command went through, the failure is the link's.
bool MScaleLSM3Driver::closeLinkAtEnd()
{
    if (closeLink())
        return true;
    if (mErrorCode == MAclasErrors::NoError)
        setError(MAclasErrors::ErrorReceiveData);
    return false;
}

// The end of every upload: the link closed, and no error left once everything went through.
bool MScaleLSM3Driver::endUpload(bool aSent)
{
    resetBuffers();
    if (!closeLinkAtEnd())
        return false;
    if (aSent)
        setError(MAclasErrors::NoError);
    return aSent;
}

// ---- the operations of the link ----

bool MScaleLSM3Driver::testLink()
{
    if (openLinkAndGetInfo())
        return true;
    closeLink();
    return false;
}

bool MScaleLSM3Driver::setDateTime(const QDateTime&)
{
    // The scale's clock is not set over this link; the call only proves the link.
    return testLink();
}

bool MScaleLSM3Driver::updateWeightInfo()
{
    if (!openLinkAndGetInfo()) {
        closeLink();
        return false;
    }
    resetBuffers();
    if (!closeLinkAtEnd()) {
        closeLink();
        return false;
    }
    return true;
}

MWeightInfo* MScaleLSM3Driver::weightInfo() { return &mWeightRecord; }

int MScaleLSM3Driver::weightGrams()
{
    // The scale reports no weight over this link, so the record keeps its zero; the link
    // is still proven as every driver does it.
    if (!updateWeightInfo() || mErrorCode != MAclasErrors::NoError)
        return 0;
    const double grams = std::round(mWeightRecord.netWeight * 1000.0);
    return grams < 0 ? -mWeightRecord.weightRaw : mWeightRecord.weightRaw;
}

bool MScaleLSM3Driver::setRemoteMode(bool aOn)
{
    mRemoteMode = aOn;
    setError(MAclasErrors::NoFunction);
    return false;
}

bool MScaleLSM3Driver::unsupported()
{
    setError(MAclasErrors::NoFunction);
    return false;
}

bool MScaleLSM3Driver::tareScale1() { return unsupported(); }
bool MScaleLSM3Driver::tareScale2() { return unsupported(); }
bool MScaleLSM3Driver::resetPrinter() { return unsupported(); }
bool MScaleLSM3Driver::checkScaleState() { return unsupported(); }
bool MScaleLSM3Driver::resetPrinterOff() { return unsupported(); }
bool MScaleLSM3Driver::updateFirmware(const QString&) { return unsupported(); }
bool MScaleLSM3Driver::reservedOperation1() { return true; }
bool MScaleLSM3Driver::reservedOperation2() { return true; }

// ---- records and commands ----

bool MScaleLSM3Driver::readStatus()
{
    resetBuffers();
    return exchangePacket(cmdStatus, subStatus, 0, 0, QByteArray(), MLSM3DriverTimings::current().answerWaitMs);
}

bool MScaleLSM3Driver::clearAllPLU()
{
    resetBuffers();
    if (!exchangePacket(cmdWrite, subEraseAllPLU, 0, 0, QByteArray(), MLSM3DriverTimings::current().answerWaitMs))
        return false;
    setError(MAclasErrors::NoError);
    return true;
}

bool MScaleLSM3Driver::clearNote(int aNoteNo)
{
    QTextStream err(stderr);
    err << QCoreApplication::translate("MScaleLSM3Driver", "ClearNote%1.").arg(aNoteNo) << "\n";
    err.flush();
    resetBuffers();
    if (!exchangePacket(cmdWrite, noteEraseSubCommand(aNoteNo), 0, 0, QByteArray(),
                        MLSM3DriverTimings::current().answerWaitMs))
        return false;
    setError(MAclasErrors::NoError);
    return true;
}

void MScaleLSM3Driver::buildPLURecord(const MAclasPLU& aPlu)
{
    const QStringList zeroed = MLSM3Records::writePLURecord(mPluRecordBuffer, aPlu, textCodec());
    if (mDebugTrace && !zeroed.isEmpty())
        qDebug().noquote() << QStringLiteral("PLU %1: sent as zero: %2").arg(aPlu.number).arg(zeroed.join(QStringLiteral(", ")));
}

void MScaleLSM3Driver::buildNoteRecord(const MNoteRow& aRow)
{
    const QStringList zeroed = MLSM3Records::writeNoteRecord(mNoteRecordBuffer, aRow);
    if (mDebugTrace && !zeroed.isEmpty())
        qDebug().noquote() << QStringLiteral("Note of PLU %1: sent as zero or left out: %2")
                                  .arg(QString::fromLatin1(aRow.value(0)))
                                  .arg(zeroed.join(QStringLiteral(", ")));
}

QByteArray MScaleLSM3Driver::readUploadFile(const QString& aPath, int aMaxSize, int aMinSize)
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

bool MScaleLSM3Driver::clearGoods()
{
    resetBuffers();
    if (!openLinkAndGetInfo())
        return false;
    bool erased = clearAllPLU();
    for (int noteNo = 1; erased && noteNo <= 4; ++noteNo)
        erased = clearNote(noteNo);
    const int kept = mErrorCode;
    readStatus();
    resetBuffers();
    if (!closeLinkAtEnd())
        return false;
    setError(kept);
    return erased;
}

bool MScaleLSM3Driver::sendPLUs()
{
    if (!openLinkAndGetInfo())
        return false;
    const bool erased = clearAllPLU();
    resetBuffers();
    if (!erased) {
        closeLink();
        return false;
    }
    if (!closeLinkAtEnd())
        return false;
    setError(MAclasErrors::NoError);

    if (mPluList.isEmpty()) {
        setError(MAclasErrors::NoPLUForTransfer);
        return false;
    }
    if (!openLinkAndGetInfo())
        return false;

    return sendRecords(subWritePLU, mPluList.size(),
                       [&](int aPosition) {
                           return QStringLiteral("\rSend PLU: %1 of %2").arg(aPosition + 1).arg(mPluList.size());
                       },
                       [&](int aPosition) -> const QByteArray& {
                           buildPLURecord(mPluList.at(aPosition));
                           return mPluRecordBuffer;
                       });
}

bool MScaleLSM3Driver::sendRecords(quint8 aSubCommand, int aCount, const std::function<QString(int)>& aProgressLine,
                                   const std::function<const QByteArray&(int)>& aRecord)
{
    const int waitMs = MLSM3DriverTimings::current().answerWaitMs;
    QTextStream err(stderr);
    MProgressLines progress(err, mShowProgress);
    bool sent = true;
    for (int i = 0; i < aCount; ++i) {
        progress.show(aProgressLine(i));
        resetBuffers();
        if (!exchangePacket(cmdWrite, aSubCommand, i, 0, aRecord(i), waitMs)) {
            sent = false;
            break;
        }
    }
    progress.end();

    const int kept = mErrorCode;
    readStatus();
    setError(kept);
    return endUpload(sent);
}

bool MScaleLSM3Driver::sendNotes(int aNoteNo)
{
    QTextStream err(stderr);
    if (aNoteNo < 1 || aNoteNo > 4) {
        err << QCoreApplication::translate("MScaleLSM3Driver", "Error note number %1)").arg(aNoteNo);
        err.flush();
        setError(MAclasErrors::WrongData);
        return false;
    }
    err << QCoreApplication::translate("MScaleLSM3Driver", "SetNote%1.").arg(aNoteNo) << "\n";
    err.flush();
    const MNoteList& rows = noteList(aNoteNo);
    const quint8 subCommand = noteWriteSubCommand(aNoteNo);
    if (rows.isEmpty()) {
        setError(MAclasErrors::NoNoteForTransfer);
        err << QCoreApplication::translate("MScaleLSM3Driver", "SetNote%1. No note").arg(aNoteNo) << "\n";
        err.flush();
        return false;
    }

    resetBuffers();
    if (!openLinkAndGetInfo())
        return false;

    return sendRecords(subCommand, rows.size(),
                       [&](int aPosition) {
                           return QStringLiteral("\rSend Note%1: %2 of %3").arg(aNoteNo).arg(aPosition + 1).arg(rows.size());
                       },
                       [&](int aPosition) -> const QByteArray& {
                           buildNoteRecord(rows.at(aPosition));
                           return mNoteRecordBuffer;
                       });
}

bool MScaleLSM3Driver::sendLabel(const QString& aFormatFile, const QString& aMapFile, int aLabelNo)
{
    // A template the scale cannot hold fails with its own code: the caller reports the
    // driver's text, which must not read "No error".
    if (aLabelNo < 0 || aLabelNo > highestLabelNumber) {
        setError(MAclasErrors::LabelNumberNotExists);
        return false;
    }
    const QByteArray format = readUploadFile(aFormatFile, uploadMaxSize, uploadMinSize);
    if (format.isEmpty())
        return false;
    if (!sendLabelFile(format, aLabelNo, subLabelFormat, QStringLiteral("lf")))
        return false;
    const QByteArray map = readUploadFile(aMapFile, uploadMaxSize, uploadMinSize);
    if (map.isEmpty())
        return false;
    return sendLabelFile(map, aLabelNo, subLabelMap, QStringLiteral("lm"));
}

bool MScaleLSM3Driver::sendLabelFile(const QByteArray& aData, int aLabelNo, int aSubCommand, const QString& aPartName)
{
    // The scale numbers its templates from 0, the add-in from 1: label 0 wraps to 0xFF.
    return sendFileChunks(cmdWrite, quint8(aSubCommand), aLabelNo - 1, aData, [&](int aSent) {
        return QStringLiteral("\rSend label %1: %2 of subfile %3").arg(aLabelNo).arg(aSent).arg(aPartName);
    });
}

bool MScaleLSM3Driver::sendFileChunks(quint8 aCommand, quint8 aSubCommand, int aExtra, const QByteArray& aData,
                                      const std::function<QString(int)>& aProgressLine)
{
    const int waitMs = MLSM3DriverTimings::current().answerWaitMs;
    if (!openLinkAndGetInfo())
        return false;
    resetBuffers();

    QTextStream err(stderr);
    MProgressLines progress(err, mShowProgress);
    bool sent = true;
    for (int chunk = 0; chunk * chunkSize < aData.size(); ++chunk) {
        const int offset = chunk * chunkSize;
        progress.show(aProgressLine(offset));
        resetBuffers();
        if (!exchangePacket(aCommand, aSubCommand, chunk, aExtra, aData.mid(offset, chunkSize), waitMs)) {
            sent = false;
            break;
        }
    }
    progress.end();

    return endUpload(sent);
}

bool MScaleLSM3Driver::sendFont(const QString& aPath, int aFontType)
{
    const QString key = QStringLiteral("%1/99%2")
                            .arg(int(QLocale().country()))
                            .arg(quint8(aFontType), 2, 16, QLatin1Char('0'));
    const QString fileName = QSettings(aPath + QStringLiteral("/Config.ini"), QSettings::IniFormat)
                                 .value(key)
                                 .toString();
    const QByteArray font = readUploadFile(aPath + QStringLiteral("/Files/") + fileName, uploadMaxSize, uploadMinSize);
    if (font.isEmpty())
        return false;
    return sendFileChunks(cmdFont, quint8(aFontType), 0, font, [&](int aSent) {
        return QStringLiteral("\rSend font %1: %2").arg(fileName).arg(aSent);
    });
}

bool MScaleLSM3Driver::sendFonts(const QDir& aDir)
{
    const QString path = aDir.absolutePath();
    bool allSent = true;
    int firstFailure = MAclasErrors::NoError;
    for (const int fontType : fontUploadOrder) {
        const bool sent = sendFont(path, fontType);
        if (sent && lastError() == MAclasErrors::NoError)
            continue;
        allSent = false;
        if (firstFailure == MAclasErrors::NoError)
            firstFailure = lastError();
    }
    // A later font that went through must not hide an earlier failure.
    if (!allSent && mErrorCode == MAclasErrors::NoError)
        setError(firstFailure != MAclasErrors::NoError ? firstFailure : MAclasErrors::ErrorReceiveData);
    return allSent;
}
