#include "scalesensordriver.h"

#include "k7protocolsimpleprepare.h"
#include "k7requestwriter.h"
#include "sensordrivertimings.h"
#include "sensorpayloads.h"

#include "buildconsts.h"
#include "gzcompressor.h"
#include "json.h"
#include "log.h"
#include "paths.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkProxy>
#include <QSettings>
#include <QTcpSocket>

#include <cmath>
#include <limits>
#include <utility>

namespace {

const QString okResponse = QStringLiteral("Ok");
const QString multiPartResponse = QStringLiteral("MultiPart");

} // namespace

MScaleSensorDriver::MScaleSensorDriver(QObject* aParent)
    : MScaleBaseDriver(aParent)
    , mHostAddress(QStringLiteral("192.168.0.154"))
{
    mSocket = new QTcpSocket();
    // The system's proxy settings must never apply to the scale.
    mSocket->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    mProtocol = new MK7ProtocolSimplePrepare();
    readSettings();
}

MScaleSensorDriver::~MScaleSensorDriver()
{
    // No event loop runs on 1C's thread, so deferred deletion would never happen: the
    // connection is closed and the socket freed here and now.
    closeConnection();
    delete mSocket;
    mSocket = nullptr;
    delete mProtocol;
    mProtocol = nullptr;
}

void MScaleSensorDriver::readSettings()
{
    QSettings settings(MFilesWorks::sensorDriverIniFile().absoluteFilePath(), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    mUseGZip = settings.value(QStringLiteral("Common/UseGZip"), true).toBool();
}

bool MScaleSensorDriver::loadDriver()
{
    if (!mSocket)
        return false;
    setError(MSensorDriverError::NoError);
    return true;
}

bool MScaleSensorDriver::driverFlag1() { return true; }
bool MScaleSensorDriver::driverFlag2() { return true; }
QString MScaleSensorDriver::driverVersion() { return QStringLiteral("1.1.0.1"); }

QDateTime MScaleSensorDriver::driverDate()
{
    const QDate date = QDate::fromString(QString::fromLatin1(MBuildConsts::compileDate),
                                         QString::fromLatin1(MBuildConsts::compileDateFormat));
    return QDateTime(date, QTime(0, 0));
}

QString MScaleSensorDriver::driverPath() { return MPathWorks::appDir().absolutePath(); }
int MScaleSensorDriver::lastError() { return mErrorCode.code(); }
QString MScaleSensorDriver::lastErrorText() { return mErrorCode.errorText(); }
int MScaleSensorDriver::linkMode() { return linkEthernet; }
QHostAddress MScaleSensorDriver::address() { return mHostAddress; }

void MScaleSensorDriver::setAddress(const QHostAddress& aAddress)
{
    closeConnection();
    mHostAddress = aAddress;
}

int MScaleSensorDriver::port() { return mHostPort; }
void MScaleSensorDriver::setPort(int aPort) { mHostPort = aPort; }

bool MScaleSensorDriver::testLink()
{
    if (connectToScale() && readScaleState())
        return true;
    closeConnection();
    return false;
}

int MScaleSensorDriver::weightGrams()
{
    if (!testLink())
        return 0;
    // Truncated toward zero; a reading beyond an int's range is held at its edge rather
    // than converted with undefined result.
    const double grams = std::trunc(mWeightRecord.netWeight * 1000.0);
    if (!(grams > double(std::numeric_limits<int>::min())))
        return std::isnan(grams) ? 0 : std::numeric_limits<int>::min();
    if (grams >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(grams);
}

MWeightInfo* MScaleSensorDriver::weightInfo() { return &mWeightRecord; }
bool MScaleSensorDriver::updateWeightInfo() { return testLink(); }

bool MScaleSensorDriver::setRemoteMode(bool)
{
    setError(MSensorDriverError::Unimplemented);
    return false;
}

bool MScaleSensorDriver::tareScale1() { return tareWeight(mTarePassword1); }
bool MScaleSensorDriver::tareScale2() { return tareWeight(mTarePassword2); }
bool MScaleSensorDriver::resetPrinter() { return sendCommand(QStringLiteral("ResetPrinter"), QVariantMap()); }
bool MScaleSensorDriver::checkScaleState() { return true; }

bool MScaleSensorDriver::setDateTime(const QDateTime& aDateTime)
{
    return sendCommand(QStringLiteral("SetDateTime"), MSensorPayloads::dateTimeParams(aDateTime));
}

bool MScaleSensorDriver::reservedOperation1() { return setRemoteMode(false); }
bool MScaleSensorDriver::reservedOperation2() { return setRemoteMode(false); }
bool MScaleSensorDriver::resetPrinterOff() { return setRemoteMode(false); }
bool MScaleSensorDriver::updateFirmware(const QString&) { return setRemoteMode(false); }
bool MScaleSensorDriver::sendFonts(const QDir&) { return setRemoteMode(false); }
bool MScaleSensorDriver::sendFont(const QString&, int) { return setRemoteMode(false); }

bool MScaleSensorDriver::tareWeight(const QString& aPassword)
{
    return sendCommand(QStringLiteral("TareWeight"), MSensorPayloads::passwordParams(aPassword));
}

bool MScaleSensorDriver::tareWeight2(const QString& aPassword) { return tareWeight(aPassword); }

void MScaleSensorDriver::closeConnection()
{
    if (!mSocket || mSocket->state() == QAbstractSocket::UnconnectedState)
        return;
    mSocket->disconnectFromHost();
    // Unsent bytes would keep the socket closing until an event loop flushed them; none
    // runs here, so whatever is left is dropped.
    if (mSocket->state() != QAbstractSocket::UnconnectedState)
        mSocket->abort();
}

bool MScaleSensorDriver::waitForReply()
{
    const MSensorDriverTimings timings = MSensorDriverTimings::current();
    if (mSocket->waitForReadyRead(timings.firstReplyWaitMs))
        return true;
    if (mSocket->bytesAvailable() > 0)
        return true;
    if (mSocket->waitForReadyRead(timings.secondReplyWaitMs))
        return true;
    setError(MSensorDriverError::NoAnswer);
    closeConnection();
    return false;
}

QByteArray& MScaleSensorDriver::readReply(QByteArray& aBuffer)
{
    // The answer has no frame: it is complete when its outer object closes. Each round
    // takes what has arrived, scans only those new bytes and waits briefly for more; the
    // answer is parsed once, by the caller. A byte cap and an overall deadline stop a peer
    // that floods or trickles.
    const MSensorDriverTimings timings = MSensorDriverTimings::current();
    QElapsedTimer clock;
    clock.start();
    int idleRounds = 0;
    int previousSize = aBuffer.size();
    MJsonObjectScan scan;
    while (mSocket->bytesAvailable() > 0 && aBuffer.size() < timings.answerByteCap) {
        const qint64 room = qint64(timings.answerByteCap) - aBuffer.size();
        aBuffer.append(mSocket->read(qMin(mSocket->bytesAvailable(), room)));
        scan = jsonScanObject(aBuffer, scan);
        // Bytes that do not begin an object never become an answer: waiting for more
        // would only delay the refusal.
        if (scan.verdict != MJsonObjectScan::Incomplete)
            break;
        const qint64 left = timings.answerDeadlineMs - clock.elapsed();
        if (left <= 0)
            break;
        mSocket->waitForReadyRead(int(qMin<qint64>(timings.moreDataWaitMs, left)));
        if (aBuffer.size() <= previousSize && ++idleRounds >= timings.idleReadRounds)
            break;
        previousSize = aBuffer.size();
    }
    return aBuffer;
}

bool MScaleSensorDriver::parseReceived(QVariantMap& aReply) const
{
    bool ok = false;
    const QVariant value = jsonParse(mReceiveBuffer, ok);
    if (!ok)
        return false;
    aReply = value.toMap();
    return true;
}

MScaleSensorDriver::MExchangeResult MScaleSensorDriver::exchange(const QByteArray& aRequest,
                                                                 const QString& aResponse, int aResponseCode,
                                                                 QVariantMap* aReply)
{
    const int id = mNextId;
    // Writing to a closed socket only earns a warning; the wait below reports it. The
    // request leaves at once: otherwise the wait for the answer would first have to wait
    // for the socket to take it, one more round through the system per request.
    if (mSocket->state() == QAbstractSocket::ConnectedState) {
        mSocket->write(aRequest);
        mSocket->flush();
    }
    if (!waitForReply())
        return MExchangeResult::NoAnswer;
    mReceiveBuffer.clear();
    readReply(mReceiveBuffer);
    QVariantMap reply;
    const bool parsed = parseReceived(reply);
    if (aReply)
        *aReply = reply;
    if (!parsed || !mProtocol->checkReply(reply, id, aResponse, aResponseCode))
        return MExchangeResult::Refused;
    ++mNextId;
    return MExchangeResult::Accepted;
}

bool MScaleSensorDriver::connectToScale()
{
    // No address (an empty or malformed ScaleIP) reaches no scale; connecting to it
    // would only start a host-name lookup on a thread of Qt's pool.
    if (mHostAddress.isNull()) {
        logDebug(QStringLiteral("Connect to scale: no valid address"));
        closeConnection();
        setError(MSensorDriverError::InvalidIpAddress);
        return false;
    }
    // A port outside the 16-bit range would silently become another port.
    if (mHostPort < 1 || mHostPort > 65535) {
        // In one call: a zone of an IPv6 address ("%1") would take the port's place otherwise.
        logDebug(QStringLiteral("Connect to scale %1:%2: invalid port")
                     .arg(mHostAddress.toString(), QString::number(mHostPort)));
        closeConnection();
        setError(MSensorDriverError::NoConnect);
        return false;
    }

    const MSensorDriverTimings timings = MSensorDriverTimings::current();
    bool greeted = false;
    for (int attempt = 0; attempt < timings.connectAttempts && !greeted; ++attempt) {
        if (mSocket->state() != QAbstractSocket::UnconnectedState)
            closeConnection();
        logDebug(QStringLiteral("Connect to scale %1:%2").arg(mHostAddress.toString(), QString::number(mHostPort)));
        mSocket->connectToHost(mHostAddress, quint16(mHostPort), QIODevice::ReadWrite);
        if (!mSocket->waitForConnected(timings.connectTimeoutMs)) {
            setError(MSensorDriverError::NoConnect);
            closeConnection();
            continue;
        }
        greeted = waitForReply();
    }
    if (!greeted)
        return false;

    // The greeting always carries the number 1, whatever the driver's next number is.
    mReceiveBuffer.clear();
    readReply(mReceiveBuffer);
    QVariantMap greeting;
    if (!parseReceived(greeting) || !mProtocol->checkReply(greeting, 1, QStringLiteral("ConnectOk"), 0)) {
        setError(MSensorDriverError::ErrorInReceivedData);
        closeConnection();
        return false;
    }

    return exchangeOrClose(mProtocol->prepareRequest(mNextId, QStringLiteral("Link")));
}

bool MScaleSensorDriver::exchangeOrClose(const QByteArray& aRequest, QVariantMap* aReply)
{
    switch (exchange(aRequest, okResponse, 0, aReply)) {
    case MExchangeResult::NoAnswer:
        return false;
    case MExchangeResult::Refused:
        setError(MSensorDriverError::ErrorInReceivedData);
        closeConnection();
        return false;
    case MExchangeResult::Accepted:
        break;
    }
    return true;
}

bool MScaleSensorDriver::readScaleState()
{
    QVariantMap reply;
    if (!exchangeOrClose(mProtocol->prepareRequest(mNextId, QStringLiteral("GetState")), &reply))
        return false;
    storeState(reply.value(QStringLiteral("data")).toMap());
    setError(MSensorDriverError::NoError);
    return true;
}

void MScaleSensorDriver::storeState(const QVariantMap& aState)
{
    mStateData = aState;
    mFirmwareVersion = MFirmwareVersion(aState.value(QStringLiteral("version")).toString(), 0);
    mFirmwareDate = MSensorPayloads::stateDate(aState.value(QStringLiteral("compile-date")).toString());
    mSerialNumber = aState.value(QStringLiteral("scale-serial-number")).toString();
    mSerialNumberExt = aState.value(QStringLiteral("scale-serial-number-ext")).toString();
    mModel = aState.value(QStringLiteral("scale-model")).toString();
    mScaleType = MSensorPayloads::scaleTypeForModel(mModel, mScaleType);
    mScaleVersion = MFirmwareVersion(aState.value(QStringLiteral("scale-version")).toString(), 0);
    mWeightRecord.netWeight = aState.value(QStringLiteral("weight")).toDouble();
    mWeightRecord.stable = aState.value(QStringLiteral("weight-stability")).toBool();
    mWeightRecord.tare = aState.value(QStringLiteral("weight-tare")).toDouble();
}

bool MScaleSensorDriver::prepareRequest(int aId, const QString& aCommand, QVariantMap aParams, QByteArray& aRequest)
{
    bool written = false;
    aRequest = mProtocol->prepareRequest(aId, aCommand, std::move(aParams), &written);
    if (!written)
        setError(MSensorDriverError::ErrorSendData);
    return written;
}

bool MScaleSensorDriver::sendCommandOnOpenConnection(const QString& aCommand, const QVariantMap& aParams)
{
    QByteArray request;
    return prepareRequest(mNextId, aCommand, aParams, request) && sendRequestOnOpenConnection(request);
}

bool MScaleSensorDriver::sendRequestOnOpenConnection(const QByteArray& aRequest)
{
    switch (exchange(aRequest, okResponse, 0)) {
    case MExchangeResult::NoAnswer:
        return false;
    case MExchangeResult::Refused:
        setError(MSensorDriverError::ErrorInReceivedData);
        return false;
    case MExchangeResult::Accepted:
        break;
    }
    setError(MSensorDriverError::NoError);
    return true;
}

bool MScaleSensorDriver::sendCommand(const QString& aCommand, const QVariantMap& aParams)
{
    // Parameters that cannot be written are refused before anything is sent.
    QByteArray request;
    if (!prepareRequest(mNextId + linkRequestCount, aCommand, aParams, request))
        return false;
    if (!connectToScale() || !readScaleState())
        return false;
    QVariantMap reply;
    const MExchangeResult result = exchange(request, okResponse, 0, &reply);
    if (result == MExchangeResult::NoAnswer)
        return false;
    closeConnection();
    if (result == MExchangeResult::Accepted) {
        setError(MSensorDriverError::NoError);
        return true;
    }
    const QString responseExt = reply.value(QStringLiteral("data")).toMap().value(QStringLiteral("response-ext")).toString();
    setError(responseExt.contains(QLatin1String("Bad password")) ? MSensorDriverError::BadPassword
                                                                 : MSensorDriverError::ErrorInReceivedData);
    return false;
}

bool MScaleSensorDriver::clearGoodsAndGroups()
{
    return sendCommand(QStringLiteral("ClearGoodsAndGroups"), QVariantMap());
}

bool MScaleSensorDriver::sendRebootCommand(const QString& aPassword)
{
    return sendCommand(QStringLiteral("RebootScale"), MSensorPayloads::passwordParams(aPassword));
}

bool MScaleSensorDriver::uploadFile(const QString& aLocalFile, const QString& aRemoteFile)
{
    QFile file(aLocalFile);
    if (!file.exists() || file.size() <= 0 || !file.open(QIODevice::ReadOnly)) {
        setError(MSensorDriverError::ErrorOpenFile);
        return false;
    }

    const MSensorDriverTimings timings = MSensorDriverTimings::current();
    const qint64 size = file.size();
    const int parts = MSensorPayloads::filePartCount(size);
    QCryptographicHash md5(QCryptographicHash::Md5);
    for (int part = 0; part < parts;) {
        const bool nextPart = part != 0 && parts > 1;
        const QString command = nextPart ? QStringLiteral("PartDataSended") : QStringLiteral("AddFile");
        if (nextPart)
            emit progressUpdated(part, parts);

        // A file that shrank or failed to read must not reach the scale as a shorter
        // part: the scale would store a damaged file.
        const qint64 expected = qMin<qint64>(MSensorPayloads::filePartSize, size - qint64(part) * MSensorPayloads::filePartSize);
        const QByteArray raw = file.read(expected);
        if (raw.size() != expected) {
            setError(MSensorDriverError::ErrorOpenFile);
            return false;
        }
        md5.addData(raw);

        QByteArray data = raw;
        if (mUseGZip && !MGZCompressor::gzipCompress(raw, data, 9)) {
            setError(MSensorDriverError::ErrorSendData);
            return false;
        }

        const QByteArray md5Hex = parts < 2 ? md5.result().toHex() : QByteArray();
        const QVariantMap params = MSensorPayloads::filePartParams(aRemoteFile, mUseGZip, data, part, parts, md5Hex);
        const int id = mNextId;
        QByteArray request;
        if (!prepareRequest(id, command, params, request))
            return false;
        if (mSocket->state() == QAbstractSocket::ConnectedState) {
            mSocket->write(request);
            mSocket->waitForBytesWritten(timings.bytesWrittenTimeoutMs);
        }
        if (!waitForReply())
            return false;
        mReceiveBuffer.clear();
        readReply(mReceiveBuffer);
        QVariantMap reply;
        const bool parsed = parseReceived(reply);
        const bool done = parsed && mProtocol->checkReply(reply, id, okResponse, 0);
        const bool more = parsed && !done && mProtocol->checkReply(reply, id, multiPartResponse, 1);
        if ((!done && !more) || !reply.contains(QStringLiteral("data"))) {
            setError(MSensorDriverError::ErrorSendData);
            return false;
        }
        ++mNextId;
        if (done)
            return true;
        const QVariantMap counters = reply.value(QStringLiteral("data")).toMap();
        if (counters.value(QStringLiteral("part-data-no")).toLongLong() != part
            || counters.value(QStringLiteral("total-parts")).toLongLong() != parts) {
            setError(MSensorDriverError::ErrorSendData);
            return false;
        }
        ++part;
    }
    return true;
}

bool MScaleSensorDriver::addFile(const QString& aLocalFile, const QString& aRemoteFile)
{
    if (!connectToScale() || !readScaleState())
        return false;
    const bool sent = uploadFile(aLocalFile, aRemoteFile);
    closeConnection();
    if (sent)
        setError(MSensorDriverError::NoError);
    return sent;
}

bool MScaleSensorDriver::uploadFolder(const QString& aLocalDir, const QString& aRemoteDir,
                                      const QStringList& aNameFilters)
{
    // An empty path would list the current working directory, whatever it holds: no
    // folder given means no file to send.
    if (aLocalDir.isEmpty()) {
        setError(MSensorDriverError::NoError);
        return true;
    }
    if (!connectToScale() || !readScaleState())
        return false;
    const QFileInfoList files = QDir(aLocalDir).entryInfoList(
        aNameFilters, QDir::Files | QDir::Readable, QDir::Time | QDir::Reversed | QDir::LocaleAware);
    for (const QFileInfo& file : files) {
        const QString remoteFile = QStringLiteral("%1/%2").arg(aRemoteDir, file.fileName());
        if (!uploadFile(file.absoluteFilePath(), remoteFile)) {
            closeConnection();
            return false;
        }
    }
    closeConnection();
    setError(MSensorDriverError::NoError);
    return true;
}

bool MScaleSensorDriver::uploadGoods(const QList<MGroupData>& aGroups, const QList<MLabelData>& aGoods,
                                     const QList<MLabelFiles>& aLabels, bool aKeepExisting)
{
    if (aGoods.isEmpty()) {
        setError(MSensorDriverError::NoPluForTransfer);
        return false;
    }

    // Every request is written out before the connection opens, so that an item that
    // cannot be written (a price that is not a number, say) stops the upload before the
    // scale's catalogue has been cleared. The numbers are known in advance: the link takes
    // the next ones, and the upload stops at the first answer that is not accepted, so every
    // request that is sent follows the one before it.
    int id = mNextId + linkRequestCount;
    bool written = true;
    QList<QByteArray> requests;
    requests.reserve(aGroups.size() + aGoods.size() + aLabels.size() + 3);
    // Written straight into their bytes: the requests of a catalogue are most of the work
    // of an upload, and a variant tree for each would cost more than sending it.
    const auto prepare = [&](const QString& aCommand, const auto& aWriteParams) {
        if (!written)
            return;
        MK7RequestWriter request(*mProtocol, id++, aCommand);
        aWriteParams(request);
        requests.append(request.finish(&written));
        if (!written)
            setError(MSensorDriverError::ErrorSendData);
    };
    const auto noParams = [](MSensorParamSink&) {};
    prepare(QStringLiteral("BeginUpdate"), noParams);
    if (!aKeepExisting)
        prepare(QStringLiteral("ClearGoodsAndGroups"), noParams);
    for (const MGroupData& group : aGroups)
        prepare(QStringLiteral("UpdateGroups"), [&](MSensorParamSink& aParams) { MSensorPayloads::groupParams(group, aParams); });
    for (const MLabelData& goods : aGoods)
        prepare(QStringLiteral("UpdateGoods"), [&](MSensorParamSink& aParams) { MSensorPayloads::goodsParams(goods, aParams); });
    for (const MLabelFiles& label : aLabels)
        prepare(QStringLiteral("AddLabel"), [&](MSensorParamSink& aParams) { MSensorPayloads::labelParams(label, aParams); });
    // The closing request carries the default data only, not the keys of the last item.
    prepare(QStringLiteral("EndUpdate"), noParams);
    if (!written)
        return false;

    if (!connectToScale() || !readScaleState())
        return false;
    for (const QByteArray& request : qAsConst(requests)) {
        if (!sendRequestOnOpenConnection(request))
            return false;
    }
    closeConnection();
    setError(MSensorDriverError::NoError);
    return true;
}
