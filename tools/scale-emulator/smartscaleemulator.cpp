/*
 * The public side of the emulated smart scale. Each setter and getter takes mShared.mutex and
 * replaces or copies one field of mShared, which the server built on mThread also reads and
 * writes, so a test thread and the emulator's thread never touch it at once. Getters return copies
 * made under the lock, so the caller holds a consistent snapshot after the lock is released.
 */
#include "smartscaleemulator.h"

#include "smartemulatorserver.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

namespace {

// The state every "GetState" answer carries until setState replaces it.
QVariantMap defaultState()
{
    return QVariantMap{{QStringLiteral("version"), QStringLiteral("2.17")},
                       {QStringLiteral("compile-date"), QStringLiteral("05-03-2026")},
                       {QStringLiteral("scale-serial-number"), QStringLiteral("SN-000154")},
                       {QStringLiteral("scale-serial-number-ext"), QStringLiteral("EXT-42")},
                       {QStringLiteral("scale-model"), QStringLiteral("LS515-12-34 rev 2.1")},
                       {QStringLiteral("scale-version"), QStringLiteral("3.5")},
                       {QStringLiteral("weight"), 1.234},
                       {QStringLiteral("weight-stability"), true},
                       {QStringLiteral("weight-tare"), 0.1}};
}

} // namespace

MSmartScaleEmulator::MSmartScaleEmulator()
{
    // Set before start() creates the thread, so no lock is needed yet.
    mShared.state = defaultState();
}

MSmartScaleEmulator::~MSmartScaleEmulator()
{
    // Ends the server thread before the members are destroyed, because the server reaches into
    // mShared through this object.
    stop();
}

bool MSmartScaleEmulator::start(const QHostAddress& aAddress, quint16 aPort)
{
    // The factory runs on the emulator's thread and hands the server this object, through which it
    // reaches mShared as a friend.
    return mThread.start([this] { return new MSmartEmulatorServer(this); }, QStringLiteral("smart-scale-emulator"),
                         "listen", aAddress, aPort);
}

void MSmartScaleEmulator::stop()
{
    mThread.stop();
}

quint16 MSmartScaleEmulator::port() const { return mThread.port(); }

void MSmartScaleEmulator::setDefaults(const MSmartRequestDefaults& aDefaults)
{
    QMutexLocker lock(&mShared.mutex);
    mShared.defaults = aDefaults;
}

void MSmartScaleEmulator::setState(const QVariantMap& aState)
{
    QMutexLocker lock(&mShared.mutex);
    mShared.state = aState;
}

void MSmartScaleEmulator::setPassword(const QString& aPassword)
{
    QMutexLocker lock(&mShared.mutex);
    mShared.password = aPassword;
}

void MSmartScaleEmulator::setGreeting(GreetingKind aKind, int aConnections)
{
    QMutexLocker lock(&mShared.mutex);
    mShared.greeting = aKind;
    // With aConnections -1 the greeting holds until changed; otherwise it applies to that many
    // coming connections.
    mShared.greetingConnections = aConnections;
}

void MSmartScaleEmulator::addFault(const MSmartFault& aFault)
{
    QMutexLocker lock(&mShared.mutex);
    mShared.faults.add(aFault);
}

void MSmartScaleEmulator::clearFaults()
{
    QMutexLocker lock(&mShared.mutex);
    mShared.faults.clear();
}

void MSmartScaleEmulator::setEcho(std::function<void(const QString&)> aEcho)
{
    QMutexLocker lock(&mShared.mutex);
    mShared.echo = std::move(aEcho);
}

QList<MSmartRequestRecord> MSmartScaleEmulator::requests() const
{
    QMutexLocker lock(&mShared.mutex);
    return mShared.requests;
}

QStringList MSmartScaleEmulator::commands() const
{
    QMutexLocker lock(&mShared.mutex);
    QStringList commands;
    // Built under one lock, so the i-th command and the i-th id from ids() belong to the same
    // request only when both are read with no request arriving in between.
    for (const MSmartRequestRecord& request : mShared.requests)
        commands.append(request.command);
    return commands;
}

QList<qint64> MSmartScaleEmulator::ids() const
{
    QMutexLocker lock(&mShared.mutex);
    QList<qint64> ids;
    for (const MSmartRequestRecord& request : mShared.requests)
        ids.append(request.id);
    return ids;
}

QStringList MSmartScaleEmulator::violations() const
{
    QMutexLocker lock(&mShared.mutex);
    return mShared.violations;
}

QList<QVariantMap> MSmartScaleEmulator::groups() const
{
    QMutexLocker lock(&mShared.mutex);
    return mShared.groups;
}

QList<QVariantMap> MSmartScaleEmulator::goods() const
{
    QMutexLocker lock(&mShared.mutex);
    return mShared.goods;
}

QList<QVariantMap> MSmartScaleEmulator::labels() const
{
    QMutexLocker lock(&mShared.mutex);
    return mShared.labels;
}

QMap<QString, MSmartFileRecord> MSmartScaleEmulator::files() const
{
    QMutexLocker lock(&mShared.mutex);
    return mShared.files;
}

QVariantMap MSmartScaleEmulator::lastDateTime() const
{
    QMutexLocker lock(&mShared.mutex);
    return mShared.dateTime;
}

int MSmartScaleEmulator::connectionCount() const
{
    QMutexLocker lock(&mShared.mutex);
    return mShared.connections;
}

int MSmartScaleEmulator::liveConnections() const
{
    QMutexLocker lock(&mShared.mutex);
    return mShared.live;
}

bool MSmartScaleEmulator::waitForLiveConnections(int aCount, int aTimeoutMs) const
{
    // The deadline starts before the lock is taken, so time spent waiting for the mutex counts
    // against aTimeoutMs.
    QDeadlineTimer deadline(aTimeoutMs);
    QMutexLocker lock(&mShared.mutex);
    while (mShared.live > aCount) {
        // wait() releases the mutex while asleep and retakes it on wake-up. Example: live 2,
        // aCount 0: each connectionsChanged wake-up rechecks live, and on time-out the last check
        // still returns true if live reached 0 just at the deadline.
        if (!mShared.connectionsChanged.wait(&mShared.mutex, deadline))
            return mShared.live <= aCount;
    }
    return true;
}

void MSmartScaleEmulator::clearRecords()
{
    QMutexLocker lock(&mShared.mutex);
    mShared.requests.clear();
    mShared.violations.clear();
    mShared.groups.clear();
    mShared.goods.clear();
    mShared.labels.clear();
    mShared.files.clear();
    mShared.dateTime.clear();
    // Only the count of connections seen is reset. live, the open connections, stays. Defaults,
    // state, password, greeting and faults are kept too.
    mShared.connections = 0;
}
