/*
 * Handles each datagram the emulated scale receives. It decodes and checks the frame, counts it
 * against the faults and the network schedule, and then either loses it, hands it on to be heard
 * later, lets it meet a closed port, or hears it. A heard frame is recorded in the shared state
 * under the mutex, with the session rules checked, and any violation is answered with one fixed
 * refusal. Otherwise the scale memory may take the frame, the session state follows it, and the
 * answer built from the scale state is sent whole or spoilt as the fault says.
 */
#include "lsemulatorserver.h"

#include "bcd.h"

#include <QMutexLocker>

namespace {

using namespace MLSFrameCheck;

// This byte is the whole answer to every frame that carries no data.
constexpr char acknowledgement = 0x02;
constexpr char refusalByte = 0x04;
// The refusal of a frame that breaks the rules: "common internal scale error".
const QByteArray violationRefusal = QByteArray::fromHex("040001");

constexpr char identityMarker = char(0xAA);
constexpr int statusTextSize = 32;

// Gives the name of the fault that appears in echo lines; a value outside the enum gives "?".
const char* faultName(MLSFault::Kind aKind)
{
    switch (aKind) {
    case MLSFault::Silence: return "Silence";
    case MLSFault::Refuse: return "Refuse";
    case MLSFault::ShortAnswer: return "ShortAnswer";
    case MLSFault::LongAnswer: return "LongAnswer";
    case MLSFault::TwoByteRefusal: return "TwoByteRefusal";
    case MLSFault::Late: return "Late";
    case MLSFault::Duplicate: return "Duplicate";
    case MLSFault::LateCopy: return "LateCopy";
    case MLSFault::Drop: return "Drop";
    case MLSFault::AnswerLost: return "AnswerLost";
    case MLSFault::HeardLate: return "HeardLate";
    case MLSFault::LateRefusal: return "LateRefusal";
    case MLSFault::Unreachable: return "Unreachable";
    }
    return "?";
}

void put(QByteArray& aFrame, int aOffset, const QByteArray& aBytes)
{
    aFrame.replace(aOffset, aBytes.size(), aBytes);
}

// Writes the low aSize bytes of aValue, most significant first. For example, 0x1234 with size 2
// gives 0x12 0x34.
void putBigEndian(QByteArray& aFrame, int aOffset, quint32 aValue, int aSize)
{
    for (int i = 0; i < aSize; ++i)
        aFrame[aOffset + i] = char((aValue >> (8 * (aSize - 1 - i))) & 0xFF);
}

// aBytes cut or filled up to aSize with aFill.
QByteArray fitted(const QByteArray& aBytes, int aSize, char aFill)
{
    // With truncation on, longer bytes are cut to aSize and shorter ones are padded with aFill.
    return aBytes.leftJustified(aSize, aFill, true);
}

QByteArray identityData(const MLSScaleState& aState, QByteArray aAnswer)
{
    // Offsets 3 and 10 carry the marker only when the state asks for identity markers; otherwise
    // they hold zero.
    const char marker = aState.identityMarkers ? identityMarker : '\0';
    aAnswer[3] = marker;
    put(aAnswer, 4, fitted(aState.modelChars, 6, '\0'));
    aAnswer[10] = marker;
    aAnswer[11] = char(aState.kindCode);
    putBigEndian(aAnswer, 13, quint32(aState.maxPLUCount), 2);
    putBigEndian(aAnswer, 15, quint32(aState.extTextBase), 2);
    put(aAnswer, 17, fitted(intToBcd(aState.firmwareNumber, 4), 4, '\0'));
    // The year is written as a BCD word, with a negative year written as 0. Month and day follow
    // as single BCD bytes.
    putBigEndian(aAnswer, 21, intToBcdWord(quint32(qMax(aState.firmwareDate.year(), 0))), 2);
    aAnswer[23] = char(intToBcdByte(quint8(aState.firmwareDate.month())));
    aAnswer[24] = char(intToBcdByte(quint8(aState.firmwareDate.day())));
    aAnswer[25] = char(aState.pluRecordIndicator);
    aAnswer[29] = char(aState.extNameLength);
    aAnswer[32] = char(aState.messageStructure);
    return aAnswer;
}

QByteArray addressData(const MLSScaleState& aState, QByteArray aAnswer)
{
    putBigEndian(aAnswer, 3, aState.ownAddress.toIPv4Address(), 4);
    put(aAnswer, 7, fitted(aState.serialBytes, 4, '\0'));
    return aAnswer;
}

QByteArray statusData(const MLSScaleState& aState, QByteArray aAnswer)
{
    put(aAnswer, 3, fitted(aState.statusBytes, statusTextSize, '\0'));
    const QByteArray texts[] = {aState.infoText1, aState.infoNumberText, aState.weightText, aState.infoText2, aState.infoText3};
    // The status bytes fill 3..34 zero-padded. The five texts follow space-padded at 35, 67, 99,
    // 131 and 163, ending at 195, where the weight begins.
    int offset = 35;
    for (const QByteArray& text : texts) {
        put(aAnswer, offset, fitted(text, statusTextSize, ' '));
        offset += statusTextSize;
    }
    putBigEndian(aAnswer, 195, quint32(aState.weightRaw), 4);
    aAnswer[199] = char(aState.stability);
    putBigEndian(aAnswer, 200, quint32(aState.tareGrams), 4);
    aAnswer[204] = char(aState.extFlag);
    return aAnswer;
}

// The right answer spoilt as the fault says; the kinds that only lose, delay or double it
// leave it whole.
QByteArray spoilt(const QByteArray& aRight, const MLSFault& aFault)
{
    // A full-size frame is a data answer; anything else is the one-byte acknowledgement.
    // ShortAnswer and LongAnswer need this to know what to cut or lengthen.
    const bool dataAnswer = aRight.size() == frameSize;
    switch (aFault.kind) {
    case MLSFault::Refuse:
    case MLSFault::LateRefusal: {
        QByteArray refusal(1, refusalByte);
        // The refusal code follows 0x04 as two bytes, big-endian, then one sub-code byte unless
        // the sub-code is -1. For example, code 0x0102 with sub-code -1 gives 04 01 02.
        refusal.append(char((aFault.refusalCode >> 8) & 0xFF));
        refusal.append(char(aFault.refusalCode & 0xFF));
        if (aFault.subCode != -1)
            refusal.append(char(aFault.subCode));
        return refusal;
    }
    case MLSFault::ShortAnswer:
        // A data answer loses its last byte, while an acknowledgement turns into nothing at all.
        // LongAnswer adds a zero byte to a data answer or doubles an acknowledgement.
        return dataAnswer ? aRight.left(frameSize - 1) : QByteArray();
    case MLSFault::LongAnswer:
        return dataAnswer ? aRight + '\0' : QByteArray(2, acknowledgement);
    case MLSFault::TwoByteRefusal:
        return QByteArray::fromHex("0400");
    case MLSFault::Silence:
    case MLSFault::Late:
    case MLSFault::Duplicate:
    case MLSFault::LateCopy:
    case MLSFault::Drop:
    case MLSFault::AnswerLost:
    case MLSFault::HeardLate:
    case MLSFault::Unreachable:
        break;
    }
    return aRight;
}

} // namespace

// The mutex, echo and network schedule are shared with the emulator. mShared is a reference into
// the emulator's shared state, which therefore has to outlive this server.
MLSEmulatorServer::MLSEmulatorServer(MLSScaleEmulator* aEmulator)
    : MUdpEmulatorServer(aEmulator->mShared->mutex, aEmulator->mShared->echo, aEmulator->mShared->network)
    , mShared(*aEmulator->mShared)
{
}

void MLSEmulatorServer::handle(const QByteArray& aDatagram, const QHostAddress& aSender, quint16 aSenderPort,
                               bool aCountFaults)
{
    MLSFrameRecord frame = decodeFrame(aDatagram);
    const MFrameCheck check = checkFrame(frame);
    frame.violation = check.violation;
    // Faults count the well-formed frames that come, so that a test can name the n-th try; a
    // frame the network drops must then never reach the scale.
    MLSFault fault;
    // Only well-formed frames count, and only when aCountFaults is set. Because of the
    // short-circuit, the scheduled refusal is drawn only when no fault fires, which keeps the
    // random sequence independent of frames that already matched a fault.
    const bool faulty =
        aCountFaults && frame.violation.isEmpty() && (takeFault(frame, fault) || refusedOnSchedule(fault));
    // A lost frame returns before heard and before the record, so the scale keeps no trace of it.
    if (dropped(faulty, fault)) {
        echo(commandLabel(frame.command, frame.parameter) + QStringLiteral(" lost on its way")
             + faultMark(faulty, faultName(fault.kind)));
        return;
    }
    if (heardLate(faulty, fault)) {
        echo(commandLabel(frame.command, frame.parameter) + QStringLiteral(" held back %1 ms").arg(fault.pauseMs)
             + faultMark(faulty, faultName(fault.kind)));
        // The raw datagram and the pause are handed on, and this call ends without recording
        // anything.
        hearLate(aDatagram, aSender, aSenderPort, fault.pauseMs);
        return;
    }
    if (unreachable(faulty, fault)) {
        echo(commandLabel(frame.command, frame.parameter)
             + QStringLiteral(" held back %1 ms, then meets the port closed").arg(fault.pauseMs)
             + faultMark(faulty, faultName(fault.kind)));
        meetClosedPort(aSender, aSenderPort, fault.pauseMs);
        return;
    }
    heard(aDatagram);
    {
        QMutexLocker lock(&mShared.mutex);
        // The start frame opens a session rather than coming within one, even when it
        // replaces a session left open.
        frame.inSession = mShared.sessionOpen && check.kind != MFrameKind::SessionStart;
        // A session end sent again because its acknowledgement got lost repeats the frame
        // before it; the scale takes it as the same end, not as a frame outside a session.
        const bool repeatedEnd = check.kind == MFrameKind::SessionEnd && !mShared.frames.isEmpty()
                                 && mShared.frames.constLast().raw == frame.raw;
        // A violation is added here only if the frame is otherwise well formed, so the first
        // violation found is the one kept.
        if (frame.violation.isEmpty() && check.kind != MFrameKind::SessionStart && !mShared.sessionOpen
            && !repeatedEnd)
            frame.violation = QStringLiteral("%1 outside a session").arg(commandLabel(frame.command, frame.parameter));
        // Every heard frame is recorded, violating or not, in the order it arrived.
        mShared.frames.append(frame);
        if (!frame.violation.isEmpty())
            mShared.violations.append(frame.violation);
    }
    const QString line = QStringLiteral("%1 %2 ").arg(commandLabel(frame.command, frame.parameter),
                                                      frame.inSession ? QStringLiteral("in session:") : QStringLiteral("no session:"));
    if (!frame.violation.isEmpty()) {
        echo(line + QStringLiteral("violation: ") + frame.violation);
        // A violation gets the fixed refusal whatever fault was drawn. The memory and the session
        // state never see the frame.
        send(violationRefusal, aSender, aSenderPort);
        return;
    }

    // A frame that is not taken still gets its echo, marked "not taken", and its answer, but
    // leaves the memory and the session untouched.
    const bool kept = taken(faulty, fault);
    // apply only builds the echo text; the session state changes below, after the memory has
    // accepted the frame.
    QString summary = apply(frame, check.kind);
    if (kept) {
        QMutexLocker lock(&mShared.mutex);
        // What the frame carries may break a rule too; the scale refuses it then, whatever
        // the fault had in store for its answer.
        const QString violation = mShared.memory.take(frame, check.kind, mShared.sessionOpen, summary);
        if (!violation.isEmpty()) {
            // clearRecords may have come from another thread meanwhile.
            if (!mShared.frames.isEmpty())
                mShared.frames.last().violation = violation;
            mShared.violations.append(violation);
            lock.unlock();
            echo(line + QStringLiteral("violation: ") + violation);
            send(violationRefusal, aSender, aSenderPort);
            return;
        }
        // A start opens the session and stores its clock even if one was already open. An end
        // counts a completed session only while one is open, so a repeated end after the close is
        // not counted twice.
        if (check.kind == MFrameKind::SessionStart) {
            mShared.sessionOpen = true;
            mShared.lastSessionClock = sessionClock(frame);
        } else if (check.kind == MFrameKind::SessionEnd && mShared.sessionOpen) {
            mShared.sessionOpen = false;
            ++mShared.completedSessions;
            mShared.lastSessionCode = sessionCode(frame);
        }
    }
    echo(line + summary + (kept ? QString() : QStringLiteral(", not taken")) + faultMark(faulty, faultName(fault.kind)));

    // The answer is built after the session change, from the scale state read under the mutex.
    const QByteArray right = rightAnswer(frame, check.kind);
    if (faulty)
        sendAsFaultSays(spoilt(right, fault), fault, aSender, aSenderPort);
    else
        send(right, aSender, aSenderPort);
}

// A fault matches on command and parameter, where a negative value means any, and its count gives
// the span. For example, occurrence 3 with count 2 fires on the third and fourth matching frames.
bool MLSEmulatorServer::takeFault(const MLSFrameRecord& aFrame, MLSFault& aFault)
{
    QMutexLocker lock(&mShared.mutex);
    return mShared.faults.take(
        [&aFrame](const MLSFault& aCandidate) {
            return (aCandidate.command < 0 || aCandidate.command == aFrame.command) && (aCandidate.parameter < 0 || aCandidate.parameter == aFrame.parameter);
        },
        [](const MLSFault& aCandidate) { return aCandidate.count; }, aFault);
}

QString MLSEmulatorServer::apply(const MLSFrameRecord& aFrame, MFrameKind aKind)
{
    switch (aKind) {
    case MFrameKind::SessionStart:
        return QStringLiteral("session start, clock ") + sessionClock(aFrame).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    case MFrameKind::SessionEnd:
        // The session code is padded to eight digits, so 42 becomes 00000042.
        return QStringLiteral("session end, code %1").arg(sessionCode(aFrame), 8, 10, QLatin1Char('0'));
    case MFrameKind::Identity:
        return QStringLiteral("identity request");
    case MFrameKind::Address:
        return QStringLiteral("address request");
    case MFrameKind::ExtraTest:
        return QStringLiteral("extra test request");
    case MFrameKind::Status:
        return QStringLiteral("status and weight request");
    case MFrameKind::Events:
        return QStringLiteral("events request");
    case MFrameKind::PluMap:
        return QStringLiteral("PLU map block %1 request").arg(aFrame.parameter);
    case MFrameKind::Command:
    case MFrameKind::Unknown:
        break;
    }
    // Plain commands and unknown frames are summarised by their command name.
    return commandName(aFrame.command, aFrame.parameter) + QStringLiteral(", acknowledged");
}

QByteArray MLSEmulatorServer::rightAnswer(const MLSFrameRecord& aFrame, MFrameKind aKind) const
{
    // A data answer starts as frameSize zeros with the request's header copied in, so it echoes
    // that header. Kinds without data get the single acknowledgement byte instead.
    QByteArray answer(frameSize, '\0');
    put(answer, 0, aFrame.raw.left(headerSize));
    QMutexLocker lock(&mShared.mutex);
    const MLSScaleState& state = mShared.state;
    switch (aKind) {
    case MFrameKind::Identity:
        return identityData(state, answer);
    case MFrameKind::Address:
        return addressData(state, answer);
    case MFrameKind::ExtraTest:
        // Nothing the driver reads: the request's own payload comes back.
        put(answer, headerSize, aFrame.payload);
        return answer;
    case MFrameKind::Status:
        return statusData(state, answer);
    case MFrameKind::Events:
        // The event bytes are zero-padded or cut to the payload size.
        put(answer, headerSize, fitted(state.eventBytes, payloadSize, '\0'));
        return answer;
    case MFrameKind::PluMap:
        // The block starts at parameter * pluMapBlockSize. A block past the end of the map comes
        // back zero-filled, because mid gives fewer bytes or none and fitted pads them.
        put(answer, headerSize, fitted(state.pluMap.mid(aFrame.parameter * pluMapBlockSize, pluMapBlockSize), pluMapBlockSize, '\0'));
        return answer;
    case MFrameKind::SessionStart:
    case MFrameKind::SessionEnd:
    case MFrameKind::Command:
    case MFrameKind::Unknown:
        break;
    }
    return QByteArray(1, acknowledgement);
}
