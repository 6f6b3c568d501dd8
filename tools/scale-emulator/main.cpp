// scale-emulator: an emulated scale on a loopback port, printing what it receives.
//   scale-emulator --model smart --listen 127.0.0.1:27706
// Port 0 picks a free port and prints it. SIGTERM or SIGINT ends it with exit code 0
// after a summary of what the scale received.

#include "smartscaleemulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QSocketNotifier>
#include <QTextStream>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

QMutex outputMutex;

// Written by the signal handler, read by the event loop: nothing but write(2) may run
// inside a handler, so the quitting happens on the main thread.
int signalPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

bool installStopSignals()
{
    if (::pipe(signalPipe) != 0)
        return false;
    for (const int fd : signalPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

void printLine(const QString& aLine)
{
    QMutexLocker lock(&outputMutex);
    std::fputs(aLine.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString quotedText(const QVariant& aValue)
{
    return QLatin1Char('"') + aValue.toString() + QLatin1Char('"');
}

// "key=value" for each key of aRecord in the given order; texts in quotes.
QString fields(const QVariantMap& aRecord, std::initializer_list<const char*> aKeys)
{
    QStringList parts;
    for (const char* key : aKeys) {
        const QString name = QString::fromLatin1(key);
        const QVariant value = aRecord.value(name);
        const bool text = value.userType() == QMetaType::QString;
        parts.append(name + QLatin1Char('=') + (text ? quotedText(value) : value.toString()));
    }
    return parts.join(QLatin1Char(' '));
}

// What the scale holds and how it was talked to, for a person to check a run at a glance.
void printSummary(const MSmartScaleEmulator& aEmulator)
{
    constexpr int violationsShown = 5;
    constexpr int groupsShown = 3;
    constexpr int goodsShown = 5;

    const QList<MSmartRequestRecord> requests = aEmulator.requests();
    QStringList commandOrder;
    QMap<QString, int> commandCounts;
    for (const MSmartRequestRecord& request : requests) {
        if (!commandCounts.contains(request.command))
            commandOrder.append(request.command);
        ++commandCounts[request.command];
    }
    QStringList perCommand;
    for (const QString& command : commandOrder)
        perCommand.append(QStringLiteral("%1 %2").arg(command).arg(commandCounts.value(command)));

    printLine(QStringLiteral("Summary:"));
    printLine(QStringLiteral("  connections: %1").arg(aEmulator.connectionCount()));
    printLine(QStringLiteral("  requests: %1%2")
                  .arg(requests.size())
                  .arg(perCommand.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(perCommand.join(QStringLiteral(", ")))));

    const QStringList violations = aEmulator.violations();
    printLine(QStringLiteral("  violations: %1").arg(violations.size()));
    for (int i = 0; i < violations.size() && i < violationsShown; ++i)
        printLine(QStringLiteral("    %1").arg(violations.at(i)));

    const QList<QVariantMap> groups = aEmulator.groups();
    printLine(QStringLiteral("  groups: %1").arg(groups.size()));
    for (int i = 0; i < groups.size() && i < groupsShown; ++i)
        printLine(QStringLiteral("    ") + fields(groups.at(i), {"group-no", "group-name"}));

    const QList<QVariantMap> goods = aEmulator.goods();
    printLine(QStringLiteral("  goods: %1").arg(goods.size()));
    for (int i = 0; i < goods.size() && i < goodsShown; ++i)
        printLine(QStringLiteral("    ")
                  + fields(goods.at(i), {"goods-no", "goods-name", "goods-price", "goods-owner-group", "goods-label"}));

    const QList<QVariantMap> labels = aEmulator.labels();
    printLine(QStringLiteral("  labels: %1").arg(labels.size()));
    for (const QVariantMap& label : labels)
        printLine(QStringLiteral("    ") + fields(label, {"label-no", "label-filename-format", "label-filename-map"}));

    const QMap<QString, MSmartFileRecord> files = aEmulator.files();
    printLine(QStringLiteral("  files: %1").arg(files.size()));
    for (const MSmartFileRecord& file : files)
        printLine(QStringLiteral("    %1 (%2 bytes)").arg(file.name).arg(file.data.size()));
}

} // namespace

int main(int argc, char* argv[])
{
    // First of all, so that a stop signal that comes early still ends the program cleanly.
    if (!installStopSignals()) {
        std::fprintf(stderr, "scale-emulator: cannot watch for SIGTERM and SIGINT\n");
        return 1;
    }
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("scale-emulator"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Emulated scale for tests, on a 127.0.0.0/8 address only."));
    parser.addHelpOption();
    const QCommandLineOption modelOption(QStringLiteral("model"), QStringLiteral("Scale family: smart, ls or lsm3."),
                                         QStringLiteral("model"), QStringLiteral("smart"));
    const QCommandLineOption listenOption(QStringLiteral("listen"), QStringLiteral("Address and port; port 0 picks a free one."),
                                          QStringLiteral("address:port"), QStringLiteral("127.0.0.1:27706"));
    const QCommandLineOption applicationOption(QStringLiteral("application"),
                                               QStringLiteral("Application name the requests must carry."),
                                               QStringLiteral("name"), QStringLiteral("K7 LS515/LS215 scale driver for 1C (Native)."));
    const QCommandLineOption versionOption(QStringLiteral("app-version"),
                                           QStringLiteral("Application version the requests must carry."),
                                           QStringLiteral("version"), QStringLiteral("1.0.1.23"));
    const QCommandLineOption passwordOption(QStringLiteral("password"),
                                            QStringLiteral("Password that RebootScale and TareWeight must carry."),
                                            QStringLiteral("password"));
    parser.addOptions({modelOption, listenOption, applicationOption, versionOption, passwordOption});
    parser.process(application);

    const QString model = parser.value(modelOption);
    if (model == QLatin1String("ls") || model == QLatin1String("lsm3")) {
        std::fprintf(stderr, "scale-emulator: model %s is not served yet\n", qPrintable(model));
        return 2;
    }
    if (model != QLatin1String("smart")) {
        std::fprintf(stderr, "scale-emulator: unknown model %s\n", qPrintable(model));
        return 2;
    }

    const QString listen = parser.value(listenOption);
    const int colon = listen.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    const int port = listen.mid(colon + 1).toInt(&portOk);
    const QHostAddress address(listen.left(colon));
    if (colon < 0 || !portOk || port < 0 || port > 65535 || address.isNull()) {
        std::fprintf(stderr, "scale-emulator: --listen wants ADDRESS:PORT, got %s\n", qPrintable(listen));
        return 2;
    }

    MSmartScaleEmulator emulator;
    MSmartRequestDefaults defaults;
    defaults.application = parser.value(applicationOption);
    defaults.version = parser.value(versionOption);
    emulator.setDefaults(defaults);
    emulator.setPassword(parser.value(passwordOption));
    emulator.setEcho(printLine);
    if (!emulator.start(address, quint16(port))) {
        std::fprintf(stderr, "scale-emulator: cannot listen on %s (only 127.0.0.0/8 is allowed)\n", qPrintable(listen));
        return 1;
    }
    printLine(QStringLiteral("Listening on %1:%2").arg(address.toString()).arg(emulator.port()));

    QSocketNotifier stopNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &application, [] {
        char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });

    // Runs until a stop signal; the emulator's thread does the work.
    application.exec();
    emulator.stop();
    printSummary(emulator);
    return 0;
}
