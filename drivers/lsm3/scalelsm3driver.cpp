/*
 * Drives the LS215 M3 scale over the UDP link of MAclasUdpDriver: an operation opens the link,
 * asks the scale for its information, exchanges request packets through exchangePacket and closes
 * the link again. PLU and note uploads send one fixed-size record per packet, indexed by position,
 * while label templates and fonts go out in 256-byte chunks indexed by chunk number. The steps
 * reset the shared request, answer and record buffers before their packets. Where an upload ends
 * with a status request and a close, the error of the step that failed is saved and restored
 * around them, so the caller sees the real failure.
 */
#include "scalelsm3driver.h"

#include "aclaserrors.h"
#include "lsm3drivertimings.h"
#include "lsm3packets.h"
#include "lsm3records.h"
#include "lsm3scaleinfo.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLocale>
#include <QSettings>
#include <QTextStream>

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
// sendLabel accepts label numbers 0 to 30; the scale's template number is one less, so label 0
// goes as extra -1, whose low 8 bits are 0xFF.
constexpr int highestLabelNumber = 30;

// The font kinds a complete font upload sends, in the order the scale expects them.
constexpr int fontUploadOrder[] = {
    MScaleLSM3Driver::font8h16,  MScaleLSM3Driver::font8l24,      MScaleLSM3Driver::font8x16,
    MScaleLSM3Driver::font12l24, MScaleLSM3Driver::font12x24,     MScaleLSM3Driver::font16x32,
    MScaleLSM3Driver::font24x72, MScaleLSM3Driver::font8x24,      MScaleLSM3Driver::font24x16,
    MScaleLSM3Driver::font24x24, MScaleLSM3Driver::font16x24,     MScaleLSM3Driver::font24x32,
    MScaleLSM3Driver::fontLcd12l8_2, MScaleLSM3Driver::fontLcd12x12, MScaleLSM3Driver::font12x36};

// Notes 1 to 3 have sub-commands of their own and any other number, 4 included, takes note 4's;
// sendNotes checks the range first and clearGoods passes only 1 to 4.
quint8 noteEraseSubCommand(int aNoteNo)
{
    switch (aNoteNo) {
    case 1: return subEraseNote1;
    case 2: return subEraseNote2;
    case 3: return subEraseNote3;
    default: return subEraseNote4;
    }
}

// Chooses the same way as noteEraseSubCommand: 1 to 3 by name, anything else note 4.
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
        // A disabled instance neither writes nor marks a line as shown, so its end() writes no
        // newline either.
        if (!mEnabled)
            return;
        mStream << aLine;
        mStream.flush();
        mShown = true;
    }
    void end()
    {
        // The closing newline is written only after some line was shown, so the next output starts
        // on a line of its own instead of over the last progress line.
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
    : MAclasUdpDriver(MScaleLSM3DriverErrors::context, 5002, aParent)
{
    mScaleType = LS215M3;
}

MScaleLSM3Driver::~MScaleLSM3Driver() = default;

QString MScaleLSM3Driver::driverVersion() { return QStringLiteral("0.0.0.2"); }
int MScaleLSM3Driver::disconnectTimeoutMs() const { return MLSM3DriverTimings::current().disconnectTimeoutMs; }

// Numbers 1 to the size of mNoteLists select their list; any other number gets mNoNotes, emptied
// on every call, so it always reads as an empty list.
MScaleLSM3Driver::MNoteList& MScaleLSM3Driver::noteList(int aNoteNo)
{
    if (aNoteNo >= 1 && aNoteNo <= int(mNoteLists.size()))
        return mNoteLists[size_t(aNoteNo - 1)];
    // Whatever a caller put here last time is never sent.
    mNoNotes.clear();
    return mNoNotes;
}

// ---- the link ----

void MScaleLSM3Driver::resetBuffers()
{
    // Filling with a size also resizes, so every buffer returns to its fixed size with zeros and
    // no byte of an earlier packet or record carries into the next.
    mPluRecordBuffer.fill('\0', MLSM3Records::pluRecordSize);
    mNoteRecordBuffer.fill('\0', MLSM3Records::noteRecordSize);
    mRequestBuffer.fill('\0', requestBufferSize);
    mAnswerBuffer.fill('\0', answerBufferSize);
}

bool MScaleLSM3Driver::openLink()
{
    // Values of an earlier connection are dropped first, so a failed open never leaves a previous
    // scale's model, firmware or address behind.
    mModel.clear();
    mFirmwareVersion = MFirmwareVersion();
    mReportedAddress.clear();
    if (mDebugTrace)
        qDebug().noquote() << QStringLiteral("UDPModule: Try connecting to %1 ...").arg(mHostAddress.toString());
    // Only a COM link may go without a host address; any other mode fails here before any traffic.
    if (mLinkModeValue != linkCOM && mHostAddress.isNull()) {
        setError(MAclasErrors::InvalidIpAddress);
        return false;
    }
    resetBuffers();
    // A link that is already connected is reused; otherwise the connect waits at most the
    // configured connectTimeoutMs.
    if (!mLink.isConnected()) {
        if (!mLink.connectTo(mHostAddress, mHostPort, MLSM3DriverTimings::current().connectTimeoutMs)) {
            setError(MAclasErrors::NoConnect);
            return false;
        }
        qDebug().noquote() << "sendData"
                           << QStringLiteral("Connected to host %1:%2.")
                                  .arg(mHostAddress.toString(), QString::number(mHostPort));
    }
    setError(MAclasErrors::NoError);
    return true;
}

bool MScaleLSM3Driver::exchangePacket(quint8 aCommand, quint8 aSubCommand, int aIndex, int aExtra,
                                      const QByteArray& aData, int aWaitMs)
{
    const MLSM3DriverTimings timings = MLSM3DriverTimings::current();
    const bool ethernet = mLinkModeValue == linkEthernet;
    // The request goes into the reused mRequestBuffer and only packetSize bytes of it are sent,
    // since the buffer may be larger; -1 means the data do not fit the 16-bit length field and is
    // reported as a send error with nothing sent.
    const int packetSize = writeRequest(mRequestBuffer, aCommand, aSubCommand, aIndex, aExtra, aData);
    if (packetSize < 0) {
        setError(MAclasErrors::ErrorSendData);
        return false;
    }

    // Judges each datagram the link receives for this packet; only an accepted one is copied into
    // mAnswerBuffer, which intScaleGetInfo then decodes.
    const auto classify = [&](const QByteArray& aDatagram) {
        const MAnswer answer = checkAnswer(aCommand, aSubCommand, aDatagram);
        if (answer.isAccepted()) {
            mAnswerBuffer = aDatagram;
            return MAclasUdpLink::MVerdict::Accepted;
        }
        if (mDebugTrace)
            qDebug().noquote() << QStringLiteral("Answer to 0x%1/0x%2 rejected: %3")
                                      .arg(aCommand, 2, 16, QLatin1Char('0'))
                                      .arg(aSubCommand, 2, 16, QLatin1Char('0'))
                                      .arg(QString::fromLatin1(verdictName(answer.verdict)));
        // A refusal answers this packet, and is tried again at once: the scale may take the
        // packet on the next try. Anything else may be an earlier packet's answer, come late
        // or twice: the try waits on for its own.
        return answer.verdict == MAnswerVerdict::Refused ? MAclasUdpLink::MVerdict::RefusedRetry
                                                         : MAclasUdpLink::MVerdict::Rejected;
    };
    // Answers that came too late for an earlier exchange are dropped by the link before this
    // packet goes, however long after that exchange this one starts (see aclasudplink.h for
    // what comes later still).
    const MAclasUdpLink::MOutcome outcome = mLink.exchange(
        mRequestBuffer.constData(), packetSize,
        {aWaitMs, timings.tries, timings.datagramsPerTry, ethernet}, classify);
    if (outcome == MAclasUdpLink::MOutcome::Accepted) {
        setError(MAclasErrors::NoError);
        return true;
    }
    // NoAnswer is reported only on Ethernet when the link heard nothing; every other failed
    // outcome becomes a receive error.
    setError(ethernet && outcome == MAclasUdpLink::MOutcome::Silent ? MAclasErrors::NoAnswer
                                                                    : MAclasErrors::ErrorReceiveData);
    return false;
}

bool MScaleLSM3Driver::intScaleGetInfo()
{
    // Model and firmware are cleared before the request, so a failed exchange leaves no values
    // from an earlier scale.
    mFirmwareVersion = MFirmwareVersion();
    mModel.clear();
    resetBuffers();
    if (!exchangePacket(cmdScaleInfo, subScaleInfo, 0, 0, scaleInfoRequestData(),
                        MLSM3DriverTimings::current().answerWaitMs))
        return false;
    setError(MAclasErrors::NoError);
    // mAnswerBuffer holds the datagram classify accepted; a short answer gives empty or zero
    // fields rather than a failure.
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
    // The information request is sent only when the link opened, and either failure makes the
    // whole call fail with that step's error.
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
    // A failed upload keeps the error of the step that failed; only a complete one clears it.
    if (aSent)
        setError(MAclasErrors::NoError);
    return aSent;
}

// ---- the operations of the link ----

bool MScaleLSM3Driver::testLink()
{
    if (openLinkAndGetInfo())
        return true;
    // A failed test closes the link, so it is not left open for the next operation.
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
    // The scale reports no weight over this link, so the record keeps its zero; the link
    // is still proven as every driver does it.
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

bool MScaleLSM3Driver::setRemoteMode(bool aOn)
{
    // The wanted mode is stored, yet the call always fails with NoFunction.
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

// ---- records and commands ----

bool MScaleLSM3Driver::readStatus()
{
    resetBuffers();
    // Asked with no data; the callers after an upload save their error before it and restore it
    // afterwards, so its result does not decide theirs.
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
    // The note being cleared is announced on standard error whether or not progress lines are
    // shown.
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
    // The record lands in mPluRecordBuffer, which sendPLUs hands to sendRecords by reference; it
    // must be sent before the next PLU is built into the same buffer.
    MLSM3Records::writePLURecord(mPluRecordBuffer, aPlu, textEncoder());
    // Checked again only for the trace: the component has logged them before the upload.
    if (!mDebugTrace)
        return;
    const QStringList zeroed = MLSM3Records::pluFieldsSentAsZero(aPlu);
    if (!zeroed.isEmpty())
        qDebug().noquote() << QStringLiteral("PLU %1: sent as zero: %2").arg(aPlu.number).arg(zeroed.join(QStringLiteral(", ")));
}

void MScaleLSM3Driver::buildNoteRecord(const MNoteRow& aRow)
{
    // The record lands in mNoteRecordBuffer, reused for every row, and what was changed or left
    // out is traced only in debug mode.
    const QStringList zeroed = MLSM3Records::writeNoteRecord(mNoteRecordBuffer, aRow);
    if (mDebugTrace && !zeroed.isEmpty())
        qDebug().noquote() << QStringLiteral("Note of PLU %1: sent as zero or left out: %2")
                                  .arg(QString::fromLatin1(aRow.value(0)), zeroed.join(QStringLiteral(", ")));
}

bool MScaleLSM3Driver::clearGoods()
{
    resetBuffers();
    if (!openLinkAndGetInfo())
        return false;
    // The notes are erased only while every erase so far went through: the first failure stops the
    // rest.
    bool erased = clearAllPLU();
    for (int noteNo = 1; erased && noteNo <= 4; ++noteNo)
        erased = clearNote(noteNo);
    // The first failure's code is saved because readStatus sets its own, and it is put back only
    // when the link closed.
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
    // The erase runs in a connection of its own, closed before the upload, which then opens a new
    // one.
    const bool erased = clearAllPLU();
    resetBuffers();
    if (!erased) {
        closeLink();
        return false;
    }
    if (!closeLinkAtEnd())
        return false;
    setError(MAclasErrors::NoError);

    // The list is checked only after the erase, so an empty list still leaves the scale without
    // PLUs before failing with NoPLUForTransfer.
    if (mPluList.isEmpty()) {
        setError(MAclasErrors::NoPLUForTransfer);
        return false;
    }
    if (!openLinkAndGetInfo())
        return false;

    // PLU i of the list goes with packet index i, its record built just before it is sent.
    return sendRecords(subWritePLU, mPluList.size(),
                       [&](int aPosition) {
                           return QStringLiteral("\rSend PLU: %1 of %2").arg(aPosition + 1).arg(mPluList.size());
                       },
                       [&](int aPosition) -> const QByteArray& {
                           buildPLURecord(mPluList.at(aPosition));
                           return mPluRecordBuffer;
                       });
}

// Sends aCount records, record i with index i and extra 0, and stops at the first exchange that
// fails.
bool MScaleLSM3Driver::sendRecords(quint8 aSubCommand, int aCount, const std::function<QString(int)>& aProgressLine,
                                   const std::function<const QByteArray&(int)>& aRecord)
{
    const int waitMs = MLSM3DriverTimings::current().answerWaitMs;
    QTextStream err(stderr);
    MProgressLines progress(err, mShowProgress);
    bool sent = true;
    for (int i = 0; i < aCount; ++i) {
        if (mShowProgress) // built for every record otherwise
            progress.show(aProgressLine(i));
        resetBuffers();
        if (!exchangePacket(cmdWrite, aSubCommand, i, 0, aRecord(i), waitMs)) {
            sent = false;
            break;
        }
    }
    progress.end();

    // The failing exchange's error is saved across readStatus; endUpload then closes the link and
    // clears the error only when every record went through.
    const int kept = mErrorCode;
    readStatus();
    setError(kept);
    return endUpload(sent);
}

bool MScaleLSM3Driver::sendNotes(int aNoteNo)
{
    QTextStream err(stderr);
    // Only notes 1 to 4 exist; any other number fails with WrongData before the link is touched.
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
    // An empty list fails before the link is opened.
    if (rows.isEmpty()) {
        setError(MAclasErrors::NoNoteForTransfer);
        err << QCoreApplication::translate("MScaleLSM3Driver", "SetNote%1. No note").arg(aNoteNo) << "\n";
        err.flush();
        return false;
    }

    resetBuffers();
    if (!openLinkAndGetInfo())
        return false;

    // Row i of the note list goes with packet index i, its record built into the shared note
    // buffer just before it is sent.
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
    // The format file is read and sent before the map file is read, so a map that cannot be read
    // leaves the new format already on the scale.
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
    // Chunk n carries up to 256 bytes from offset n * 256 with index n: 600 bytes go as chunks 0,
    // 1 and 2 of 256, 256 and 88 bytes, and empty data send no chunk yet count as sent.
    for (int chunk = 0; chunk * chunkSize < aData.size(); ++chunk) {
        const int offset = chunk * chunkSize;
        if (mShowProgress)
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
    // The Config.ini key is the locale's country number, a slash, then 99 and the font type as two
    // lowercase hex digits: font type 10 in country n reads key n/990a.
    const QString key = QStringLiteral("%1/99%2")
                            .arg(int(QLocale().country()))
                            .arg(quint8(aFontType), 2, 16, QLatin1Char('0'));
    const QString fileName = QSettings(aPath + QStringLiteral("/Config.ini"), QSettings::IniFormat)
                                 .value(key)
                                 .toString();
    // The file named under that key is read from the Files subfolder of aPath.
    const QByteArray font = readUploadFile(aPath + QStringLiteral("/Files/") + fileName, uploadMaxSize, uploadMinSize);
    if (font.isEmpty())
        return false;
    // Every chunk of a font goes with command 0x99, the font type as sub-command and extra 0.
    return sendFileChunks(cmdFont, quint8(aFontType), 0, font, [&](int aSent) {
        // The name comes from the font folder's Config.ini: filled in with the count in one call.
        return QStringLiteral("\rSend font %1: %2").arg(fileName, QString::number(aSent));
    });
}

bool MScaleLSM3Driver::sendFonts(const QDir& aDir)
{
    const QString path = aDir.absolutePath();
    bool allSent = true;
    int firstFailure = MAclasErrors::NoError;
    // Every font in the list is tried even after a failure, and a font counts as sent only when
    // its upload returned true and left no error.
    for (const int fontType : fontUploadOrder) {
        const bool sent = sendFont(path, fontType);
        if (sent && lastError() == MAclasErrors::NoError)
            continue;
        allSent = false;
        // Only the first failure's code is kept; later failures do not replace it.
        if (firstFailure == MAclasErrors::NoError)
            firstFailure = lastError();
    }
    // A later font that went through must not hide an earlier failure.
    if (!allSent && mErrorCode == MAclasErrors::NoError)
        setError(firstFailure != MAclasErrors::NoError ? firstFailure : MAclasErrors::ErrorReceiveData);
    return allSent;
}
