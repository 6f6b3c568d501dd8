// Goods upload to the smart scale, timed against the protocol floor.
//
// Two roads, each for every size: the driver alone (MScaleSensorDriver::uploadGoods with
// the goods already built) and the add-in's component driven as 1C drives it
// (SetParameter, Open, UploadGoods in tables of 200, Close). Both talk to the same
// minimal answering peer, which records the request bytes; a raw client then replays
// exactly those bytes against the same peer. That replay is the floor: what the wire and
// the peer cost without the driver.
//
// Usage: bench_upload [--driver | --component] [sizes...] (default: both roads, 10000 and
// 20000 goods). Runs itself again in a temporary
// root folder so that the component's log and INI files go there.
//
// With --model, the component road of every scale family instead, pinned to one CPU
// (uploadcomparison.h).

#include "answeringpeer.h"
#include "benchhost.h"
#include "uploadcomparison.h"

#include "buildconsts.h"
#include "paths.h"
#include "scalesensordriver.h"
#include "settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace K7Bench;

constexpr int tableSize = 200;
constexpr int repetitions = 7;

// --- process ----------------------------------------------------------------------

qint64 statusKiB(const char* aField)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray field = QByteArray(aField) + ':';
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Makes VmHWM restart from the present size (Linux 4.0 and later); false when refused.
bool resetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

double milliseconds(MAnsweringPeer::Clock::duration aSpan)
{
    return std::chrono::duration<double, std::milli>(aSpan).count();
}

// --- goods ------------------------------------------------------------------------

QList<MLabelData> goodsList(int aCount)
{
    QList<MLabelData> goods;
    goods.reserve(aCount);
    for (int i = 0; i < aCount; ++i) {
        MLabelData item;
        item.number = i + 1;
        item.addCode = 1000 + i;
        item.name = goodsName(i + 1);
        item.price = 12.5 + i % 100;
        item.messages = QStringList{QString(), goodsDescription(i + 1)};
        item.shelfLife = 5;
        item.ownerGroup = 1;
        goods.append(item);
    }
    return goods;
}

// --- runs -----------------------------------------------------------------------------

struct RunResult
{
    bool ok = false;
    double totalMs = 0;      // the whole upload as its caller sees it
    double parseMs = 0;      // 1C's tables into goods (component) or building the list (driver)
    double sendMs = 0;       // the connection that carried the catalogue, as the peer saw it
    double floorMs = 0;      // the same bytes replayed by the raw client
    double cpuMs = 0;        // CPU time of the calling thread during the upload
    double floorCpuMs = 0;   // CPU time of the raw client
    qint64 peakKiB = -1;     // VmHWM after the upload
    qint64 growthKiB = -1;   // VmHWM over VmRSS before the upload
    int requests = 0;
    double ratio = 0;        // median over the runs of each run's time over its own floor
};

// The longest connection is the one that carried the catalogue.
double sendSpan(const QList<MAnsweringPeer::MConnection>& aConnections, int* aRequests)
{
    double longest = 0;
    for (const MAnsweringPeer::MConnection& connection : aConnections) {
        const double span = milliseconds(connection.lastAnswer - connection.accepted);
        if (span > longest) {
            longest = span;
            if (aRequests)
                *aRequests = connection.requests.size();
        }
    }
    return longest;
}

double replay(MAnsweringPeer& aPeer, const QList<MAnsweringPeer::MConnection>& aConnections, double* aCpuMs)
{
    aPeer.setRecording(false);
    QElapsedTimer clock;
    clock.start();
    const double cpu = threadCpuMs();
    const bool answered = replayConnections(aPeer.port(), aConnections);
    const double elapsed = clock.nsecsElapsed() / 1e6;
    *aCpuMs = threadCpuMs() - cpu;
    aPeer.takeConnections();
    return answered ? elapsed : -1;
}

// Best of the repetitions for each time. The floor is replayed right after every run so
// that both see the same state of the machine, and the ratio is the median of those pairs:
// on a busy machine the best run and the best floor may come from different moments.
template <typename Run>
RunResult bestOf(MAnsweringPeer& aPeer, Run aRun)
{
    RunResult best;
    std::vector<double> ratios;
    for (int round = 0; round < repetitions; ++round) {
        aPeer.takeConnections();
        const qint64 before = statusKiB("VmRSS");
        const bool peakReset = resetPeak();
        RunResult run = aRun();
        aPeer.setRecording(false);
        run.peakKiB = statusKiB("VmHWM");
        run.growthKiB = peakReset ? run.peakKiB - before : -1;
        const QList<MAnsweringPeer::MConnection> connections = aPeer.takeConnections();
        run.sendMs = sendSpan(connections, &run.requests);
        if (run.parseMs < 0)
            run.parseMs = qMax(0.0, run.totalMs - run.sendMs);
        run.floorMs = replay(aPeer, connections, &run.floorCpuMs);
        if (!run.ok || run.floorMs < 0)
            return run;
        ratios.push_back(run.totalMs / run.floorMs);
        if (round == 0) {
            best = run;
            continue;
        }
        best.totalMs = qMin(best.totalMs, run.totalMs);
        best.parseMs = qMin(best.parseMs, run.parseMs);
        best.sendMs = qMin(best.sendMs, run.sendMs);
        best.floorMs = qMin(best.floorMs, run.floorMs);
        best.cpuMs = qMin(best.cpuMs, run.cpuMs);
        best.floorCpuMs = qMin(best.floorCpuMs, run.floorCpuMs);
        best.peakKiB = qMax(best.peakKiB, run.peakKiB);
        best.growthKiB = qMax(best.growthKiB, run.growthKiB);
    }
    std::sort(ratios.begin(), ratios.end());
    best.ratio = ratios.at(ratios.size() / 2);
    return best;
}

RunResult driverRun(MAnsweringPeer& aPeer, int aCount)
{
    RunResult result;
    QElapsedTimer clock;
    clock.start();
    const QList<MLabelData> goods = goodsList(aCount);
    result.parseMs = clock.nsecsElapsed() / 1e6;
    MGroupData group;
    group.number = 1;
    group.name = QStringLiteral("All goods");

    MScaleSensorDriver driver;
    driver.setAddress(QHostAddress::LocalHost);
    driver.setPort(aPeer.port());
    aPeer.setRecording(true);
    clock.restart();
    const double cpu = threadCpuMs();
    result.ok = driver.uploadGoods({group}, goods, {}, false);
    result.totalMs = clock.nsecsElapsed() / 1e6;
    result.cpuMs = threadCpuMs() - cpu;
    aPeer.setRecording(false);
    if (!result.ok)
        std::fprintf(stderr, "driver upload failed: %s\n", qPrintable(driver.lastErrorText()));
    return result;
}

RunResult componentRun(MAnsweringPeer& aPeer, int aCount)
{
    RunResult result;
    result.parseMs = -1;  // what the upload took besides the sending connection
    K7Sensor1CDriverNative component;
    Host host(component);
    setSmartScale(host, aPeer.port());

    QString id;
    if (!host.call(u"Open", {HostArgument(QString())}, &id)) {
        std::fprintf(stderr, "Open failed: %s\n", qPrintable(host.errors().join(QStringLiteral("; "))));
        return result;
    }

    // The tables are 1C's input: built before the clock starts.
    QStringList tables;
    for (int first = 0; first < aCount; first += tableSize)
        tables.append(goodsTable(first, qMin(tableSize, aCount - first)));

    // Only the upload's own connections count; Open's link test and clock setting do not.
    aPeer.takeConnections();
    aPeer.setRecording(true);
    QElapsedTimer clock;
    clock.start();
    const double cpu = threadCpuMs();
    result.ok = true;
    for (int i = 0; i < tables.size() && result.ok; ++i) {
        const QString state = i + 1 == tables.size() ? QStringLiteral("last")
                              : i == 0               ? QStringLiteral("first")
                                                     : QStringLiteral("regular");
        result.ok = host.call(u"UploadGoods", {HostArgument(id), HostArgument(tables.at(i)), HostArgument(state)});
    }
    result.totalMs = clock.nsecsElapsed() / 1e6;
    result.cpuMs = threadCpuMs() - cpu;
    aPeer.setRecording(false);
    if (!result.ok)
        std::fprintf(stderr, "UploadGoods failed: %s\n", qPrintable(host.errors().join(QStringLiteral("; "))));
    host.call(u"Close", {HostArgument(id)});
    return result;
}

void print(const char* aRoad, int aCount, const RunResult& aResult)
{
    if (!aResult.ok || aResult.floorMs <= 0) {
        std::printf("%-9s %6d goods: FAILED\n", aRoad, aCount);
        return;
    }
    std::printf("%-9s %6d goods: total %7.1f ms (%5.1f us/item)  floor %7.1f ms (%5.1f us/item)  ratio %.2f"
                "  parse %7.1f ms  send %7.1f ms  cpu %5.1f us/item (floor %4.1f)  peak %5.1f MiB (+%.1f)"
                "  requests %d\n",
                aRoad, aCount, aResult.totalMs, aResult.totalMs * 1000 / aCount, aResult.floorMs,
                aResult.floorMs * 1000 / aCount, aResult.ratio, aResult.parseMs, aResult.sendMs,
                aResult.cpuMs * 1000 / aCount, aResult.floorCpuMs * 1000 / aCount, aResult.peakKiB / 1024.0,
                aResult.growthKiB / 1024.0, aResult.requests);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet(sandboxVariable))
        return runInSandbox(argv);

    QList<int> sizes;
    bool driverRoad = true;
    bool componentRoad = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--driver") == 0)
            componentRoad = false;
        else if (std::strcmp(argv[i], "--component") == 0)
            driverRoad = false;
        else
            sizes.append(std::atoi(argv[i]));
    }
    if (sizes.isEmpty())
        sizes = {10000, 20000};

    // What the library does when 1C loads it; no Qt application object, as in 1C.
    QCoreApplication::setOrganizationName(QLatin1String(MBuildConsts::organisationName));
    QCoreApplication::setApplicationName(QLatin1String(MBuildConsts::applicationName));
    QCoreApplication::setApplicationVersion(QLatin1String(MBuildConsts::componentVersion));
    driverSettings.load();

    if (asksForUploadComparison(argc, argv))
        return runUploadComparison(argc, argv);

    MAnsweringPeer peer;
    if (!peer.start()) {
        std::fprintf(stderr, "the peer cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("bench_upload: best of %d runs; floor = the same request bytes replayed by a raw client right "
                "after each run; ratio = median of run / floor.\n"
                "component log: INFO (the component road sets EnableDebug=false); root %s\n"
                "driver: the goods list handed to MScaleSensorDriver::uploadGoods (parse = building the list)\n"
                "component: SetParameter, Open, UploadGoods in tables of %d (parse = UploadGoods time outside the "
                "sending connection), Close\n",
                repetitions, qPrintable(qEnvironmentVariable("K7DRIVER_ROOT")), tableSize);

    // One small round first so that no size pays for the first use of anything.
    driverRun(peer, 200);
    peer.takeConnections();

    int failures = 0;
    for (int count : sizes) {
        if (driverRoad) {
            const RunResult driver = bestOf(peer, [&] { return driverRun(peer, count); });
            print("driver", count, driver);
            failures += !driver.ok;
        }
        if (componentRoad) {
            const RunResult component = bestOf(peer, [&] { return componentRun(peer, count); });
            print("component", count, component);
            failures += !component.ok;
        }
    }
    // What the component's log cost: its level as the runs left it, and its size.
    std::printf("component log: EnableLog %s, EnableDebug %s; %s holds %lld bytes\n",
                driverSettings.enableLog ? "on" : "off", driverSettings.enableDebug ? "on" : "off",
                qPrintable(componentLogPath), QFileInfo(componentLogPath).size());
    return failures ? 1 : 0;
}
