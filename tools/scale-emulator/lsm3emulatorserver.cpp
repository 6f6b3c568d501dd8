/*
 * Receives each datagram of the emulated LS215 M3 on the emulator's thread, checks it, records it
 * in the state shared with MLSM3ScaleEmulator and answers it. handle drives the path:
 * decodeRequest, fault choice through takeFault or the network schedule, the base class's helpers
 * for lost and late requests, and checkChunkOrder for file chunks. It then calls apply for what
 * the scale keeps and rightAnswer for the reply, spoilt when a fault says so. Each helper takes
 * the shared mutex itself around any shared-state access. A request with a violation is stored and
 * refused with error 99 but never applied.
 */
#include "lsm3emulatorserver.h"

#include "lsm3emulatorpacket.h"
#include "lsm3packets.h"
#include "lsm3recorddecode.h"

#include <QMutexLocker>

namespace {

using namespace MLSM3Packets;

// The scale's error number in the refusal of a datagram that fails a check.
constexpr int refusedForViolation = 99;
// The information answer's data: the request's data and a zero byte come before the fields
// the driver reads, which therefore sit at answer offsets 20 (serial), 36 (version), 38, 39
// (address) and 47.
constexpr int infoSerialOffset = 7;
// The serial field at data offset 7; rightAnswer pads a shorter serial with zero bytes and cuts a
// longer one.
constexpr int infoSerialSize = 16;
// 38 data bytes, the last four starting at data offset 34.
constexpr int infoDataSize = 38;
constexpr char infoByte38 = 'M';

// A negative value shows as "--", others as two upper-case hex digits, 7 giving "07".
QString hex2(int aValue)
{
    return aValue < 0 ? QStringLiteral("--") : QString::number(aValue, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

// One key per file: command 1, sub-command 2 and extra 3 give 0x010203, so each font type and
// label number is joined on its own.
int fileKey(int aCommand, int aSubCommand, int aExtra)
{
    return aCommand << 16 | aSubCommand << 8 | aExtra;
}

// Only these requests count chunks in their index; they go through checkChunkOrder and are joined
// in apply.
bool isFileChunk(const MLSM3RequestRecord& aRequest)
{
    return aRequest.command == cmdFont
           || (aRequest.command == cmdWrite && (aRequest.subCommand == subLabelFormat || aRequest.subCommand == subLabelMap));
}

// Label number from the extra byte: label 0 travels as 0xFF.
int labelNumber(int aExtra)
{
    // Extra 0 gives label 1, 29 gives 30, and 0xFF wraps to 0.
    return (aExtra + 1) & 0xFF;
}

QString fileName(const MLSM3RequestRecord& aRequest)
{
    if (aRequest.command == cmdFont)
        return QStringLiteral("font %1").arg(aRequest.subCommand);
    return QStringLiteral("label %1 %2").arg(labelNumber(aRequest.extra))
        .arg(aRequest.subCommand == subLabelFormat ? QStringLiteral("format") : QStringLiteral("map"));
}

// The write and the erase sub-command of a note both give its number 1 to 4; any other sub-command
// gives 0.
int noteNumber(int aSubCommand)
{
    switch (aSubCommand) {
    case subWriteNote1: case subEraseNote1: return 1;
    case subWriteNote2: case subEraseNote2: return 2;
    case subWriteNote3: case subEraseNote3: return 3;
    case subWriteNote4: case subEraseNote4: return 4;
    default: return 0;
    }
}

// Names the fault kind for the echo; "?" for a value outside the enum.
const char* faultName(MLSM3Fault::Kind aKind)
{
    switch (aKind) {
    case MLSM3Fault::Silence: return "Silence";
    case MLSM3Fault::Refuse: return "Refuse";
    case MLSM3Fault::TooShort: return "TooShort";
    case MLSM3Fault::BadStartByte: return "BadStartByte";
    case MLSM3Fault::BadHeaderSum: return "BadHeaderSum";
    case MLSM3Fault::BadCrc: return "BadCrc";
    case MLSM3Fault::LongerThanHeader: return "LongerThanHeader";
    case MLSM3Fault::ShorterThanHeader: return "ShorterThanHeader";
    case MLSM3Fault::PlainAcknowledge: return "PlainAcknowledge";
    case MLSM3Fault::Late: return "Late";
    case MLSM3Fault::Duplicate: return "Duplicate";
    case MLSM3Fault::LateCopy: return "LateCopy";
    case MLSM3Fault::Drop: return "Drop";
    case MLSM3Fault::AnswerLost: return "AnswerLost";
    case MLSM3Fault::HeardLate: return "HeardLate";
    case MLSM3Fault::LateRefusal: return "LateRefusal";
    case MLSM3Fault::Unreachable: return "Unreachable";
    }
    return "?";
}

// A reply without data, so its CRC is 00 00.
QByteArray acknowledgement()
{
    return MLSM3EmulatorPacket::build(cmdReply, subAcknowledge, 0, 0);
}

// Data 00 'E' 00 and the error number's low byte, so 99 travels as 0x63.
QByteArray refusal(int aNumber)
{
    return MLSM3EmulatorPacket::build(cmdReply, subRefuse, 0, 0, QByteArray("\x00" "E" "\x00", 3) + char(aNumber & 0xFF));
}

// Recomputes byte 12 after header bytes changed, so only the intended field is wrong.
void setHeaderSum(QByteArray& aPacket)
{
    aPacket[12] = char(MLSM3EmulatorPacket::headerSum(aPacket));
}

// The right answer spoilt as the fault says; the kinds that only lose, delay or double it
// leave it whole.
QByteArray spoilt(QByteArray aAnswer, const MLSM3Fault& aFault)
{
    // Where the answer's last two bytes, its CRC, begin.
    const int crcOffset = aAnswer.size() - crcSize;
    switch (aFault.kind) {
    case MLSM3Fault::Refuse:
    case MLSM3Fault::LateRefusal:
        return refusal(aFault.refusalNumber);
    case MLSM3Fault::TooShort:
        // One byte short of the header, too short to be read as a packet at all.
        return aAnswer.left(headerSize - 1);
    case MLSM3Fault::BadStartByte:
        // Flips the lowest bit: 0xAA becomes 0xAB.
        aAnswer[0] = char(startByte ^ 0x01);
        return aAnswer;
    case MLSM3Fault::BadHeaderSum:
        aAnswer[12] = char(quint8(aAnswer.at(12)) + 1);
        return aAnswer;
    case MLSM3Fault::BadCrc:
        // Raises the low CRC byte by one, 0xFF wrapping to 0x00, with header and data untouched.
        aAnswer[crcOffset + 1] = char(quint8(aAnswer.at(crcOffset + 1)) + 1);
        return aAnswer;
    case MLSM3Fault::LongerThanHeader:
        // Three bytes after the CRC that the length field does not count.
        return aAnswer + QByteArray(3, '\0');
    case MLSM3Fault::ShorterThanHeader: {
        // The length field claims one data byte more than the packet holds; the sum is redone so
        // only length and size disagree.
        const int length = aAnswer.size() - envelopeSize + 1;
        aAnswer[10] = char((length >> 8) & 0xFF);
        aAnswer[11] = char(length & 0xFF);
        setHeaderSum(aAnswer);
        return aAnswer;
    }
    // Replaces a data-carrying answer, such as the information or status answer, with a bare
    // acknowledgement.
    case MLSM3Fault::PlainAcknowledge:
        return acknowledgement();
    case MLSM3Fault::Silence:
    case MLSM3Fault::Late:
    case MLSM3Fault::Duplicate:
    case MLSM3Fault::LateCopy:
    case MLSM3Fault::Drop:
    case MLSM3Fault::AnswerLost:
    case MLSM3Fault::HeardLate:
    case MLSM3Fault::Unreachable:
        // These kinds change when or whether the answer arrives, not its bytes.
        break;
    }
    return aAnswer;
}

QString pluSummary(const MLSM3PluRecord& aPlu)
{
    // The name is joined, not substituted: a "%1" in it must stay as it is.
    return QStringLiteral("PLU %1 \"").arg(aPlu.number) + aPlu.name
           + QStringLiteral("\" price %1.%2 label %3")
                 .arg(aPlu.priceHundredths / 100)
                 .arg(aPlu.priceHundredths % 100, 2, 10, QLatin1Char('0'))
                 .arg(aPlu.labelNumber);
}

} // namespace

// The base class shares the emulator's mutex, echo and network schedule; mShared is a reference,
// so the emulator's shared state must outlive the server.
MLSM3EmulatorServer::MLSM3EmulatorServer(MLSM3ScaleEmulator* aEmulator)
    : MUdpEmulatorServer(aEmulator->mShared->mutex, aEmulator->mShared->echo, aEmulator->mShared->network)
    , mShared(*aEmulator->mShared)
{
}

void MLSM3EmulatorServer::handle(const QByteArray& aDatagram, const QHostAddress& aSender, quint16 aSenderPort,
                                 bool aCountFaults)
{
    // Decoding comes first so the echo line can name command, sub-command and index even for a
    // broken datagram.
    MLSM3RequestRecord request = MLSM3RecordDecode::decodeRequest(aDatagram);
    const QString line = QStringLiteral("%1/%2 #%3 ")
                             .arg(hex2(request.command), hex2(request.subCommand))
                             .arg(request.index < 0 ? QStringLiteral("-") : QString::number(request.index));
    // Faults count the well-formed requests that come, so that a test can name the n-th try;
    // a request the network drops must then never reach the scale.
    MLSM3Fault fault;
    // Faults are chosen only when counting is on and the request decoded without violation; the
    // refusal schedule is asked only when takeFault found no fault.
    const bool faulty =
        aCountFaults && request.violation.isEmpty() && (takeFault(request, fault) || refusedOnSchedule(fault));
    // The three early returns pass the datagram to the base class's loss, delay and closed-port
    // handling without recording or applying it.
    if (dropped(faulty, fault)) {
        echo(line + QStringLiteral("lost on its way") + faultMark(faulty, faultName(fault.kind)));
        return;
    }
    if (heardLate(faulty, fault)) {
        echo(line + QStringLiteral("held back %1 ms").arg(fault.pauseMs) + faultMark(faulty, faultName(fault.kind)));
        hearLate(aDatagram, aSender, aSenderPort, fault.pauseMs);
        return;
    }
    if (unreachable(faulty, fault)) {
        echo(line + QStringLiteral("held back %1 ms, then meets the port closed").arg(fault.pauseMs)
             + faultMark(faulty, faultName(fault.kind)));
        meetClosedPort(aSender, aSenderPort, fault.pauseMs);
        return;
    }
    // Everything from here runs only for a datagram that reached the scale.
    heard(aDatagram);
    // Chunk order is judged only for chunks that passed decoding, against the chunks kept so far.
    if (request.violation.isEmpty() && isFileChunk(request))
        request.violation = checkChunkOrder(request);
    {
        // Every request, sound or not, joins the shared log, and its violation the violation list,
        // under one lock.
        QMutexLocker lock(&mShared.mutex);
        mShared.requests.append(request);
        if (!request.violation.isEmpty())
            mShared.violations.append(request.violation);
    }
    if (!request.violation.isEmpty()) {
        echo(line + QStringLiteral("violation: ") + request.violation);
        // A broken request changes nothing and gets refusal 99, even when a fault was chosen
        // before its chunk order failed.
        send(refusal(refusedForViolation), aSender, aSenderPort);
        return;
    }

    // When taken says no, the request is echoed as not kept and the scale is left as it was.
    const QString summary = taken(faulty, fault) ? apply(request) : QStringLiteral("not kept");
    echo(line + summary + faultMark(faulty, faultName(fault.kind)));

    // Spoiling starts from the right answer, so faults other than refusal and plain
    // acknowledgement alter only the bytes they name.
    if (faulty)
        sendAsFaultSays(spoilt(rightAnswer(request), fault), fault, aSender, aSenderPort);
    else
        send(rightAnswer(request), aSender, aSenderPort);
}

QString MLSM3EmulatorServer::checkChunkOrder(const MLSM3RequestRecord& aRequest) const
{
    // value() yields an empty list for a file never started.
    QMutexLocker lock(&mShared.mutex);
    const MLSM3ScaleEmulator::MShared::MChunks chunks =
        mShared.files.value(fileKey(aRequest.command, aRequest.subCommand, aRequest.extra));
    const int index = aRequest.index;
    // Index 0 is always accepted because it starts the file over; apply clears the kept chunks on
    // it.
    if (index == 0)
        return QString();
    const QString name = fileName(aRequest);
    // The driver sends a chunk again when its answer got lost: the same bytes under the
    // same index replace the copy kept.
    if (index == chunks.size() - 1) {
        if (chunks.last() == aRequest.data)
            return QString();
        return QStringLiteral("%1: chunk %2 again with other bytes").arg(name).arg(index);
    }
    // Any other index must be exactly the next: with three chunks kept only index 3 passes.
    if (index != chunks.size())
        return QStringLiteral("%1: chunk %2 where chunk %3 is due").arg(name).arg(index).arg(chunks.size());
    // Only a full chunk of fileChunkSize bytes may be followed; a shorter one ended the file.
    if (chunks.last().size() != MLSM3RecordDecode::fileChunkSize)
        return QStringLiteral("%1: chunk %2 after a short chunk of %3 bytes").arg(name).arg(index).arg(chunks.last().size());
    return QString();
}

bool MLSM3EmulatorServer::takeFault(const MLSM3RequestRecord& aRequest, MLSM3Fault& aFault)
{
    QMutexLocker lock(&mShared.mutex);
    // A candidate whose command or sub-command is below zero matches every value of that field.
    return mShared.faults.take(
        [&aRequest](const MLSM3Fault& aCandidate) {
            return (aCandidate.command < 0 || aCandidate.command == aRequest.command)
                   && (aCandidate.subCommand < 0 || aCandidate.subCommand == aRequest.subCommand);
        },
        aFault);
}

QString MLSM3EmulatorServer::apply(const MLSM3RequestRecord& aRequest)
{
    QMutexLocker lock(&mShared.mutex);
    const int command = aRequest.command;
    const int sub = aRequest.subCommand;
    // Information and status requests change nothing on the scale.
    if (command == cmdScaleInfo)
        return QStringLiteral("information");
    if (command == cmdStatus)
        return QStringLiteral("status");
    if (isFileChunk(aRequest)) {
        MLSM3ScaleEmulator::MShared::MChunks& chunks = mShared.files[fileKey(command, sub, aRequest.extra)];
        // Index 0 starts over, a resent last chunk replaces its copy, and the next index appends.
        if (aRequest.index == 0)
            chunks.clear();
        if (aRequest.index < chunks.size())
            chunks[aRequest.index] = aRequest.data;
        else
            chunks.append(aRequest.data);
        // The file is joined anew after every chunk, so the stored font or label always holds all
        // chunks so far; fonts are keyed by sub-command, labels by label number.
        QByteArray joined;
        for (const QByteArray& chunk : chunks)
            joined.append(chunk);
        if (command == cmdFont)
            mShared.fonts.insert(sub, joined);
        else if (sub == subLabelFormat)
            mShared.labelFormats.insert(labelNumber(aRequest.extra), joined);
        else
            mShared.labelMaps.insert(labelNumber(aRequest.extra), joined);
        return QStringLiteral("%1 chunk of %2 bytes, %3 in all").arg(fileName(aRequest)).arg(aRequest.data.size()).arg(joined.size());
    }
    switch (sub) {
    case subEraseAllPLU:
        // Clears only the current PLUs; pluWrites keeps every write.
        mShared.plus.clear();
        return QStringLiteral("erase all PLUs");
    case subEraseNote1:
    case subEraseNote2:
    case subEraseNote3:
    case subEraseNote4:
        mShared.notes[noteNumber(sub) - 1].clear();
        return QStringLiteral("erase note %1").arg(noteNumber(sub));
    // The PLU is stored under its number even when its record breaks rules, replacing any earlier
    // PLU of that number; the violation goes to the shared list and the echo.
    case subWritePLU: {
        const MLSM3PluRecord plu = MLSM3RecordDecode::decodePluRecord(aRequest.data);
        mShared.pluWrites.append(plu);
        mShared.plus.insert(plu.number, plu);
        QString summary = pluSummary(plu);
        if (!plu.violation.isEmpty()) {
            const QString violation = QStringLiteral("PLU record #%1: %2").arg(aRequest.index).arg(plu.violation);
            mShared.violations.append(violation);
            summary += QStringLiteral(" violation: ") + violation;
        }
        return summary;
    }
    default: {
        // Only note writes reach here, the last cmdWrite sub-commands checkCommand accepts; each
        // note number keeps its records by PLU number.
        const int noteNo = noteNumber(sub);
        const MLSM3NoteRecord note = MLSM3RecordDecode::decodeNoteRecord(aRequest.data);
        mShared.notes[noteNo - 1].insert(note.pluNumber, note);
        QString summary = QStringLiteral("note %1 for PLU %2, %3 lines").arg(noteNo).arg(note.pluNumber).arg(note.lines.size());
        if (!note.violation.isEmpty()) {
            const QString violation = QStringLiteral("note %1 record #%2: %3").arg(noteNo).arg(aRequest.index).arg(note.violation);
            mShared.violations.append(violation);
            summary += QStringLiteral(" violation: ") + violation;
        }
        return summary;
    }
    }
}

QByteArray MLSM3EmulatorServer::rightAnswer(const MLSM3RequestRecord& aRequest) const
{
    if (aRequest.command == cmdScaleInfo) {
        // Starts from 38 zero bytes with the request's six data bytes in front; byte 6 stays zero.
        QByteArray data(infoDataSize, '\0');
        data.replace(0, aRequest.data.size(), aRequest.data);
        QMutexLocker lock(&mShared.mutex);
        // Serial at data 7 to 22, version big-endian at 23 and 24, the fixed byte at 25.
        data.replace(infoSerialOffset, infoSerialSize, mShared.serialField.leftJustified(infoSerialSize, '\0', true));
        data[infoSerialOffset + 16] = char(mShared.versionBcd >> 8);
        data[infoSerialOffset + 17] = char(mShared.versionBcd & 0xFF);
        data[infoSerialOffset + 18] = infoByte38;
        // IPv4 address big-endian at data 26 to 29; an address that is not IPv4 converts to 0 and
        // gives four zero bytes.
        const quint32 address = mShared.ownAddress.toIPv4Address();
        for (int i = 0; i < 4; ++i)
            data[infoSerialOffset + 19 + i] = char((address >> (24 - 8 * i)) & 0xFF);
        // Data 34 to 37 hold 1, 2, 3 and 4.
        for (int i = 0; i < 4; ++i)
            data[infoDataSize - 4 + i] = char(i + 1);
        return MLSM3EmulatorPacket::build(cmdScaleInfo, subScaleInfo, 0, 0, data);
    }
    if (aRequest.command == cmdStatus)
        return MLSM3EmulatorPacket::build(cmdStatus, subStatus, 0, 0, QByteArray("\x00\x00\x01\x00", 4));
    // Every other sound request gets a plain acknowledgement.
    return acknowledgement();
}
