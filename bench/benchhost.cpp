/*
 * Helpers shared by the upload benchmarks. They run the program again in a throwaway root and time
 * the calling thread's CPU. They also build the synthetic goods and the settings that point the
 * component at the local peer. goodsName and goodsDescription feed goodsTable and bench_upload's
 * goods list alike, so both roads carry the same text.
 */
#include "benchhost.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace K7Bench {

namespace {

QString xmlEscaped(const QString& aText)
{
    // Tabs become a character reference because an XML parser turns a literal tab in an attribute
    // value into a space, and goodsDescription holds one.
    return aText.toHtmlEscaped().replace(QLatin1Char('\t'), QLatin1String("&#9;"));
}

} // namespace

int runInSandbox(char** aArgv)
{
    QTemporaryDir sandbox(QDir::tempPath() + QStringLiteral("/k7-bench-XXXXXX"));
    if (!sandbox.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QByteArray root = QFile::encodeName(sandbox.filePath(QStringLiteral("root")));
    const QByteArray config = QFile::encodeName(sandbox.filePath(QStringLiteral("config")));
    setenv("K7DRIVER_ROOT", root.constData(), 1);
    setenv("XDG_CONFIG_HOME", config.constData(), 1);
    setenv(sandboxVariable, "1", 1);
    // Flushing before fork keeps buffered output from being written by both processes.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        // The child runs this same program with the same arguments. Because sandboxVariable is now
        // set, its main goes on to the benchmark instead of forking again. 127 reports a failed
        // exec.
        execv("/proc/self/exe", aArgv);
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return 1;
    // A child killed by a signal counts as failure; the temporary folder is removed when sandbox
    // goes out of scope.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

QString goodsName(int aIndex)
{
    return QStringLiteral("Товар \"Свежий\" №%1 / 1 кг").arg(aIndex);
}

QString goodsDescription(int aIndex)
{
    return QStringLiteral("Состав: молоко, сахар; партия %1\tсрок 5 дней").arg(aIndex);
}

QString goodsTable(int aFirst, int aCount)
{
    QString xml = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?><Table>)");
    for (int i = aFirst; i < aFirst + aCount; ++i) {
        xml += QStringLiteral(R"(<Record PLU="%1" Code="%2" Name="%3" Price="%4" Description="%5" ShelfLife="5" IsWeightGoods="true"/>)")
                   .arg(i + 1)
                   .arg(1000 + i)
                   .arg(xmlEscaped(goodsName(i + 1)))
                   .arg(QString::number(12.5 + i % 100, 'f', 2))
                   .arg(xmlEscaped(goodsDescription(i + 1)));
    }
    return xml + QStringLiteral("</Table>");
}

void setSmartScale(Host& aHost, quint16 aPort)
{
    aHost.setParameter(QStringLiteral("ScaleModel"), HostArgument::number(0));
    aHost.setParameter(QStringLiteral("ScaleIP"), HostArgument(QStringLiteral("127.0.0.1")));
    aHost.setParameter(QStringLiteral("ScalePort"), HostArgument::number(aPort));
    aHost.setParameter(QStringLiteral("EnableSendImagesToScale"), HostArgument::flag(false));
    aHost.setParameter(QStringLiteral("DefaultLabelFormat"), HostArgument(QString()));
    // Debug off keeps the component's log at INFO during the runs.
    aHost.setParameter(QStringLiteral("EnableDebug"), HostArgument::flag(false));
}

} // namespace K7Bench
