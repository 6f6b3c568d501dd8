/*
 * Compares uploading goods through the component with a raw client sending the same requests
 * again, for each chosen scale model and goods count. runUploadComparison parses the options and
 * pins the process to one CPU. Per model it starts an answering peer, runs a warm-up round, then
 * lets compare alternate libraryRoad and floorRoad for the given number of runs. libraryRoad
 * leaves the upload's requests kept in the peer, and floorRoad replays and then forgets them, so
 * the two must run in that order. Each road measures wall time and the whole process's CPU time,
 * and compare prints medians of both and of their per-run ratios.
 */
#include "uploadcomparison.h"

#include "benchcatalogue.h"
#include "benchpeers.h"
#include "benchhost.h"
#include "cpupinning.h"
#include "k7sensor1cdrivernative.h"
#include "paths.h"
#include "settings.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int tableSize = 200;
constexpr int defaultRuns = 7;
// Fewer runs than this are refused by parseNumber in parseOptions.
constexpr int fewestRuns = 5;
constexpr int defaultCpu = 1;
// Goods in the warm-up round, whose times are thrown away.
constexpr int warmUpGoods = 200;

struct MModel
{
    const char* name;           // as the command line and the report name it
    MBenchPeer::Family family;
    int scaleModel;             // the ScaleModel setting
};

const MModel models[] = {
    {"smart", MBenchPeer::SmartScale, 0},
    {"ls", MBenchPeer::LS215, 1},
    {"lsm3", MBenchPeer::LS215M3, 2},
};

struct MOptions
{
    std::vector<const MModel*> models;
    std::vector<int> sizes;
    int cpu = defaultCpu;
    int runs = defaultRuns;
};

// One road's outcome: ok stays false unless every step succeeded, and the times are in seconds.
struct MRoad
{
    bool ok = false;
    double wallS = 0;
    double cpuS = 0;
};

// User and system time of the whole process: the component's thread, the peer's thread
// and whatever else the process runs.
double processCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Takes a copy and sorts it; an even count averages the two middle values, so {3, 1, 2, 4} gives
// 2.5. Needs at least one value.
double median(std::vector<double> aValues)
{
    std::sort(aValues.begin(), aValues.end());
    const size_t middle = aValues.size() / 2;
    return aValues.size() % 2 ? aValues[middle] : (aValues[middle - 1] + aValues[middle]) / 2;
}

// Takes only a whole decimal text between aLowest and 1000000000: "12x", "" and, with aLowest 0,
// "-3" are refused.
bool parseNumber(const char* aText, int aLowest, int* aValue)
{
    char* end = nullptr;
    const long value = std::strtol(aText, &end, 10);
    if (end == aText || *end != '\0' || value < aLowest || value > 1000000000)
        return false;
    *aValue = int(value);
    return true;
}

// A name adds its model once, and "all" adds every model not yet chosen, keeping the order:
// "--model ls --model all" gives ls, smart, lsm3. An unknown name answers false.
bool addModel(const char* aName, MOptions& aOptions)
{
    for (const MModel& model : models) {
        const bool all = std::strcmp(aName, "all") == 0;
        if (!all && std::strcmp(aName, model.name) != 0)
            continue;
        if (std::find(aOptions.models.begin(), aOptions.models.end(), &model) == aOptions.models.end())
            aOptions.models.push_back(&model);
        if (!all)
            return true;
    }
    return std::strcmp(aName, "all") == 0;
}

// Any argument that is not an option must be a count of at least 1. An option given as the last
// argument fails, as does a command line without a model.
bool parseOptions(int argc, char** argv, MOptions& aOptions)
{
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--model") == 0) {
            if (!hasValue || !addModel(argv[++i], aOptions))
                return false;
        } else if (std::strcmp(argv[i], "--cpu") == 0) {
            if (!hasValue || !parseNumber(argv[++i], 0, &aOptions.cpu))
                return false;
        } else if (std::strcmp(argv[i], "--runs") == 0) {
            if (!hasValue || !parseNumber(argv[++i], fewestRuns, &aOptions.runs))
                return false;
        } else {
            int size = 0;
            if (!parseNumber(argv[i], 1, &size))
                return false;
            aOptions.sizes.push_back(size);
        }
    }
    if (aOptions.sizes.empty())
        aOptions.sizes = {10000, 20000};
    return !aOptions.models.empty();
}

// One upload through the component, timed from the first UploadGoods to the last; the peer
// keeps its requests for the floor. aRequests gets their number.
MRoad libraryRoad(MBenchPeer& aPeer, const MModel& aModel, const QStringList& aTables, int* aRequests)
{
    MRoad road;
    // Each run builds its own component and host, and opens and closes the scale itself.
    K7Sensor1CDriverNative component;
    K7Bench::Host host(component);
    host.setParameter(QStringLiteral("ScaleModel"), K7Bench::HostArgument::number(aModel.scaleModel));
    host.setParameter(QStringLiteral("ScaleIP"), K7Bench::HostArgument(aPeer.address()));
    host.setParameter(QStringLiteral("ScalePort"), K7Bench::HostArgument::number(aPeer.port()));
    // The log is on, so the library road pays for writing it.
    host.setParameter(QStringLiteral("EnableLog"), K7Bench::HostArgument::flag(true));
    host.setParameter(QStringLiteral("EnableDebug"), K7Bench::HostArgument::flag(false));
    host.setParameter(QStringLiteral("EnableSendImagesToScale"), K7Bench::HostArgument::flag(false));
    host.setParameter(QStringLiteral("DefaultLabelFormat"), K7Bench::HostArgument(QString()));

    QString id;
    // Open gets an empty text and leaves the device id in parameter 0; every later call passes
    // that id.
    if (!host.call(u"Open", {K7Bench::HostArgument(QString())}, &id)) {
        std::fprintf(stderr, "%s: Open failed: %s\n", aModel.name, qPrintable(host.errors().join(QStringLiteral("; "))));
        return road;
    }
    // Open's link test is no part of the upload.
    aPeer.forget();

    QElapsedTimer clock;
    clock.start();
    const double cpu = processCpuSeconds();
    road.ok = true;
    for (int i = 0; i < aTables.size() && road.ok; ++i) {
        // Three tables go first, regular, last; a single table is sent as last, since that test
        // comes first.
        const QString state = i + 1 == aTables.size() ? QStringLiteral("last")
                              : i == 0                ? QStringLiteral("first")
                                                      : QStringLiteral("regular");
        road.ok = host.call(u"UploadGoods", {K7Bench::HostArgument(id), K7Bench::HostArgument(aTables.at(i)), K7Bench::HostArgument(state)});
    }
    // Read before Close, so closing is not timed.
    road.wallS = double(clock.nsecsElapsed()) / 1e9;
    road.cpuS = processCpuSeconds() - cpu;
    if (!road.ok)
        std::fprintf(stderr, "%s: UploadGoods failed: %s\n", aModel.name,
                     qPrintable(host.errors().join(QStringLiteral("; "))));
    // Close comes before keep(), since the smart peer's keep waits for the component's last
    // connection to close.
    host.call(u"Close", {K7Bench::HostArgument(id)});
    *aRequests = aPeer.keep();
    return road;
}

MRoad floorRoad(MBenchPeer& aPeer)
{
    MRoad road;
    QElapsedTimer clock;
    clock.start();
    const double cpu = processCpuSeconds();
    road.ok = aPeer.replay();
    road.wallS = double(clock.nsecsElapsed()) / 1e9;
    road.cpuS = processCpuSeconds() - cpu;
    // The replay's own requests reached the peer as well; dropping them leaves the next library
    // road a clean count.
    aPeer.forget();
    if (!road.ok)
        std::fprintf(stderr, "the floor's replay went unanswered\n");
    return road;
}

// The runs of one model and size; false when a road failed.
bool compare(MBenchPeer& aPeer, const MModel& aModel, int aCount, int aRuns)
{
    // Built once per model and size, so every run uploads the same tables.
    const QStringList tables = catalogueTables(aCount, tableSize);
    std::vector<double> libraryWall, floorWall, libraryCpu, floorCpu, wallRatios, cpuRatios;
    int fewestRequests = 0;
    int mostRequests = 0;
    for (int run = 0; run < aRuns; ++run) {
        int requests = 0;
        const MRoad library = libraryRoad(aPeer, aModel, tables, &requests);
        // The floor runs only after a good library road, replaying that run's requests.
        const MRoad floor = library.ok ? floorRoad(aPeer) : MRoad();
        if (!library.ok || !floor.ok) {
            std::printf("%s %d goods: FAILED\n", aModel.name, aCount);
            std::fflush(stdout);
            return false;
        }
        // The first run sets the lowest count; later runs can only lower it.
        fewestRequests = run == 0 ? requests : std::min(fewestRequests, requests);
        mostRequests = std::max(mostRequests, requests);
        libraryWall.push_back(library.wallS);
        floorWall.push_back(floor.wallS);
        libraryCpu.push_back(library.cpuS);
        floorCpu.push_back(floor.cpuS);
        // Ratios are taken per run and their median printed, not the ratio of the medians: 2.0 s
        // against 0.5 s gives 4.0x.
        wallRatios.push_back(library.wallS / floor.wallS);
        cpuRatios.push_back(library.cpuS / floor.cpuS);
    }
    // A run that needed more requests than another had to send some again: its scale
    // answered too late, and the floor of that run replays the repetitions too.
    const QString requests = fewestRequests == mostRequests
                                 ? QString::number(mostRequests)
                                 : QStringLiteral("%1 to %2").arg(fewestRequests).arg(mostRequests);
    std::printf("%s %d goods: library %.2f s, floor %.2f s, ratio %.1fx; CPU ratio %.1fx"
                "  (CPU library %.2f s, floor %.2f s; %s requests)\n",
                aModel.name, aCount, median(libraryWall), median(floorWall), median(wallRatios), median(cpuRatios),
                median(libraryCpu), median(floorCpu), qPrintable(requests));
    std::fflush(stdout);
    return true;
}

bool pinTo(int aCpu)
{
    if (pinProcessToCpu(aCpu))
        return true;
    std::fprintf(stderr, "cannot pin the process to CPU %d (this system has %d)\n", aCpu, configuredCpus());
    return false;
}

} // namespace

// Any --model argument selects this comparison.
bool asksForUploadComparison(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--model") == 0)
            return true;
    }
    return false;
}

int runUploadComparison(int argc, char** argv)
{
    MOptions options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: bench_upload --model smart|ls|lsm3|all [--model ...] [--cpu N (default %d)] "
                             "[--runs N (at least %d, default %d)] [sizes (default 10000 20000)]\n",
                     defaultCpu, fewestRuns, defaultRuns);
        // 2 for a wrong command line; 1 when pinning or any model or size fails.
        return 2;
    }
    if (!pinTo(options.cpu))
        return 1;
    std::printf("bench_upload: the component, its answering peer and the floor's client pinned to CPU %d; %d runs per "
                "size, library and floor alternating; medians. Library: UploadGoods in tables of %d, log on. Floor: "
                "the same requests sent again by a raw client to the same peer. CPU: the process's user and system "
                "time (CLOCK_PROCESS_CPUTIME_ID), the in-process peer's included on both roads.\n",
                options.cpu, options.runs, tableSize);
    std::fflush(stdout);

    // The UDP scales' ports are fixed: a loopback address of this run's own keeps them
    // apart from the tests' emulated scales and from another run.
    const int firstHost = 100 + int(getpid() % 100);
    // One for each model without a peer or with a failed warm-up, and one for each size whose runs
    // failed.
    int failures = 0;
    for (const MModel* model : options.models) {
        QString error;
        const std::unique_ptr<MBenchPeer> peer = startBenchPeer(model->family, firstHost, &error);
        if (!peer) {
            std::fprintf(stderr, "%s: %s\n", model->name, qPrintable(error));
            ++failures;
            continue;
        }
        // One small round first, so that no size pays for the first use of anything; the
        // process is pinned again after it in case something started a thread of its own.
        int requests = 0;
        // The warm-up needs both roads, so a peer that cannot be replayed fails before any size is
        // timed.
        const bool warm = libraryRoad(*peer, *model, catalogueTables(warmUpGoods, tableSize), &requests).ok
                          && floorRoad(*peer).ok;
        if (!warm || !pinTo(options.cpu)) {
            std::printf("%s: FAILED before the first size\n", model->name);
            ++failures;
            continue;
        }
        for (const int count : options.sizes)
            failures += !compare(*peer, *model, count, options.runs);
    }
    // Shows the log file's size after all runs, with the log on for each library road.
    std::printf("component log: EnableLog %s, EnableDebug %s; %s holds %lld bytes\n",
                driverSettings.enableLog ? "on" : "off", driverSettings.enableDebug ? "on" : "off",
                qPrintable(componentLogPath), QFileInfo(componentLogPath).size());
    return failures ? 1 : 0;
}
