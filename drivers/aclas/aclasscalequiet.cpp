#include "aclasscalequiet.h"

#include <QMutex>
#include <QMutexLocker>

#include <chrono>
#include <map>

namespace {

struct ScaleKey
{
    QString address;
    int port;

    bool operator<(const ScaleKey& aOther) const
    {
        return port != aOther.port ? port < aOther.port : address < aOther.address;
    }
};

// Destroyed when the library unloads, after the host has destroyed every component and with
// it every link; a link still holding a record keeps it alive by itself.
struct Scales
{
    QMutex mutex;
    std::map<ScaleKey, MAclasScaleQuiet::MQuietUntil> records;
};

Scales& scales()
{
    static Scales instance;
    return instance;
}

QString addressKey(const QHostAddress& aAddress)
{
    bool isV4 = false;
    const quint32 v4 = aAddress.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : aAddress.toString();
}

} // namespace

MAclasScaleQuiet::MQuietUntil MAclasScaleQuiet::forScale(const QHostAddress& aAddress, int aPort)
{
    Scales& all = scales();
    const qint64 time = now();
    QMutexLocker lock(&all.mutex);
    // Records no link holds and whose time has passed say nothing any more: a process that
    // meets many scales (or a test suite with an emulator per case) keeps no more than it
    // needs.
    for (auto it = all.records.begin(); it != all.records.end();) {
        if (it->second.use_count() == 1 && it->second->load() <= time)
            it = all.records.erase(it);
        else
            ++it;
    }
    MQuietUntil& record = all.records[ScaleKey {addressKey(aAddress), aPort}];
    if (!record)
        record = unshared();
    return record;
}

MAclasScaleQuiet::MQuietUntil MAclasScaleQuiet::unshared()
{
    return std::make_shared<std::atomic<qint64>>(0);
}

void MAclasScaleQuiet::extend(std::atomic<qint64>& aQuietUntil, qint64 aUntil)
{
    qint64 current = aQuietUntil.load();
    while (current < aUntil && !aQuietUntil.compare_exchange_weak(current, aUntil)) {
    }
}

qint64 MAclasScaleQuiet::now()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
