/*
 * Gives the emulated scale its thread-safe public face: one MShared block, created here and freed
 * in the destructor, holds the state, faults, network, echo, records and memory that the server
 * reads and fills. Every setter and getter takes that block's mutex for the whole call and returns
 * values, not references, so a caller never sees a half-updated record. start hands the thread a
 * lambda that builds the server with this object, which as a friend reaches the same block.
 * Records and memory persist until clearRecords; state and faults persist until replaced.
 */
#include "lsscaleemulator.h"

#include "lsemulatorserver.h"

#include <QMutexLocker>

MLSScaleEmulator::MLSScaleEmulator()
    : mShared(new MShared)
{
}

MLSScaleEmulator::~MLSScaleEmulator()
{
    // stop() comes before the delete so the server, built with this object, is stopped before the
    // shared block it works on is freed.
    stop();
    delete mShared;
}

bool MLSScaleEmulator::start(const QHostAddress& aAddress, quint16 aPort)
{
    // The thread calls the lambda to build the server; the server gets this object, not a copy, so
    // it shares mShared with every getter here.
    return mThread.start([this] { return new MLSEmulatorServer(this); }, QStringLiteral("ls-scale-emulator"), "bind", aAddress,
                         aPort);
}

void MLSScaleEmulator::stop()
{
    mThread.stop();
}

quint16 MLSScaleEmulator::port() const { return mThread.port(); }

void MLSScaleEmulator::setState(const MLSScaleState& aState)
{
    // The whole state is replaced under the lock, so the server never answers from a mix of the
    // old and new values.
    QMutexLocker lock(&mShared->mutex);
    mShared->state = aState;
}

MLSScaleState MLSScaleEmulator::state() const
{
    QMutexLocker lock(&mShared->mutex);
    return mShared->state;
}

void MLSScaleEmulator::addFault(const MLSFault& aFault)
{
    QMutexLocker lock(&mShared->mutex);
    mShared->faults.add(aFault);
}

void MLSScaleEmulator::clearFaults()
{
    QMutexLocker lock(&mShared->mutex);
    mShared->faults.clear();
}

void MLSScaleEmulator::setNetwork(const MEmulatedNetwork& aNetwork)
{
    QMutexLocker lock(&mShared->mutex);
    mShared->network.reset(aNetwork);
}

int MLSScaleEmulator::requestsHeldBack() const
{
    QMutexLocker lock(&mShared->mutex);
    return mShared->network.held();
}

QStringList MLSScaleEmulator::requestsHeardOutOfOrder() const
{
    QMutexLocker lock(&mShared->mutex);
    return mShared->network.outOfOrder();
}

void MLSScaleEmulator::setEcho(std::function<void(const QString&)> aEcho)
{
    QMutexLocker lock(&mShared->mutex);
    mShared->echo = std::move(aEcho);
}

QList<MLSFrameRecord> MLSScaleEmulator::frames() const
{
    QMutexLocker lock(&mShared->mutex);
    return mShared->frames;
}

int MLSScaleEmulator::frameCount() const
{
    QMutexLocker lock(&mShared->mutex);
    return mShared->frames.size();
}

QStringList MLSScaleEmulator::violations() const
{
    QMutexLocker lock(&mShared->mutex);
    return mShared->violations;
}

QStringList MLSScaleEmulator::commands() const
{
    QMutexLocker lock(&mShared->mutex);
    QStringList commands;
    // Labels are built while the lock is held, so the list matches one consistent set of frames.
    for (const MLSFrameRecord& frame : mShared->frames)
        commands.append(MLSFrameCheck::commandLabel(frame.command, frame.parameter));
    return commands;
}

bool MLSScaleEmulator::sessionOpen() const
{
    QMutexLocker lock(&mShared->mutex);
    return mShared->sessionOpen;
}

int MLSScaleEmulator::completedSessions() const
{
    QMutexLocker lock(&mShared->mutex);
    return mShared->completedSessions;
}

QDateTime MLSScaleEmulator::lastSessionClock() const
{
    QMutexLocker lock(&mShared->mutex);
    return mShared->lastSessionClock;
}

qint64 MLSScaleEmulator::lastSessionCode() const
{
    QMutexLocker lock(&mShared->mutex);
    return mShared->lastSessionCode;
}

void MLSScaleEmulator::clearRecords()
{
    QMutexLocker lock(&mShared->mutex);
    mShared->frames.clear();
    mShared->violations.clear();
    mShared->sessionOpen = false;
    mShared->completedSessions = 0;
    mShared->lastSessionClock = QDateTime();
    // -1 is the value meaning no session has ended yet.
    mShared->lastSessionCode = -1;
    // The faults stay, but their occurrence counting starts again, so a fault with occurrence 1
    // spoils the next matching frame once more.
    mShared->faults.restartCounts();
    // The memory is emptied here too, so plus(), messages() and the others start empty.
    mShared->memory.clear();
}

QMap<int, MLSPluRecord> MLSScaleEmulator::plus() const
{
    QMutexLocker lock(&mShared->mutex);
    return mShared->memory.plus();
}

QMap<int, QByteArray> MLSScaleEmulator::extTextBlocks() const
{
    QMutexLocker lock(&mShared->mutex);
    return mShared->memory.extTextBlocks();
}

QMap<int, MLSMessageRecord> MLSScaleEmulator::messages() const
{
    QMutexLocker lock(&mShared->mutex);
    return mShared->memory.messages();
}

QMap<int, MLSLabelRecord> MLSScaleEmulator::labels() const
{
    QMutexLocker lock(&mShared->mutex);
    return mShared->memory.labels();
}

QList<MLSRangeErase> MLSScaleEmulator::rangeErases() const
{
    QMutexLocker lock(&mShared->mutex);
    return mShared->memory.rangeErases();
}

int MLSScaleEmulator::messageAreaErases() const
{
    QMutexLocker lock(&mShared->mutex);
    return mShared->memory.messageAreaErases();
}

QList<MLSRemoteKey> MLSScaleEmulator::remoteKeys() const
{
    QMutexLocker lock(&mShared->mutex);
    return mShared->memory.remoteKeys();
}

QMap<int, MLSFontRecord> MLSScaleEmulator::fonts() const
{
    QMutexLocker lock(&mShared->mutex);
    return mShared->memory.fonts();
}

MLSFirmwareRecord MLSScaleEmulator::firmware() const
{
    QMutexLocker lock(&mShared->mutex);
    return mShared->memory.firmware();
}
