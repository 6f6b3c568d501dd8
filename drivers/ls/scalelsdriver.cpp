/*
 * Implements the LS215 driver's link, its sessions and the reads that every operation is built
 * from. Each request is written into mRequestBuffer and sent either by sendFrame, which connects
 * first when needed and waits for an acknowledgement, or by requestAnswer, which waits for a data
 * answer and keeps it in mAnswerBuffer. Both go through exchange, which lets MAclasUdpLink repeat
 * the frame while a lambda sorts each incoming datagram. startSession clears what the last session
 * read, and endSession sends the session code and closes the link. readScaleInfo must come before
 * readStatusAndWeight and readEvents, because they skip themselves unless its feature flags allow
 * them.
 */
#include "scalelsdriver.h"

#include "aclaserrors.h"
#include "driverclock.h"
#include "lsconstants.h"
#include "lsdrivertimings.h"

#include <QDebug>
#include <QSettings>

using namespace MLSAnswers;
using namespace MLSFrames;

namespace {

// Status digits that ask for a remote key before the scale goes on, and the keys.
constexpr int firstKeyDigit = 23;
// checkScaleState presses this key when status digit 23 reads '2', and secondKey when digit 26
// does.
constexpr int firstKey = 15;
constexpr int secondKeyDigit = 26;
constexpr int secondKey = 51;

} // namespace

MScaleLSDriver::MScaleLSDriver(QObject* aParent)
    : MAclasUdpDriver(MScaleLSDriverErrors::context, 5001, aParent)
    , mSessionCode(MLSConstants::sessionCode)
{
    mScaleType = LS215;

    const std::unique_ptr<QSettings> settings = driverSettings();
    mLogFile = settings->value(QStringLiteral("Common/EnableLogFile"), false).toBool();
    mExtLogFile = settings->value(QStringLiteral("Common/EnableExtLogFile"), false).toBool();
    mReWriteLog = settings->value(QStringLiteral("Common/ReWriteLog"), false).toBool();
    mLogMaxEvent = settings->value(QStringLiteral("Common/LogMaxEvent"), -1).toInt();
    mLongText = settings->value(QStringLiteral("Common/EnableLongText"), false).toBool();
    mMeasureTimeouts = settings->value(QStringLiteral("Common/EnableMeasureTimeouts"), false).toBool();
}

MScaleLSDriver::~MScaleLSDriver() = default;

QString MScaleLSDriver::driverVersion() { return tr("%1").arg(QStringLiteral("1.1.0.1")); }
QString MScaleLSDriver::model() { return QString::fromLocal8Bit(mScaleModelText); }
MFirmwareVersion MScaleLSDriver::firmwareVersion() { return MFirmwareVersion(QString::fromLatin1(mScaleFirmwareText), 0); }
QDate MScaleLSDriver::firmwareDate() { return mScaleFirmwareDate; }
QString MScaleLSDriver::serialNumber() { return serialNumberFromText(mSerialText); }
int MScaleLSDriver::disconnectTimeoutMs() const { return MLSDriverTimings::current().disconnectTimeoutMs; }

// ---- the link ----

void MScaleLSDriver::resetBuffers()
{
    // Both buffers are zero-filled to the full frame size, so a short payload is followed by zeros
    // rather than by bytes of the previous frame.
    mRequestBuffer.fill('\0', frameSize);
    mAnswerBuffer.fill('\0', frameSize);
}

bool MScaleLSDriver::sendFrame(quint8 aCommand, quint16 aParameter, MSendDataOperations aWaitClass)
{
    // Timings are read again on every call, so a change takes effect from the next frame on.
    const MLSDriverTimings timings = MLSDriverTimings::current();
    writeHeader(mRequestBuffer, aCommand, aParameter);

    // Only sendFrame opens the link; requestAnswer relies on an earlier sendFrame having done so.
    if (!mLink.isConnected()) {
        // Nothing is sent without an address: a null one would reach no scale.
        if (mHostAddress.isNull()) {
            setError(MAclasErrors::InvalidIpAddress);
            return false;
        }
        if (!mLink.connectTo(mHostAddress, mHostPort, timings.connectTimeoutMs)) {
            setError(MAclasErrors::NoConnect);
            return false;
        }
    }

    // Any wait class other than shortWait and longWait, stdWait included, uses the standard pair.
    int waitMs = timings.stdWaitMs;
    int tries = timings.stdTries;
    if (aWaitClass == shortWait) {
        waitMs = timings.shortWaitMs;
        tries = timings.shortTries;
    } else if (aWaitClass == longWait) {
        waitMs = timings.longWaitMs;
        tries = timings.longTries;
    }
    // ErrorSendData is the error when the last try saw datagrams but none was an acknowledgement.
    return exchange(MAnswerKind::Acknowledgement, waitMs, tries, MAclasErrors::ErrorSendData);
}

bool MScaleLSDriver::requestAnswer(quint8 aCommand, quint16 aParameter)
{
    // No connecting here: every request follows a session start, which opened the link.
    const MLSDriverTimings timings = MLSDriverTimings::current();
    writeHeader(mRequestBuffer, aCommand, aParameter);
    // On success the classify lambda in exchange has already copied the datagram into
    // mAnswerBuffer.
    if (!exchange(MAnswerKind::DataAnswer, timings.answerWaitMs, timings.answerTries, MAclasErrors::ErrorReceiveData))
        return false;
    setError(MAclasErrors::NoError);
    return true;
}

bool MScaleLSDriver::exchange(MAnswerKind aExpected, int aWaitMs, int aTries, int aFailureCode)
{
    const MLSDriverTimings timings = MLSDriverTimings::current();
    // Ethernet mode decides whether a try that heard nothing is reported as NoAnswer or as
    // aFailureCode.
    const bool ethernet = mLinkModeValue == linkEthernet;
    fitToFrame(mRequestBuffer);
    const auto classify = [&](const QByteArray& aDatagram) {
        const MAnswerKind kind = classifyAnswer(aDatagram, aExpected == MAnswerKind::DataAnswer);
        if (kind == aExpected) {
            // Only data answers are kept; an accepted acknowledgement leaves mAnswerBuffer as
            // resetBuffers left it.
            if (kind == MAnswerKind::DataAnswer)
                mAnswerBuffer = aDatagram;
            return MAclasUdpLink::MVerdict::Accepted;
        }
        // A datagram of the wrong kind that is no refusal is only rejected, so the link keeps
        // waiting and trying.
        if (kind != MAnswerKind::Refusal)
            return MAclasUdpLink::MVerdict::Rejected;
        // A refusal takes its error code from the datagram and ends the tries at once. In the
        // trace, the parameter is rebuilt little-endian: bytes 0x34 and 0x12 give 0x1234, which is
        // 4660.
        setError(refusalErrorCode(aDatagram));
        if (mDebugTrace)
            qDebug().noquote() << QStringLiteral("Frame 0x%1/%2 refused: %3")
                                      .arg(quint8(mRequestBuffer.at(0)), 2, 16, QLatin1Char('0'))
                                      .arg(quint8(mRequestBuffer.at(1)) | quint8(mRequestBuffer.at(2)) << 8)
                                      .arg(QString::fromLatin1(aDatagram.left(4).toHex(' ')));
        return MAclasUdpLink::MVerdict::RefusedStop;
    };
    // An acknowledgement is one byte whatever it acknowledges: one that came too late for an
    // earlier frame, or twice, is dropped by the link before this frame goes, however long
    // after the earlier frame this one goes (see aclasudplink.h for what comes later still).
    const MAclasUdpLink::MOutcome outcome = mLink.exchange(
        mRequestBuffer.constData(), frameSize, {aWaitMs, aTries, timings.datagramsPerTry, ethernet}, classify);
    if (outcome == MAclasUdpLink::MOutcome::Accepted)
        return true;
    // A refusal has set its own code.
    if (outcome != MAclasUdpLink::MOutcome::Refused)
        setError(ethernet && outcome == MAclasUdpLink::MOutcome::Silent ? MAclasErrors::NoAnswer : aFailureCode);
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
    // The count falls back to the decoder's default of 20000, not to 0.
    mMaxMessageCount = MLSScaleInfo().maxMessageCount;
    // With no identity read, the firmware date is today's date on the driver clock.
    mScaleFirmwareDate = MDriverClock::current().date();
    // Cleared flags make readStatusAndWeight and readEvents skip their requests until
    // readScaleInfo succeeds again.
    mFlags = MLSFeatureFlags();
}

bool MScaleLSDriver::startSession()
{
    clearScaleInfo();
    // This field is reset here, per session, and not in clearScaleInfo.
    mExtNameLength = 0;
    mReportedAddress.clear();
    mWeightInfo = MWeightInfo();

    if (mDebugTrace)
        qDebug().noquote() << QStringLiteral("UDPModule: Try connecting to %1 ...").arg(mHostAddress.toString());
    // Only modes other than COM are refused here; sendFrame still checks the address whenever the
    // link is not yet connected.
    if (mLinkModeValue != linkCOM && mHostAddress.isNull()) {
        setError(MAclasErrors::InvalidIpAddress);
        return false;
    }
    resetBuffers();
    // The clock goes with every session start, which is why setDateTime can ignore its argument.
    writePayload(mRequestBuffer, sessionStartPayload(MDriverClock::current()));
    if (!sendFrame(cmdSession, paramSessionStart, stdWait))
        return false;
    setError(MAclasErrors::NoError);
    return true;
}

bool MScaleLSDriver::endSession()
{
    resetBuffers();
    // updateFirmware swaps mSessionCode for the update code for the length of its upload.
    writePayload(mRequestBuffer, sessionEndPayload(mSessionCode));
    // A failed end frame keeps its own error, and the link is closed in either case.
    if (sendFrame(cmdSession, paramSessionEnd, stdWait))
        setError(MAclasErrors::NoError);
    const bool closed = closeLink();
    // The result is true only when the end frame was acknowledged and the link closed.
    return closed && mErrorCode == MAclasErrors::NoError;
}

// ---- the reads ----

bool MScaleLSDriver::readScaleInfo()
{
    resetBuffers();
    writePayload(mRequestBuffer, identityRequestPayload());
    // A failed request clears what an earlier session read, so no stale identity is reported.
    if (!requestAnswer(cmdSession, paramInformation)) {
        clearScaleInfo();
        return false;
    }
    const MLSScaleInfo info = decodeScaleInfo(mAnswerBuffer);
    // The markers are 0xAA at answer bytes 3 and 10; without them the decoder fills nothing.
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
    // The decoded date is null when the firmware number is 0, so the driver clock's date is used
    // instead.
    mScaleFirmwareDate = info.flags.firmwareKnown ? info.firmwareDate : MDriverClock::current().date();
    mFlags = info.flags;
    setError(MAclasErrors::NoError);
    return true;
}

bool MScaleLSDriver::readScaleAddress()
{
    // The serial is cleared before the request, so a failed read leaves none from an earlier
    // session.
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
    mWeightInfo = decodeStatusAndWeight(mAnswerBuffer, mFlags, mScaleKind);
    setError(MAclasErrors::NoError);
    // When events are asked for, their read decides the result.
    return aWithEvents ? readEvents() : true;
}

bool MScaleLSDriver::readEvents()
{
    // Scales older than firmware 1.551 have no event list, and mEvents then keeps its previous
    // contents.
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
    // The count is reset first, so a block that fails leaves it at 0.
    mPluCountInScale = 0;
    QByteArray map;
    map.reserve(pluMapSize);
    // Blocks are requested in order and appended, so block 2's 256 bytes land at map bytes 512 to
    // 767.
    for (int block = 0; block < pluMapBlocks; ++block) {
        resetBuffers();
        writePayload(mRequestBuffer, pluMapRequestPayload(block));
        if (!requestAnswer(cmdPluMap, quint16(block)))
            return false;
        map.append(pluMapBlock(mAnswerBuffer));
    }
    // For example, with 4000 PLUs n = 3999 / 8 = 499: bytes 0 to 499 are counted after the two
    // lowest bits of byte 499 are cleared.
    mPluCountInScale = countPluMap(map, mMaxPLUCount);
    setError(MAclasErrors::NoError);
    return true;
}

// ---- the operations of the common interface ----

bool MScaleLSDriver::testLink()
{
    // The order matters: readScaleInfo sets the flags the later reads test. Any failure closes the
    // link without a session end.
    if (!startSession() || !readScaleInfo() || !readScaleAddress() || !readStatusAndWeight(true) || !readPluMap()) {
        closeLink();
        return false;
    }
    resetBuffers();
    // The extra test goes only to firmware 3.0 or later.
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
    // Only the identity, which the flags come from, and the status with events are read here.
    if (!startSession() || !readScaleInfo() || !readStatusAndWeight(true) || !endSession()) {
        closeLink();
        return false;
    }
    return true;
}

bool MScaleLSDriver::checkScaleState()
{
    if (!testLink())
        return false;
    // Both keys the status asks for are pressed; the state is sound only when both went
    // through, and a failed first key keeps its code although the second succeeds.
    const QByteArray digits = mWeightInfo.statusDigits;
    // Each key runs in a session of its own, after the one testLink ended.
    bool result = true;
    int failure = MAclasErrors::NoError;
    const auto press = [&](int aKey) {
        // Only the first failure is recorded, because result turns false at that point.
        if (!sendRemoteKey(aKey, 0, false) && result) {
            result = false;
            failure = mErrorCode;
        }
    };
    // The size checks keep a short status text from being indexed past its end.
    if (digits.size() > firstKeyDigit && digits.at(firstKeyDigit) == '2')
        press(firstKey);
    if (digits.size() > secondKeyDigit && digits.at(secondKeyDigit) == '2')
        press(secondKey);
    // The first failure's code is restored, because a later key that succeeded has set NoError.
    if (!result)
        setError(failure);
    return result;
}
