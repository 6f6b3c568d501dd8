// Goods upload to the smart scale with the goods-to-group link file on, timed against the
// same upload without it.
//
// The component is driven as 1C drives it (SetParameter, Open, UploadGoods in tables of
// 200, Close) against the minimal answering peer. The link file names every PLU of the
// upload, one line each, a group for every thousand. With the file on, each call must
// cost about what it costs without: the file is read once and each call links only its
// own goods.
//
// Usage: bench_linkupload [goods] [--runs N] (default: 100000 goods, 1 run of each, the
// best of the runs counts). Runs itself again in a temporary root folder so that the
// component's log and INI files go there.

#include "answeringpeer.h"
#include "benchhost.h"

#include "buildconsts.h"
#include "importwork.h"
#include "paths.h"
#include "settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using namespace K7Bench;

constexpr int tableSize = 200;
constexpr int goodsPerGroup = 1000;

struct RunResult
{
    bool ok = false;
    double totalMs = 0;
    double cpuMs = 0;
    int linkGroups = 0;   // groups the link map names for the goods, 0 without it
};

// One line per PLU 1 .. aCount: "plu;group;name;picture;second picture".
bool writeLinkFile(const QString& aPath, int aCount)
{
    QFile file(aPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray content;
    for (int plu = 1; plu <= aCount; ++plu) {
        const int group = (plu - 1) / goodsPerGroup + 2;
        content += QStringLiteral("%1;%2;Группа %2;group%2.png;group%2-2.png\n").arg(plu).arg(group).toUtf8();
    }
    return file.write(content) == content.size();
}

RunResult upload(MAnsweringPeer& aPeer, const QStringList& aTables, bool aLinkFile, const QString& aLinkPath)
{
    RunResult result;
    K7Sensor1CDriverNative component;
    Host host(component);
    setSmartScale(host, aPeer.port());
    host.setParameter(QStringLiteral("EnableLinkGoodsAndGroupsFile"), HostArgument::flag(aLinkFile));
    host.setParameter(QStringLiteral("LinkGoodsAndGroupsFile"), HostArgument(aLinkPath));

    QString id;
    if (!host.call(u"Open", {HostArgument(QString())}, &id)) {
        std::fprintf(stderr, "Open failed: %s\n", qPrintable(host.errors().join(QStringLiteral("; "))));
        return result;
    }
    aPeer.takeConnections();
    QElapsedTimer clock;
    clock.start();
    const double cpu = threadCpuMs();
    result.ok = true;
    for (int i = 0; i < aTables.size() && result.ok; ++i) {
        const QString state = i + 1 == aTables.size() ? QStringLiteral("last")
                              : i == 0                 ? QStringLiteral("first")
                                                       : QStringLiteral("regular");
        result.ok = host.call(u"UploadGoods", {HostArgument(id), HostArgument(aTables.at(i)), HostArgument(state)});
    }
    result.totalMs = clock.nsecsElapsed() / 1e6;
    result.cpuMs = threadCpuMs() - cpu;
    if (!result.ok)
        std::fprintf(stderr, "UploadGoods failed: %s\n", qPrintable(host.errors().join(QStringLiteral("; "))));
    host.call(u"Close", {HostArgument(id)});
    aPeer.takeConnections();
    if (aLinkFile && MImportWork::instance()) {
        QSet<int> groups;
        for (const MGroupLink& link : qAsConst(MImportWork::instance()->groups))
            groups.insert(link.owner);
        result.linkGroups = groups.size();
    }
    return result;
}

void print(const char* aName, int aCount, const RunResult& aResult)
{
    std::printf("%-12s %6d goods: total %8.1f ms (%6.1f us/item)  cpu %8.1f ms", aName, aCount, aResult.totalMs,
                aResult.totalMs * 1000 / aCount, aResult.cpuMs);
    if (aResult.linkGroups > 0)
        std::printf("  link groups %d", aResult.linkGroups);
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet(sandboxVariable))
        return runInSandbox(argv);

    int count = 100000;
    int runs = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            count = std::max(1, std::atoi(argv[i]));
    }

    // What the library does when 1C loads it; no Qt application object, as in 1C.
    QCoreApplication::setOrganizationName(QLatin1String(MBuildConsts::organisationName));
    QCoreApplication::setApplicationName(QLatin1String(MBuildConsts::applicationName));
    QCoreApplication::setApplicationVersion(QLatin1String(MBuildConsts::componentVersion));
    driverSettings.load();

    const QString root = qEnvironmentVariable("K7DRIVER_ROOT");
    QDir().mkpath(root);
    const QString linkPath = QDir(root).filePath(QStringLiteral("links.txt"));
    if (!writeLinkFile(linkPath, count)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(linkPath));
        return 1;
    }

    MAnsweringPeer peer;
    if (!peer.start()) {
        std::fprintf(stderr, "the peer cannot listen on 127.0.0.1\n");
        return 1;
    }

    // The tables are 1C's input: built before any clock starts.
    QStringList tables;
    for (int first = 0; first < count; first += tableSize)
        tables.append(goodsTable(first, qMin(tableSize, count - first)));

    std::printf("bench_linkupload: %d goods in UploadGoods calls of %d, best of %d run(s); link file %s "
                "(%lld bytes, one line per PLU, a group per %d PLUs); log INFO, root %s\n",
                count, tableSize, runs, qPrintable(linkPath), QFileInfo(linkPath).size(), goodsPerGroup,
                qPrintable(root));

    // One small round first so that neither side pays for the first use of anything.
    upload(peer, tables.mid(0, 1), true, linkPath);

    RunResult without;
    RunResult with;
    for (int run = 0; run < runs; ++run) {
        const RunResult plain = upload(peer, tables, false, linkPath);
        const RunResult linked = upload(peer, tables, true, linkPath);
        if (!plain.ok || !linked.ok)
            return 1;
        if (run == 0 || plain.totalMs < without.totalMs)
            without = plain;
        if (run == 0 || linked.totalMs < with.totalMs)
            with = linked;
    }
    print("without link", count, without);
    print("with link", count, with);
    std::printf("ratio with / without: %.2f (wall), %.2f (cpu)\n", with.totalMs / without.totalMs,
                with.cpuMs / without.cpuMs);
    std::printf("component log: %s holds %lld bytes\n", qPrintable(componentLogPath),
                QFileInfo(componentLogPath).size());
    return 0;
}
