#pragma once
// What the Aclas lossy-upload suites share for their runs on a seeded random schedule: the
// seeds, the network put in front of the emulated scale, 1C's calls before the upload, and
// the record of those calls that a run is judged by.

#include "emulatednetwork.h"
#include "tests/support/drivertesting.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <memory>

namespace K7Test {

// A driver's last error as "code text", for a failure message.
template <class Driver>
QString errorOf(Driver& aDriver)
{
    return QStringLiteral("%1 %2").arg(aDriver.lastError()).arg(aDriver.lastErrorText());
}

// A data table of the columns "seed" and "straight": a row per seed of aDefault (among them
// schedules that caught faults once), or of K7_LOSSY_SEEDS ("first-last") to try others by
// hand; odd seeds take the Aclas link's calls on the descriptor, even ones Qt's.
inline void addSeedRows(const QList<quint32>& aDefault)
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("straight");
    QList<quint32> seeds = aDefault;
    const QList<QByteArray> range = qgetenv("K7_LOSSY_SEEDS").split('-');
    if (range.size() == 2) {
        seeds.clear();
        for (quint32 seed = range.at(0).toUInt(); seed <= range.at(1).toUInt(); ++seed)
            seeds << seed;
    }
    for (const quint32 seed : seeds)
        QTest::addRow("seed %u, %s calls", seed, seed % 2 ? "descriptor" : "Qt") << seed << bool(seed % 2);
}

// Requests and answers lost or held back on aSeed's schedule, never copied; a request and
// its answer together below two of aWaitMs (the link's bound), with room for a loaded
// machine.
inline MEmulatedNetwork lossyNetwork(quint32 aSeed, int aWaitMs)
{
    MEmulatedNetwork network;
    network.seed = aSeed;
    network.lossPercent = 10;
    network.delayPercent = 20;
    network.maxRoundTripMs = aWaitMs * 17 / 10;
    return network;
}

// 1C's calls of one run as they answered: a call that answers false must leave an error
// code for 1C to report.
class MCallRecord
{
public:
    template <class Driver>
    bool operator()(const char* aName, Driver& aDriver, bool aResult)
    {
        mOutcomes << QLatin1String(aName) + QLatin1Char(' ') + (aResult ? QStringLiteral("true") : errorOf(aDriver));
        if (!aResult && aDriver.lastError() == 0)
            mUnreported << QLatin1String(aName);
        return aResult;
    }

    QString outcomes() const { return mOutcomes.join(QStringLiteral(", ")); }
    QString unreported() const { return mUnreported.join(QStringLiteral(", ")); }

private:
    QStringList mOutcomes;
    QStringList mUnreported;
};

// What 1C does before an upload in a run: Open, ClearGoods and Close with one driver of the
// scale at aPort, then Open with another. That second driver, or null when its Open
// answered false.
template <class Driver>
std::unique_ptr<Driver> clearedAndOpenedAgain(MCallRecord& aCall, int aPort)
{
    {
        auto first = loopbackDriver<Driver>(aPort);
        if (aCall("Open", *first, first->testLink()))
            aCall("ClearGoods", *first, first->clearGoods());
    }
    auto driver = loopbackDriver<Driver>(aPort);
    if (!aCall("Open", *driver, driver->testLink()))
        return nullptr;
    return driver;
}

} // namespace K7Test
