/*
 * Front end of the emulator for other threads. Each setter and accessor here takes mShared->mutex,
 * so values the server thread writes are read whole, and results are returned by value, not as
 * references into the shared block. start gives the thread a factory that builds an
 * MLSM3EmulatorServer around this object, and stop ends that thread. The destructor calls stop
 * before it frees the shared block.
 */
#include "lsm3scaleemulator.h"

#include "lsm3emulatorserver.h"

#include <QMutexLocker>

MLSM3ScaleEmulator::MLSM3ScaleEmulator()
    : mShared(new MShared)
{
    // Identity the information answer reports until setIdentity replaces it.
    mShared->serialField = QByteArray("LS215 M3 000123");
    mShared->versionBcd = 0x1005;
    mShared->ownAddress = QHostAddress(QStringLiteral("127.0.0.1"));
}

MLSM3ScaleEmulator::~MLSM3ScaleEmulator()
{
    // The thread is stopped before the shared block is deleted, since the server it runs was built
    // around this object.
    stop();
    delete mShared;
}

bool MLSM3ScaleEmulator::start(const QHostAddress& aAddress, quint16 aPort)
{
    // The server is built by mThread through this factory, not on the caller's thread; start's
    // result is whatever mThread.start returns.
    return mThread.start([this] { return new MLSM3EmulatorServer(this); }, QStringLiteral("lsm3-scale-emulator"), "bind",
                         aAddress, aPort);
}

void MLSM3ScaleEmulator::stop()
{
    mThread.stop();
}

quint16 MLSM3ScaleEmulator::port() const { return mThread.port(); }

void MLSM3ScaleEmulator::setIdentity(const QByteArray& aSerialField, quint16 aVersionBcd, const QHostAddress& aOwnAddress)
{
    QMutexLocker lock(&mShared->mutex);
    mShared->serialField = aSerialField;
    mShared->versionBcd = aVersionBcd;
    mShared->ownAddress = aOwnAddress;
}

void MLSM3ScaleEmulator::addFault(const MLSM3Fault& aFault)
{
    QMutexLocker lock(&mShared->mutex);
    mShared->faults.add(aFault);
}

void MLSM3ScaleEmulator::clearFaults()
{
    QMutexLocker lock(&mShared->mutex);
    mShared->faults.clear();
}

void MLSM3ScaleEmulator::setNetwork(const MEmulatedNetwork& aNetwork)
{
    QMutexLocker lock(&mShared->mutex);
    mShared->network.reset(aNetwork);
}

int MLSM3ScaleEmulator::requestsHeldBack() const
{
    QMutexLocker lock(&mShared->mutex);
    return mShared->network.held();
}

QStringList MLSM3ScaleEmulator::requestsHeardOutOfOrder() const
{
    QMutexLocker lock(&mShared->mutex);
    return mShared->network.outOfOrder();
}

void MLSM3ScaleEmulator::setEcho(std::function<void(const QString&)> aEcho)
{
    QMutexLocker lock(&mShared->mutex);
    mShared->echo = std::move(aEcho);
}

QList<MLSM3RequestRecord> MLSM3ScaleEmulator::requests() const
{
    QMutexLocker lock(&mShared->mutex);
    return mShared->requests;
}

int MLSM3ScaleEmulator::requestCount() const
{
    QMutexLocker lock(&mShared->mutex);
    return mShared->requests.size();
}

QStringList MLSM3ScaleEmulator::violations() const
{
    QMutexLocker lock(&mShared->mutex);
    return mShared->violations;
}

QMap<int, MLSM3PluRecord> MLSM3ScaleEmulator::plus() const
{
    QMutexLocker lock(&mShared->mutex);
    return mShared->plus;
}

QList<MLSM3PluRecord> MLSM3ScaleEmulator::pluWrites() const
{
    QMutexLocker lock(&mShared->mutex);
    return mShared->pluWrites;
}

QMap<int, MLSM3NoteRecord> MLSM3ScaleEmulator::notes(int aNoteNo) const
{
    // Note lists are numbered 1 to 4 and stored at 0 to 3, so notes(4) reads notes[3]; any other
    // number gets an empty map without locking.
    if (aNoteNo < 1 || aNoteNo > 4)
        return {};
    QMutexLocker lock(&mShared->mutex);
    return mShared->notes[aNoteNo - 1];
}

QMap<int, QByteArray> MLSM3ScaleEmulator::labelFormats() const
{
    QMutexLocker lock(&mShared->mutex);
    return mShared->labelFormats;
}

QMap<int, QByteArray> MLSM3ScaleEmulator::labelMaps() const
{
    QMutexLocker lock(&mShared->mutex);
    return mShared->labelMaps;
}

QMap<int, QByteArray> MLSM3ScaleEmulator::fonts() const
{
    QMutexLocker lock(&mShared->mutex);
    return mShared->fonts;
}

void MLSM3ScaleEmulator::clearRecords()
{
    QMutexLocker lock(&mShared->mutex);
    mShared->requests.clear();
    mShared->violations.clear();
    mShared->plus.clear();
    mShared->pluWrites.clear();
    for (QMap<int, MLSM3NoteRecord>& list : mShared->notes)
        list.clear();
    mShared->labelFormats.clear();
    mShared->labelMaps.clear();
    mShared->fonts.clear();
    // Faults, identity, network and echo are left as they are.
    mShared->files.clear();
}
