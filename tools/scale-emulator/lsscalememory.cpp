/*
 * Keeps the emulated scale's memory and checks each accepted frame against how far the current
 * session's uploads have come. take is the entry point: it handles session starts and ends itself
 * and passes command frames to takeCommand, which drops an exact repeat of the last frame taken
 * and sends the rest to one handler per kind of upload. Each handler decodes the payload with the
 * record decoders, writes into the tables, advances its part of the session's progress, fills
 * aSummary and returns a violation text. startSession resets only the progress, so the tables last
 * across sessions until clear or a matching range erase empties them. plus and messages join long
 * names and texts from the extended-text blocks each time they are read.
 */
#include "lsscalememory.h"

#include "lsrecorddecode.h"

#include <QStringList>

namespace {

using namespace MLSFrameCheck;
using namespace MLSRecordDecode;

constexpr int cmdSession = 0x0E;
constexpr int cmdShortPlus = 0x0B;
constexpr int cmdLongPlus = 0x7B;
constexpr int cmdExtText = 0x79;
constexpr int cmdOldMessage = 0x62;
constexpr int cmdNewMessage = 0x73;
constexpr int cmdSmallLabelHeader = 0x09;
constexpr int cmdLargeLabelHeader = 0x90;
constexpr int cmdSmallLabelChunk = 0x00;
constexpr int cmdLargeLabelChunk = 0x91;
constexpr int cmdRemoteKey = 0x86;
constexpr int cmdFirmware = 0x0F;
constexpr int cmdMessageAreaErase = 0x77;

constexpr int parFirmwareStart = 0;
constexpr int parFirmwareEnd = 1;
constexpr char firmwareStartMark = 'W';

// A new-structure message frame packs the message number into the parameter's low 14 bits (mask
// 16383) and the chunk index into the bits above. For example, parameter 0x4005 gives message 5,
// chunk 1.
constexpr int newMessageNumberBits = 14;
constexpr int newMessageNumberMask = (1 << newMessageNumberBits) - 1;
// Integer division: a new-structure message counts as complete once this many chunks have come in
// order.
constexpr int newMessageChunks = newMessageSize / newMessageChunkSize;

constexpr int lastSmallLabelType = 7;
constexpr int smallLabelChunkStep = 96;
constexpr int largeLabelChunkStep = 256;

// What the scale's own erases cover: the goods clearing sends exactly these ranges. They
// name areas of the scale's memory, not PLU or block numbers, so each empties its table
// as a whole; any other range is only recorded.
constexpr MLSRangeErase pluArea{1024, 2047};
constexpr MLSRangeErase messageArea{128, 383};
constexpr MLSRangeErase extTextArea{816, 1012};

// Erases are matched only by both ends exactly, so a range that merely overlaps an area empties
// nothing.
bool sameRange(const MLSRangeErase& aOne, const MLSRangeErase& aOther)
{
    return aOne.first == aOther.first && aOne.last == aOther.last;
}

// The chunk number of a font's first 256 bytes, by command; -1 for no font command.
int firstFontChunk(int aCommand)
{
    // takeCommand sends every command it does not know here, so the -1 for any other command makes
    // takeFontChunk refuse it.
    switch (aCommand) {
    case 0x03: return 256;
    case 0x04: return 272;
    case 0x05: return 960;
    case 0x06:
    case 0x95:
    case 0x97:
    case 0x98:
    case 0x99:
    case 0x9A:
        return 0;
    default:
        return -1;
    }
}

// The command and parameter of chunk aChunk of the bitmap of label type aType.
int labelChunkCommand(int aType)
{
    return aType <= lastSmallLabelType ? cmdSmallLabelChunk : cmdLargeLabelChunk;
}

int labelChunkParameter(int aType, int aChunk)
{
    // For example, small label type 3, chunk 2 gives (3 + 2) * 96 + 2 = 482. Large label type 8,
    // chunk 2 gives (8 - 6) + 2 * 256 = 514. Small types step the parameter by type; large types
    // step it by chunk.
    return aType <= lastSmallLabelType ? (aType + 2) * smallLabelChunkStep + aChunk : (aType - 6) + aChunk * largeLabelChunkStep;
}

int littleEndian16(const QByteArray& aBytes, int aOffset)
{
    // Low byte first: bytes 0x34 0x12 give 0x1234. It reads the two bytes at aOffset and aOffset +
    // 1.
    return quint8(aBytes.at(aOffset)) | quint8(aBytes.at(aOffset + 1)) << 8;
}

QString joined(const QStringList& aProblems)
{
    return aProblems.join(QStringLiteral("; "));
}

} // namespace

QString MLSScaleMemory::take(const MLSFrameRecord& aFrame, MFrameKind aKind, bool aSessionOpen, QString& aSummary)
{
    QString violation;
    switch (aKind) {
    case MFrameKind::SessionStart:
        startSession();
        break;
    case MFrameKind::SessionEnd:
        // A session end with nothing to end is taken without a check. When the check finds
        // something unfinished, startSession is not called, so the progress stays as it was.
        if (aSessionOpen) {
            violation = unfinishedInSession();
            if (violation.isEmpty())
                startSession();
        }
        break;
    case MFrameKind::Command:
        violation = takeCommand(aFrame, aSummary);
        break;
    default:
        break;
    }
    // Only a frame taken without a violation becomes the last taken, so resending a refused frame
    // is checked again and not dropped as a retry. Session frames also replace it, so a command
    // repeated after a session start is taken anew.
    if (violation.isEmpty())
        mLastTaken = aFrame.raw;
    else
        violation = commandLabel(aFrame.command, aFrame.parameter) + QStringLiteral(": ") + violation;
    return violation;
}

void MLSScaleMemory::clear()
{
    *this = MLSScaleMemory();
}

QMap<int, MLSPluRecord> MLSScaleMemory::plus() const
{
    // The join is done on a copy each time, so mPlus keeps the records as decoded, and extended
    // blocks that arrive later are still picked up on the next read.
    QMap<int, MLSPluRecord> plus = mPlus;
    for (MLSPluRecord& plu : plus)
        joinLongName(plu, mExtBlocks);
    return plus;
}

QMap<int, MLSMessageRecord> MLSScaleMemory::messages() const
{
    QMap<int, MLSMessageRecord> messages = mMessages;
    for (MLSMessageRecord& message : messages)
        joinLongMessage(message, mExtBlocks);
    return messages;
}

QString MLSScaleMemory::takeCommand(const MLSFrameRecord& aFrame, QString& aSummary)
{
    const int command = aFrame.command;
    // The message-area erase goes six times on purpose, and a key sent again is pressed again.
    if (aFrame.raw == mLastTaken && command != cmdMessageAreaErase && command != cmdRemoteKey) {
        // A dropped repeat changes nothing in the tables or the progress and reports no violation.
        aSummary = commandName(command, aFrame.parameter) + QStringLiteral(", the same frame again, taken once");
        return QString();
    }
    switch (command) {
    case cmdShortPlus:
    case cmdLongPlus:
        return takePluRecords(aFrame, aSummary);
    case cmdExtText:
        // A block sent again under the same parameter replaces the earlier one. Nothing here ties
        // it to a PLU or message; the join happens on read and at session end.
        mExtBlocks.insert(aFrame.parameter, aFrame.payload);
        aSummary = QStringLiteral("extended-text block %1, acknowledged").arg(aFrame.parameter);
        return QString();
    case cmdOldMessage:
        return takeOldMessage(aFrame, aSummary);
    case cmdNewMessage:
        return takeNewMessageChunk(aFrame, aSummary);
    case cmdSmallLabelHeader:
    case cmdLargeLabelHeader:
        return takeLabelHeader(aFrame, aSummary);
    case cmdSmallLabelChunk:
    case cmdLargeLabelChunk:
        return takeLabelChunk(aFrame, aSummary);
    case cmdSession:
        return takeRangeErase(aFrame, aSummary);
    case cmdMessageAreaErase:
        // Its payload is whatever the buffer held before: the driver does not clear it.
        if (aFrame.parameter != 0)
            return QStringLiteral("parameter %1 where 0").arg(aFrame.parameter);
        // Each erase is counted rather than applied; the tables are emptied only by the range
        // erase.
        ++mMessageAreaErases;
        aSummary = QStringLiteral("message-area erase %1, acknowledged").arg(mMessageAreaErases);
        return QString();
    case cmdRemoteKey:
        return takeRemoteKey(aFrame, aSummary);
    case cmdFirmware:
        return takeFirmware(aFrame, aSummary);
    default:
        return takeFontChunk(aFrame, aSummary);
    }
}

QString MLSScaleMemory::takePluRecords(const MLSFrameRecord& aFrame, QString& aSummary)
{
    const bool longRecords = aFrame.command == cmdLongPlus;
    // Short-record frames carry a running frame counter that starts at 0 each session, while
    // long-record frames always carry 0.
    QStringList problems;
    if (longRecords && aFrame.parameter != 0)
        problems.append(QStringLiteral("parameter %1 where 0").arg(aFrame.parameter));
    else if (!longRecords && aFrame.parameter != mNextPluFrame)
        problems.append(QStringLiteral("frame counter %1 where %2").arg(aFrame.parameter).arg(mNextPluFrame));

    const int size = longRecords ? longRecordSize : shortRecordSize;
    bool slotEmpty = false;
    QStringList numbers;
    // The payload is cut into slots of the record size. mid clips the last slot, so a payload that
    // is not a whole multiple ends in a shorter record that is still decoded.
    for (int slot = 0; slot * size < aFrame.payload.size(); ++slot) {
        const QByteArray record = aFrame.payload.mid(slot * size, size);
        // An all-zero slot counts as empty and is skipped. Any record after one is flagged but
        // still stored.
        if (record.count('\0') == record.size()) {
            slotEmpty = true;
            continue;
        }
        if (slotEmpty)
            problems.append(QStringLiteral("record %1 after an empty one").arg(slot));
        const MLSPluRecord plu = decodePluRecord(record);
        if (!plu.violation.isEmpty())
            problems.append(QStringLiteral("record %1 (PLU %2): %3").arg(slot).arg(plu.number).arg(plu.violation));
        // A record is stored even when its decoder reports a violation, and a later record with
        // the same number replaces the earlier one.
        mPlus.insert(plu.number, plu);
        // Long-name PLUs are remembered once each, so that the session end can check that their
        // extended text arrived.
        if (plu.longName && !mSessionLongNames.contains(plu.number))
            mSessionLongNames.append(plu.number);
        numbers.append(QString::number(plu.number));
    }
    if (numbers.isEmpty())
        problems.append(QStringLiteral("no record"));
    // The counter advances only on a frame with no problems, so the driver's next frame must
    // repeat the same counter value.
    if (problems.isEmpty() && !longRecords)
        ++mNextPluFrame;
    aSummary = QStringLiteral("PLU records (%1 bytes): %2, acknowledged").arg(size).arg(numbers.join(QStringLiteral(", ")));
    return joined(problems);
}

QString MLSScaleMemory::takeOldMessage(const MLSFrameRecord& aFrame, QString& aSummary)
{
    const MLSMessageRecord message = decodeOldMessage(aFrame.parameter, aFrame.payload);
    mMessages.insert(message.number, message);
    const bool longForm = message.form == MLSMessageRecord::OldLong;
    // Only the long form refers to an extended block, so only it is listed for the session-end
    // check.
    if (longForm && !mSessionLongMessages.contains(message.number))
        mSessionLongMessages.append(message.number);
    aSummary = QStringLiteral("message %1 (old structure, %2), acknowledged")
                   .arg(message.number)
                   .arg(longForm ? QStringLiteral("extended block %1").arg(message.extBlock) : QStringLiteral("short form"));
    return message.violation.isEmpty() ? QString() : QStringLiteral("message %1: %2").arg(message.number).arg(message.violation);
}

QString MLSScaleMemory::takeNewMessageChunk(const MLSFrameRecord& aFrame, QString& aSummary)
{
    const int number = aFrame.parameter & newMessageNumberMask;
    const int chunk = aFrame.parameter >> newMessageNumberBits;
    aSummary = QStringLiteral("message %1 (new structure), chunk %2, acknowledged").arg(number).arg(chunk);
    // Chunk 0 always starts a message, even if another is unfinished. The abandoned one is
    // reported, but the new one is still taken.
    if (chunk == 0) {
        const QString unfinished = mNewMessageNumber < 0 ? QString()
                                                          : QStringLiteral("message %1 came with %2 of its %3 chunks only")
                                                                .arg(mNewMessageNumber)
                                                                .arg(mNextNewMessageChunk)
                                                                .arg(newMessageChunks);
        mNewMessageNumber = number;
        mNextNewMessageChunk = 1;
        mNewMessageData = aFrame.payload;
        return unfinished;
    }
    // A chunk out of order or from another message is refused, and the progress is left untouched
    // so the right chunk can still follow.
    if (number != mNewMessageNumber || chunk != mNextNewMessageChunk)
        return QStringLiteral("chunk %1 of message %2 where %3")
            .arg(chunk)
            .arg(number)
            .arg(mNewMessageNumber < 0 ? QStringLiteral("chunk 0 of a message")
                                       : QStringLiteral("chunk %1 of message %2").arg(mNextNewMessageChunk).arg(mNewMessageNumber));
    mNewMessageData += aFrame.payload;
    // The chunk counter is incremented before the comparison. The message is decoded and stored
    // only when the last chunk brings it to newMessageChunks.
    if (++mNextNewMessageChunk < newMessageChunks)
        return QString();
    const MLSMessageRecord message = decodeNewMessage(number, mNewMessageData);
    mMessages.insert(number, message);
    // Setting the number back to -1 tells unfinishedInSession and the next chunk 0 that no message
    // is pending.
    mNewMessageNumber = -1;
    mNewMessageData.clear();
    return message.violation.isEmpty() ? QString() : QStringLiteral("message %1: %2").arg(number).arg(message.violation);
}

QString MLSScaleMemory::takeLabelHeader(const MLSFrameRecord& aFrame, QString& aSummary)
{
    // A header replaces any stored label of that type and restarts its bitmap chunks at 0. Later
    // chunks go to this label type.
    const MLSLabelRecord label = decodeLabelHeader(aFrame.command, aFrame.parameter, aFrame.payload);
    mLabels.insert(label.type, label);
    mLabelType = label.type;
    mNextLabelChunk = 0;
    aSummary = QStringLiteral("label %1 header, %2 by %3 dots, acknowledged").arg(label.type).arg(label.widthDots).arg(label.heightDots);
    return label.violation.isEmpty() ? QString() : QStringLiteral("label %1 header: %2").arg(label.type).arg(label.violation);
}

QString MLSScaleMemory::takeLabelChunk(const MLSFrameRecord& aFrame, QString& aSummary)
{
    if (mLabelType < 0)
        return QStringLiteral("label chunk without a label header in the session");
    const int command = labelChunkCommand(mLabelType);
    // The only chunk accepted is the one whose command and parameter the label type and next chunk
    // number give. For example, after a header for type 3, only command 0x00 with parameter 480 is
    // accepted first.
    const int parameter = labelChunkParameter(mLabelType, mNextLabelChunk);
    if (aFrame.command != command || aFrame.parameter != parameter)
        return QStringLiteral("label chunk where %1 (label %2, chunk %3)").arg(commandLabel(command, parameter)).arg(mLabelType).arg(mNextLabelChunk);
    // The header inserted this entry, so operator[] finds it and does not create it.
    MLSLabelRecord& label = mLabels[mLabelType];
    label.bitmap += aFrame.payload;
    // chunks holds the number of chunks taken, so the summary shows the index of this one as
    // chunks - 1.
    label.chunks = ++mNextLabelChunk;
    aSummary = QStringLiteral("label %1 bitmap chunk %2, acknowledged").arg(mLabelType).arg(label.chunks - 1);
    return QString();
}

QString MLSScaleMemory::takeRangeErase(const MLSFrameRecord& aFrame, QString& aSummary)
{
    QString violation;
    const MLSRangeErase erase = decodeRangeErase(aFrame.payload, violation);
    // A range that does not decode is neither recorded nor applied.
    if (!violation.isEmpty())
        return violation;
    // Every decoded erase is recorded, including one that matches no area and empties nothing.
    mRangeErases.append(erase);
    QString emptied = QStringLiteral("nothing kept");
    if (sameRange(erase, pluArea)) {
        mPlus.clear();
        emptied = QStringLiteral("PLUs");
    } else if (sameRange(erase, messageArea)) {
        mMessages.clear();
        emptied = QStringLiteral("messages");
    } else if (sameRange(erase, extTextArea)) {
        mExtBlocks.clear();
        emptied = QStringLiteral("extended text");
    }
    aSummary = QStringLiteral("range erase %1 to %2 (%3), acknowledged").arg(erase.first).arg(erase.last).arg(emptied);
    return QString();
}

QString MLSScaleMemory::takeRemoteKey(const MLSFrameRecord& aFrame, QString& aSummary)
{
    if (aFrame.parameter != 0)
        return QStringLiteral("parameter %1 where 0").arg(aFrame.parameter);
    QString violation;
    const MLSRemoteKey key = decodeRemoteKey(aFrame.payload, violation);
    if (!violation.isEmpty())
        return violation;
    mRemoteKeys.append(key);
    aSummary = key.modeSwitch ? QStringLiteral("remote mode %1, acknowledged").arg(key.remoteOn ? QStringLiteral("on") : QStringLiteral("off"))
                              : QStringLiteral("remote key %1 value %2, acknowledged").arg(key.key).arg(key.value);
    return QString();
}

QString MLSScaleMemory::takeFontChunk(const MLSFrameRecord& aFrame, QString& aSummary)
{
    const int command = aFrame.command;
    const int first = firstFontChunk(command);
    // For example, command 0x04 with parameter 274 is chunk 2 of that font, since its first chunk
    // is 272.
    const int chunk = aFrame.parameter - first;
    if (first < 0 || chunk < 0)
        return QStringLiteral("font chunk %1 below the font's first, %2").arg(aFrame.parameter).arg(first);
    // Chunk 0 starts the font afresh, replacing any earlier font under the same command, even one
    // left unfinished.
    if (chunk == 0) {
        MLSFontRecord font;
        font.command = command;
        font.firstChunk = first;
        mFonts.insert(command, font);
    } else if (mNextFontChunk.value(command, -1) != chunk) {
        // The expected chunk shown falls back to the font's first when none has been taken,
        // because qMax turns the -1 default into 0.
        return QStringLiteral("font chunk %1 where %2").arg(aFrame.parameter).arg(first + qMax(mNextFontChunk.value(command, 0), 0));
    }
    MLSFontRecord& font = mFonts[command];
    font.data += aFrame.payload;
    font.chunks = chunk + 1;
    mNextFontChunk.insert(command, chunk + 1);
    aSummary = QStringLiteral("font chunk %1 (%2 of the font), acknowledged").arg(aFrame.parameter).arg(chunk);
    return QString();
}

QString MLSScaleMemory::takeFirmware(const MLSFrameRecord& aFrame, QString& aSummary)
{
    const QByteArray& payload = aFrame.payload;
    // Returns the index of the first non-zero byte at or after aFrom, or -1 if all are zero.
    const auto nonZeroFrom = [&payload](int aFrom) {
        for (int i = aFrom; i < payload.size(); ++i) {
            if (payload.at(i) != '\0')
                return i;
        }
        return -1;
    };

    if (aFrame.parameter == parFirmwareStart) {
        // A start frame always resets the whole firmware record and the expected block, even in
        // the middle of an upload.
        mFirmware = MLSFirmwareRecord();
        mFirmware.started = true;
        mFirmware.versionLow = quint8(payload.at(0));
        mFirmware.versionHigh = quint8(payload.at(1));
        mNextFirmwareBlock = firstFirmwareBlock;
        aSummary = QStringLiteral("firmware upload start, version bytes %1 %2, acknowledged").arg(mFirmware.versionLow).arg(mFirmware.versionHigh);
        if (payload.at(2) != firmwareStartMark)
            mFirmware.violation = QStringLiteral("start: byte 5 is not 'W'");
        else if (nonZeroFrom(3) >= 0)
            mFirmware.violation = QStringLiteral("start: byte %1 is not 0x00").arg(headerSize + nonZeroFrom(3));
        return mFirmware.violation;
    }

    // -1 means no upload is running. An end or block frame then changes nothing.
    if (mNextFirmwareBlock < 0)
        return aFrame.parameter == parFirmwareEnd ? QStringLiteral("firmware end without an upload started")
                                                  : QStringLiteral("firmware block without an upload started");

    if (aFrame.parameter == parFirmwareEnd) {
        // The end closes the upload whatever problems it has, so a later block needs a new start.
        mNextFirmwareBlock = -1;
        mFirmware.ended = true;
        // The sum the driver sends is read from the first two payload bytes, low byte first, and
        // checked against the blocks only when at least two came.
        mFirmware.endSum = littleEndian16(payload, 0);
        QStringList problems;
        if (nonZeroFrom(2) >= 0)
            problems.append(QStringLiteral("end: byte %1 is not 0x00").arg(headerSize + nonZeroFrom(2)));
        // The smallest file the driver sends, 8449 bytes, makes blocks 32 and 33.
        if (mFirmware.blocks.size() < 2)
            problems.append(QStringLiteral("end after %1 blocks, where a firmware file makes 2 at least").arg(mFirmware.blocks.size()));
        else {
            const QString sum = checkFirmwareSum(mFirmware);
            if (!sum.isEmpty())
                problems.append(sum);
        }
        mFirmware.violation = joined(problems);
        aSummary = QStringLiteral("firmware upload end, %1 blocks, sum 0x%2, acknowledged")
                       .arg(mFirmware.blocks.size())
                       .arg(mFirmware.endSum, 4, 16, QLatin1Char('0'));
        return mFirmware.violation;
    }

    // After block 247 a file with the trailer mark goes on with 298 for block 248.
    const int next = mNextFirmwareBlock;
    // From blockRenumberedFrom on, a frame may carry next + blockRenumbering instead of next. At
    // exactly that block, either form is accepted. Once the renumbered form has been used, only it
    // is accepted, and before that block only the plain number is.
    const bool renumbered = next >= blockRenumberedFrom && aFrame.parameter == next + blockRenumbering
                            && (next == blockRenumberedFrom || mFirmware.trailerMark);
    const bool plain = aFrame.parameter == next && !mFirmware.trailerMark;
    if (!renumbered && !plain)
        return QStringLiteral("firmware block %1 where %2").arg(aFrame.parameter).arg(mFirmware.trailerMark ? next + blockRenumbering : next);
    // The trailer mark sticks once set, and blocks are stored under their expected number, not the
    // parameter the frame carried.
    mFirmware.trailerMark = mFirmware.trailerMark || renumbered;
    mFirmware.blocks.append(next);
    mFirmware.data += payload;
    ++mNextFirmwareBlock;
    aSummary = QStringLiteral("firmware block %1, acknowledged").arg(next);
    return QString();
}

void MLSScaleMemory::startSession()
{
    // Only the progress is reset. The tables, the firmware record, the erase and key lists, and
    // the last frame taken all survive a new session.
    mNextPluFrame = 0;
    mSessionLongNames.clear();
    mSessionLongMessages.clear();
    mNewMessageNumber = -1;
    mNextNewMessageChunk = 0;
    mNewMessageData.clear();
    mLabelType = -1;
    mNextLabelChunk = 0;
    mNextFontChunk.clear();
    // This abandons any firmware upload left running, but keeps its record as it stood.
    mNextFirmwareBlock = -1;
}

QString MLSScaleMemory::unfinishedInSession() const
{
    QStringList problems;
    // A new-structure message still waiting for chunks is reported with how many it got.
    if (mNewMessageNumber >= 0)
        problems.append(QStringLiteral("message %1 came with %2 of its %3 chunks only").arg(mNewMessageNumber).arg(mNextNewMessageChunk).arg(newMessageChunks));
    for (const int number : mSessionLongNames) {
        MLSPluRecord plu = mPlus.value(number);
        // The join is done on a copy, only to learn whether the extended text has arrived; the
        // stored record stays unjoined.
        joinLongName(plu, mExtBlocks);
        if (plu.longName && !plu.extNameJoined)
            problems.append(QStringLiteral("PLU %1: %2").arg(number).arg(plu.extProblem));
    }
    for (const int number : mSessionLongMessages) {
        MLSMessageRecord message = mMessages.value(number);
        joinLongMessage(message, mExtBlocks);
        if (message.form == MLSMessageRecord::OldLong && !message.extJoined)
            problems.append(QStringLiteral("message %1: %2").arg(number).arg(message.extProblem));
    }
    return joined(problems);
}
