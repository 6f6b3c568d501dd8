#include "lsemulatorserver.h"

#include "bcd.h"

#include <QMutexLocker>
#include <QTimer>
#include <QUdpSocket>

namespace {

using namespace MLSFrameCheck;

constexpr char acknowledgement = 0x02;
constexpr char refusalByte = 0x04;
// The refusal of a frame that breaks the rules: "common internal scale error".
const QByteArray violationRefusal = QByteArray::fromHex("040001");

constexpr char identityMarker = char(0xAA);
constexpr int statusTextSize = 32;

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
    }
    return "?";
}

void put(QByteArray& aFrame, int aOffset, const QByteArray& aBytes)
{
    aFrame.replace(aOffset, aBytes.size(), aBytes);
}

void putBigEndian(QByteArray& aFrame, int aOffset, quint32 aValue, int aSize)
{
    for (int i = 0; i < aSize; ++i)
        aFrame[aOffset + i] = char((aValue >> (8 * (aSize - 1 - i))) & 0xFF);
}

// aBytes cut or filled up to aSize with aFill.
QByteArray fitted(const QByteArray& aBytes, int aSize, char aFill)
{
    return aBytes.leftJustified(aSize, aFill, true);
}

QByteArray identityData(const MLSScaleState& aState, QByteArray aAnswer)
{
    const char marker = aState.identityMarkers ? identityMarker : '\0';
    aAnswer[3] = marker;
    put(aAnswer, 4, fitted(aState.modelChars, 6, '\0'));
    aAnswer[10] = marker;
    aAnswer[11] = char(aState.kindCode);
    putBigEndian(aAnswer, 13, quint32(aState.maxPLUCount), 2);
    putBigEndian(aAnswer, 15, quint32(aState.extTextBase), 2);
    put(aAnswer, 17, fitted(intToBcd(aState.firmwareNumber, 4), 4, '\0'));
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

} // namespace

MLSEmulatorServer::MLSEmulatorServer(MLSScaleEmulator* aEmulator)
    : mShared(*aEmulator->mShared)
{
}

int MLSEmulatorServer::bind(const QString& aAddress, int aPort)
{
    mSocket = new QUdpSocket(this);
    if (!mSocket->bind(QHostAddress(aAddress), quint16(aPort))) {
        delete mSocket;
        mSocket = nullptr;
        return 0;
    }
    connect(mSocket, &QUdpSocket::readyRead, this, &MLSEmulatorServer::receive);
    return mSocket->localPort();
}

void MLSEmulatorServer::shutdown()
{
    delete mSocket;
    mSocket = nullptr;
    // The timers of late answers.
    const auto timers = findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    for (QTimer* timer : timers)
        delete timer;
}

void MLSEmulatorServer::receive()
{
    while (mSocket && mSocket->hasPendingDatagrams()) {
        const qint64 size = mSocket->pendingDatagramSize();
        QByteArray datagram(int(qMax<qint64>(size, 0)), '\0');
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 read = mSocket->readDatagram(datagram.data(), datagram.size(), &sender, &senderPort);
        if (read < 0)
            continue;
        datagram.truncate(int(read));
        handle(datagram, sender, senderPort);
    }
}

void MLSEmulatorServer::handle(const QByteArray& aDatagram, const QHostAddress& aSender, quint16 aSenderPort)
{
    MLSFrameRecord frame = decodeFrame(aDatagram);
    const MFrameCheck check = checkFrame(frame);
    frame.violation = check.violation;
    {
        QMutexLocker lock(&mShared.mutex);
        // The start frame opens a session rather than coming within one, even when it
        // replaces a session left open.
        frame.inSession = mShared.sessionOpen && check.kind != MFrameKind::SessionStart;
        // A session end sent again because its acknowledgement got lost repeats the frame
        // before it; the scale takes it as the same end, not as a frame outside a session.
        const bool repeatedEnd = check.kind == MFrameKind::SessionEnd && !mShared.frames.isEmpty()
                                 && mShared.frames.constLast().raw == frame.raw;
        if (frame.violation.isEmpty() && check.kind != MFrameKind::SessionStart && !mShared.sessionOpen
            && !repeatedEnd)
            frame.violation = QStringLiteral("%1 outside a session").arg(commandLabel(frame.command, frame.parameter));
        mShared.frames.append(frame);
        if (!frame.violation.isEmpty())
            mShared.violations.append(frame.violation);
    }
    const QString line = QStringLiteral("%1 %2 ").arg(commandLabel(frame.command, frame.parameter),
                                                      frame.inSession ? QStringLiteral("in session:") : QStringLiteral("no session:"));
    if (!frame.violation.isEmpty()) {
        echo(line + QStringLiteral("violation: ") + frame.violation);
        send(violationRefusal, aSender, aSenderPort);
        return;
    }

    MLSFault fault;
    const bool faulty = takeFault(frame, fault);
    const bool kept = !faulty || (fault.kind != MLSFault::Silence && fault.kind != MLSFault::Refuse);
    const QString summary = apply(frame, check.kind) + (kept ? QString() : QStringLiteral(", not taken"));
    echo(line + summary + (faulty ? QStringLiteral(" [fault %1]").arg(QLatin1String(faultName(fault.kind))) : QString()));
    if (kept) {
        QMutexLocker lock(&mShared.mutex);
        if (check.kind == MFrameKind::SessionStart) {
            mShared.sessionOpen = true;
            mShared.lastSessionClock = sessionClock(frame);
        } else if (check.kind == MFrameKind::SessionEnd && mShared.sessionOpen) {
            mShared.sessionOpen = false;
            ++mShared.completedSessions;
            mShared.lastSessionCode = sessionCode(frame);
        }
    }

    const QByteArray right = rightAnswer(frame, check.kind);
    if (!faulty) {
        send(right, aSender, aSenderPort);
        return;
    }
    const bool dataAnswer = right.size() == frameSize;
    switch (fault.kind) {
    case MLSFault::Silence:
        break;
    case MLSFault::Refuse: {
        QByteArray refusal(1, refusalByte);
        refusal.append(char((fault.refusalCode >> 8) & 0xFF));
        refusal.append(char(fault.refusalCode & 0xFF));
        if (fault.subCode != -1)
            refusal.append(char(fault.subCode));
        send(refusal, aSender, aSenderPort);
        break;
    }
    case MLSFault::ShortAnswer:
        send(dataAnswer ? right.left(frameSize - 1) : QByteArray(), aSender, aSenderPort);
        break;
    case MLSFault::LongAnswer:
        send(dataAnswer ? right + '\0' : QByteArray(2, acknowledgement), aSender, aSenderPort);
        break;
    case MLSFault::TwoByteRefusal:
        send(QByteArray::fromHex("0400"), aSender, aSenderPort);
        break;
    case MLSFault::Late: {
        // On a timer, so that the datagrams that come meanwhile are answered at once.
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, timer, right, aSender, aSenderPort] {
            send(right, aSender, aSenderPort);
            timer->deleteLater();
        });
        timer->start(qMax(fault.pauseMs, 0));
        break;
    }
    case MLSFault::Duplicate:
        send(right, aSender, aSenderPort);
        send(right, aSender, aSenderPort);
        break;
    }
}

bool MLSEmulatorServer::takeFault(const MLSFrameRecord& aFrame, MLSFault& aFault)
{
    QMutexLocker lock(&mShared.mutex);
    bool found = false;
    for (int i = 0; i < mShared.faults.size(); ++i) {
        const MLSFault& fault = mShared.faults.at(i);
        if ((fault.command >= 0 && fault.command != aFrame.command) || (fault.parameter >= 0 && fault.parameter != aFrame.parameter))
            continue;
        const int match = ++mShared.faultMatches[i];
        const bool fires = fault.occurrence == 0 || (match >= fault.occurrence && match < fault.occurrence + fault.count);
        if (!found && fires) {
            aFault = fault;
            found = true;
        }
    }
    return found;
}

QString MLSEmulatorServer::apply(const MLSFrameRecord& aFrame, MFrameKind aKind)
{
    switch (aKind) {
    case MFrameKind::SessionStart:
        return QStringLiteral("session start, clock ") + sessionClock(aFrame).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    case MFrameKind::SessionEnd:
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
    return commandName(aFrame.command, aFrame.parameter) + QStringLiteral(", acknowledged");
}

QByteArray MLSEmulatorServer::rightAnswer(const MLSFrameRecord& aFrame, MFrameKind aKind) const
{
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
        put(answer, headerSize, fitted(state.eventBytes, payloadSize, '\0'));
        return answer;
    case MFrameKind::PluMap:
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

void MLSEmulatorServer::send(const QByteArray& aAnswer, const QHostAddress& aReceiver, quint16 aPort)
{
    if (mSocket)
        mSocket->writeDatagram(aAnswer, aReceiver, aPort);
}

void MLSEmulatorServer::echo(const QString& aLine)
{
    std::function<void(const QString&)> echo;
    {
        QMutexLocker lock(&mShared.mutex);
        echo = mShared.echo;
    }
    if (echo)
        echo(aLine);
}
