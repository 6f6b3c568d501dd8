// Goods and messages: the PLU records, the messages in the old and the new structure, and the
// extended-text blocks that carry long names and long messages.

#include "scalelsdriver.h"

#include "aclaserrors.h"
#include "labeldata.h"
#include "log.h"

#include <QDebug>
#include <QHash>

#include <cstdio>

using namespace MLSFrames;

namespace {

constexpr quint8 cmdShortRecords = 0x0B;
constexpr quint8 cmdLongRecords = 0x7B;
constexpr quint8 cmdExtText = 0x79;
constexpr quint8 cmdOldMessage = 0x62;
constexpr quint8 cmdNewMessage = 0x73;

constexpr int maxUint16 = 0xFFFF;
// The 64-byte records' frame counter is the frame's 16-bit parameter.
constexpr int maxShortRecordFrames = maxUint16 + 1;
// A new-structure chunk carries its message number below the chunk number.
constexpr int newMessageChunkShift = 14;
constexpr int maxNewMessageNumber = (1 << newMessageChunkShift) - 1;

int blockCount(const QByteArray& aExtText)
{
    return (aExtText.size() + MLSRecords::extBlockSize - 1) / MLSRecords::extBlockSize;
}

// What the records change reaches the component's log beside what the component finds
// itself: which values fit depends on the scale as the session reads it, and so does the
// form a message goes in.
void logZeroedFields(int aPlu, const QStringList& aFields)
{
    for (const QString& field : aFields) {
        if (field == QLatin1String("extBlock"))
            logError(QStringLiteral("PLU #%1: the name finds no room in the scale's extended text and is cut to %2 bytes.")
                         .arg(aPlu)
                         .arg(MLSRecords::nameFieldSize));
        else
            logError(fieldSentAsZeroText(aPlu, field));
    }
}

// The PLU that refers to a message, looked up only once a message needs naming.
class MMessageOwners
{
public:
    explicit MMessageOwners(const QList<MAclasPLU>& aPlus) : mPlus(aPlus) {}

    // -1 when no PLU refers to the message.
    int pluOf(int aMessageNumber)
    {
        if (!mIndexed) {
            for (const MAclasPLU& plu : mPlus) {
                if (plu.messageNumber > 0 && !mOwners.contains(plu.messageNumber))
                    mOwners.insert(plu.messageNumber, plu.number);
            }
            mIndexed = true;
        }
        return mOwners.value(aMessageNumber, -1);
    }

private:
    const QList<MAclasPLU>& mPlus;
    QHash<int, int> mOwners;
    bool mIndexed = false;
};

} // namespace

void MScaleLSDriver::appendEmptyMessage(QList<MMessage>* aList)
{
    if (!aList)
        return;
    MMessage lines;
    lines.reserve(MLSRecords::messageLineCount);
    for (int i = 0; i < MLSRecords::messageLineCount; ++i)
        lines.append(QByteArray());
    aList->append(lines);
}

void MScaleLSDriver::progress(const QString& aText) const
{
    if (!mShowProgress)
        return;
    fputs(aText.toLocal8Bit().constData(), stderr);
    fflush(stderr);
}

void MScaleLSDriver::uploadTrace(const QString& aText) const
{
    if (!mDebugTrace)
        return;
    fputs((aText + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    fflush(stderr);
}

bool MScaleLSDriver::startUploadSession()
{
    return startSession() && readScaleInfo() && readScaleAddress() && readStatusAndWeight(true);
}

MLSRecords::MLSRecordOptions MScaleLSDriver::recordOptions()
{
    MLSScaleInfo info;
    info.flags = mFlags;
    info.extTextBase = mExtTextBase;
    info.extNameLength = mExtNameLength;
    return MLSRecords::recordOptions(info, mLongText, textEncoder());
}

bool MScaleLSDriver::finishSession()
{
    if (endSession())
        return true;
    // The end frame was taken but the link would not close: the caller still reports a
    // failure, and its text must not read "No error".
    if (mErrorCode == MAclasErrors::NoError)
        setError(MAclasErrors::NoConnect);
    return false;
}

bool MScaleLSDriver::failAfterSessionEnd(int aCode)
{
    endSession();
    setError(aCode);
    return false;
}

bool MScaleLSDriver::sendPLUsAndMessages()
{
    int nameBlocks = 0;
    if (!sendPLURecords(nameBlocks))
        return false;
    if (mMessageList.isEmpty())
        return true;
    return sendMessageRecords(nameBlocks);
}

bool MScaleLSDriver::sendPLUs()
{
    int nameBlocks = 0;
    return sendPLURecords(nameBlocks);
}

bool MScaleLSDriver::sendMessages()
{
    return sendMessageRecords(0);
}

bool MScaleLSDriver::sendExtText(const QByteArray& aExtText, int aFirstBlock, const char* aProgressText)
{
    const int blocks = blockCount(aExtText);
    if (blocks == 0)
        return true;
    progress(QStringLiteral("\n"));
    for (int i = 0; i < blocks; ++i) {
        if (mShowProgress) // built for every record otherwise
            progress(QString::fromLatin1(aProgressText).arg(i + 1).arg(blocks));
        writePayload(mRequestBuffer,
                     aExtText.mid(i * MLSRecords::extBlockSize, MLSRecords::extBlockSize)
                         .leftJustified(MLSRecords::extBlockSize, '\0'));
        // The encoders number no block beyond 16 bits, so the parameter always holds it.
        if (!sendFrame(cmdExtText, quint16(mExtTextBase + aFirstBlock + i), stdWait)) {
            progress(QStringLiteral("\n"));
            return false;
        }
    }
    return true;
}

bool MScaleLSDriver::finishUpload(const QByteArray& aExtText, int aFirstBlock, const char* aProgressText)
{
    if (!sendExtText(aExtText, aFirstBlock, aProgressText) || !finishSession())
        return false;
    setError(MAclasErrors::NoError);
    progress(QStringLiteral("\n"));
    return true;
}

bool MScaleLSDriver::sendPLURecords(int& aExtBlocksUsed)
{
    aExtBlocksUsed = 0;
    if (mPluList.isEmpty()) {
        setError(MAclasErrors::NoPLUForTransfer);
        return false;
    }
    // 4 records a frame at the least: more frames than the counter can number would send
    // the later goods over the first ones.
    if ((qint64(mPluList.size()) + 3) / 4 > maxShortRecordFrames) {
        setError(MAclasErrors::MaxPLU);
        return false;
    }
    if (!startUploadSession())
        return false;

    const MLSRecords::MLSRecordOptions options = recordOptions();
    const bool longRecords = MLSRecords::recordSize(options) == MLSRecords::longRecordSize;
    const int perFrame = MLSRecords::recordsPerFrame(options);
    QByteArray extText;
    int frameCounter = 0;
    for (int first = 0; first < mPluList.size(); first += perFrame) {
        resetBuffers();
        for (int k = 0; k < perFrame && first + k < mPluList.size(); ++k) {
            if (mShowProgress) // built for every record otherwise
                progress(QStringLiteral("\rSend PLU: %1 of %2").arg(first + k + 1).arg(mPluList.size()));
            const MAclasPLU& plu = mPluList.at(first + k);
            const QStringList zeroed = MLSRecords::writePLURecord(mRequestBuffer, MLSRecords::recordStart(k, options),
                                                                  plu, options, extText);
            if (mDebugTrace && !zeroed.isEmpty())
                qDebug().noquote() << QStringLiteral("Driver: PLU %1: sent as zero: %2")
                                          .arg(plu.number)
                                          .arg(zeroed.join(QStringLiteral(", ")));
            logZeroedFields(plu.number, zeroed);
        }
        const bool sent = longRecords ? sendFrame(cmdLongRecords, 0, stdWait)
                                      : sendFrame(cmdShortRecords, quint16(frameCounter), stdWait);
        if (!sent) {
            if (!longRecords)
                progress(QStringLiteral("\n"));
            qDebug().noquote() << QStringLiteral("Driver: Error send PLU data. Packet %1").arg(frameCounter);
            return false;
        }
        ++frameCounter;
    }

    aExtBlocksUsed = blockCount(extText);
    return finishUpload(extText, 0, "\rSend ext text PLU: %1 of %2");
}

bool MScaleLSDriver::sendMessageRecords(int aFirstExtBlock)
{
    if (!startUploadSession() || !readPluMap())
        return false;
    if (mMessageList.isEmpty()) {
        setError(MAclasErrors::NoMessageForTransfer);
        return false;
    }

    QByteArray extText;
    MMessageOwners owners(mPluList);
    for (int i = 0; i < mMessageList.size(); ++i) {
        if (mShowProgress) // built for every record otherwise
            progress(QStringLiteral("\rSend message: %1 of %2").arg(i + 1).arg(mMessageList.size()));
        const MMessage& lines = mMessageList.at(i);
        const int total = MLSRecords::messageLengthTotal(lines);
        if (total > MLSRecords::maxMessageLengthTotal) {
            progress(QStringLiteral("\n"));
            return failAfterSessionEnd(MAclasErrors::MaxLenMessage);
        }
        // The goods number their messages from 1; an empty message keeps its number unused.
        const int messageNumber = i + 1;
        if (total == 0)
            continue;
        const int maxNumber = mFlags.newMessageStructure ? maxNewMessageNumber : maxUint16;
        if (messageNumber > maxNumber) {
            progress(QStringLiteral("\n"));
            uploadTrace(QStringLiteral("Driver: Message %1 is beyond the scale's message numbers.").arg(messageNumber));
            return failAfterSessionEnd(MAclasErrors::MaxMessage);
        }
        resetBuffers();
        const int extTextBefore = extText.size();
        const bool sent = mFlags.newMessageStructure
                              ? sendNewStructureMessage(lines, messageNumber)
                              : sendOldStructureMessage(lines, total, messageNumber, aFirstExtBlock, extText);
        if (!sent) {
            progress(QStringLiteral("\n"));
            return false;
        }
        // The long form carries every line, and only the long form leaves its entry in the
        // buffer. A message no PLU refers to is never printed: its cut changes nothing.
        const bool cut = mFlags.newMessageStructure
                             ? MLSRecords::newStructureMessageCut(lines, mFlags.lfLineEnds)
                             : extText.size() == extTextBefore && MLSRecords::oldShortMessageCut(lines);
        const int plu = cut ? owners.pluOf(messageNumber) : -1;
        if (plu >= 0)
            logError(QStringLiteral("PLU #%1: message %2 does not fit the scale's message frame and is cut.")
                         .arg(plu)
                         .arg(messageNumber));
    }

    return finishUpload(extText, aFirstExtBlock, "\rSend ext text message: %1 of %2");
}

bool MScaleLSDriver::sendNewStructureMessage(const MMessage& aLines, int aMessageNumber)
{
    uploadTrace(QStringLiteral("Driver: Load messages with new structure."));
    const QByteArray message = MLSRecords::newStructureMessage(aLines, mFlags.lfLineEnds);
    for (int chunk = 0; chunk < MLSRecords::newMessageChunks; ++chunk) {
        writePayload(mRequestBuffer, message.mid(chunk * MLSRecords::newMessageChunkSize, MLSRecords::newMessageChunkSize));
        uploadTrace(QStringLiteral("Driver: RAW messages packet %1. Total size = %2. Size packet = %3")
                        .arg(chunk)
                        .arg(MLSRecords::newMessageSize)
                        .arg(MLSRecords::newMessageChunkSize));
        if (!sendFrame(cmdNewMessage, quint16(aMessageNumber | chunk << newMessageChunkShift), stdWait))
            return false;
        uploadTrace(QStringLiteral("Driver: RAW messages sended data:\n\t%1")
                        .arg(QString::fromLatin1(mRequestBuffer.toHex(' '))));
    }
    return true;
}

bool MScaleLSDriver::sendOldStructureMessage(const MMessage& aLines, int aTotal, int aMessageNumber,
                                             int aFirstExtBlock, QByteArray& aExtText)
{
    uploadTrace(QStringLiteral("Driver: Load messages with old structure."));
    QByteArray payload;
    if (aTotal > MLSRecords::shortMessageLimit && mLongText) {
        uploadTrace(QStringLiteral("Driver: Load messages with new packing method."));
        // An entry whose blocks the 16-bit block numbers cannot reach is taken back and the
        // message sent in the short form, cut, rather than into blocks numbered from 0 again.
        // The buffer grows in place: a copy per message would copy it over and over.
        const int sizeBefore = aExtText.size();
        QStringList zeroed;
        const int base = mExtTextBase + aFirstExtBlock;
        const QByteArray longPayload = MLSRecords::writeOldLongMessage(aExtText, aLines, base, &zeroed);
        if (!zeroed.isEmpty())
            uploadTrace(QStringLiteral("Driver: Message %1: sent as zero: %2")
                            .arg(aMessageNumber)
                            .arg(zeroed.join(QStringLiteral(", "))));
        if (!zeroed.contains(QStringLiteral("blockNumber")) && base + blockCount(aExtText) - 1 <= maxUint16)
            payload = longPayload;
        else
            aExtText.truncate(sizeBefore);
    }
    if (payload.isEmpty())
        payload = MLSRecords::oldShortMessagePayload(aLines);
    writePayload(mRequestBuffer, payload);
    return sendFrame(cmdOldMessage, quint16(aMessageNumber), stdWait);
}
