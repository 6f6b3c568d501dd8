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

// What 1C does before an upload: Open alone; Open and ClearGoods; or Open, ClearGoods and
// Close, then Open again.
enum class Before { Nothing, ClearGoods, ClearGoodsCloseOpen };

// A run's calls before its upload, by its seed.
inline Before beforeUploadOf(quint32 aSeed)
{
    return Before(aSeed % 3);
}

// Whether a person pauses before the upload in a run, by its seed: long enough for the
// scale's quiet time to pass, however late what was on its way came.
inline bool pausesBeforeUpload(quint32 aSeed)
{
    return aSeed / 3 % 2 == 1;
}

inline const char* beforeUploadName(Before aBefore)
{
    switch (aBefore) {
    case Before::Nothing: return "Open";
    case Before::ClearGoods: return "Open, ClearGoods";
    case Before::ClearGoodsCloseOpen: return "Open, ClearGoods, Close, Open";
    }
    return "?";
}

// A driver's last error as "code text", for a failure message.
template <class Driver>
QString errorOf(Driver& aDriver)
{
    return QStringLiteral("%1 %2").arg(aDriver.lastError()).arg(aDriver.lastErrorText());
}

// A data table of the columns "seed" and "straight": a row per seed of aDefault (among them
// schedules that caught faults once), or of K7_LOSSY_SEEDS ("first-last") to try others by
// hand; odd seeds take the Aclas link's calls on the descriptor, even ones Qt's, and the
// calls before the upload, and a pause before it, go by the seed too (beforeUploadOf,
// pausesBeforeUpload).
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
        QTest::addRow("seed %u, %s calls, %s%s", seed, seed % 2 ? "descriptor" : "Qt",
                      beforeUploadName(beforeUploadOf(seed)), pausesBeforeUpload(seed) ? ", a pause" : "")
            << seed << bool(seed % 2);
}

// Requests and answers lost or held back on aSeed's schedule, never copied; a request and
// its answer (or the report that nothing listens) together below two of aWaitMs (the
// link's bound), with room for a loaded machine. A quarter of the requests held back meet
// the scale's port closed for a moment, so that their sender is told nothing listens. The
// scale refuses aRefusalPercent of what it hears, and takes in nothing it refuses.
inline MEmulatedNetwork lossyNetwork(quint32 aSeed, int aWaitMs, int aRefusalPercent)
{
    MEmulatedNetwork network;
    network.seed = aSeed;
    network.lossPercent = 10;
    network.delayPercent = 20;
    network.maxRoundTripMs = aWaitMs * 17 / 10;
    network.refusalPercent = aRefusalPercent;
    network.closedPortPercent = 25;
    return network;
}

// No loss, delay or refusal: only the order in which the scale hears requests is noted, for
// a test whose faults come from the emulator's fault list.
inline MEmulatedNetwork orderWatched()
{
    MEmulatedNetwork network;
    network.watchOrder = true;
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

// 1C's next call after a pause, as when a person clicks on minutes after a call that
// failed: what was held back on its way to aEmulator's scale has come, and so has what came
// back (within the quiet time), and the time the driver keeps quiet for the scale is over.
template <class Emulator>
void pausePastQuietTime(const Emulator& aEmulator)
{
    QTRY_COMPARE_WITH_TIMEOUT(aEmulator.requestsHeldBack(), 0, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(scaleQuietTimeOver(aEmulator.port()), 10000);
}

// What 1C does before an upload in the run of aSeed (beforeUploadOf, pausesBeforeUpload),
// with a driver of aEmulator's scale for each Open. The driver of the last Open, or null
// when that Open answered false.
template <class Driver, class Emulator>
std::unique_ptr<Driver> openedForUpload(MCallRecord& aCall, const Emulator& aEmulator, quint32 aSeed)
{
    const Before before = beforeUploadOf(aSeed);
    auto driver = loopbackDriver<Driver>(aEmulator.port());
    bool opened = aCall("Open", *driver, driver->testLink());
    if (opened && before != Before::Nothing)
        aCall("ClearGoods", *driver, driver->clearGoods());
    if (before == Before::ClearGoodsCloseOpen) {
        driver.reset();
        driver = loopbackDriver<Driver>(aEmulator.port());
        opened = aCall("Open", *driver, driver->testLink());
    }
    if (!opened)
        driver.reset();
    else if (pausesBeforeUpload(aSeed))
        pausePastQuietTime(aEmulator);
    return driver;
}

} // namespace K7Test
