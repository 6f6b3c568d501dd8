// scale-emulator: an emulated scale on a loopback port, printing what it receives.
//   scale-emulator --model smart --listen 127.0.0.1:27706
//   scale-emulator --model ls --listen 127.0.0.1:5001
//   scale-emulator --model lsm3 --listen 127.0.0.1:5002
// Port 0 picks a free port and prints it. SIGTERM or SIGINT ends it with exit code 0
// after a summary of what the scale received.

#include "lsm3scaleemulator.h"
#include "lsscaleemulator.h"
#include "smartscaleemulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QSocketNotifier>
#include <QTextStream>

#include <algorithm>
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

// errno is saved and restored because write may change it and the interrupted code may be about to
// read it. The write result is ignored: the pipe is non-blocking, so a full pipe cannot stall the
// handler, and any byte already waiting is enough to wake the loop.
void onStopSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

// Returns false if the pipe or either sigaction fails. Both pipe ends are close-on-exec and
// non-blocking. SA_RESTART makes system calls interrupted by a stop signal resume, not fail with
// EINTR.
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
    // printLine is called both by the emulator's echo and by the main thread, and the mutex keeps
    // each line whole. Flushing every line lets a reader on a pipe see each frame as it comes.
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

// The summary's request and violation lines: each command counted, in the order it first
// came (aCommands has one entry per request), then the first few violations.
void printRequestsAndViolations(const QStringList& aCommands, const QStringList& aViolations)
{
    constexpr int violationsShown = 5;

    QStringList commandOrder;
    QMap<QString, int> commandCounts;
    // For example, commands A, B, A print "requests: 3 (A 2, B 1)". QMap alone would sort the
    // names, so the separate list keeps the order in which they first came.
    for (const QString& command : aCommands) {
        if (!commandCounts.contains(command))
            commandOrder.append(command);
        ++commandCounts[command];
    }
    QStringList perCommand;
    for (const QString& command : commandOrder)
        perCommand.append(QStringLiteral("%1 %2").arg(command, QString::number(commandCounts.value(command))));
    printLine(QStringLiteral("  requests: %1%2")
                  .arg(aCommands.size())
                  .arg(perCommand.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(perCommand.join(QStringLiteral(", ")))));

    // The count covers every violation, though only the first five are printed below it.
    printLine(QStringLiteral("  violations: %1").arg(aViolations.size()));
    for (int i = 0; i < aViolations.size() && i < violationsShown; ++i)
        printLine(QStringLiteral("    %1").arg(aViolations.at(i)));
}

// What the scale holds and how it was talked to, for a person to check a run at a glance.
void printSummary(const MSmartScaleEmulator& aEmulator)
{
    constexpr int groupsShown = 3;
    constexpr int goodsShown = 5;

    printLine(QStringLiteral("Summary:"));
    printLine(QStringLiteral("  connections: %1").arg(aEmulator.connectionCount()));
    printRequestsAndViolations(aEmulator.commands(), aEmulator.violations());

    const QList<QVariantMap> groups = aEmulator.groups();
    printLine(QStringLiteral("  groups: %1").arg(groups.size()));
    // At most three groups and five goods are shown, while every label and file is listed.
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
        printLine(QStringLiteral("    %1 (%2 bytes)").arg(file.name, QString::number(file.data.size())));
}

void printSummary(const MLSM3ScaleEmulator& aEmulator)
{
    constexpr int plusShown = 5;

    const QList<MLSM3RequestRecord> requests = aEmulator.requests();
    QStringList commands;
    // -1 means the request had no header. Otherwise command and subcommand print as two-digit
    // uppercase hex, for example command 0x5 with subcommand 0x1A gives "05/1A".
    for (const MLSM3RequestRecord& request : requests)
        commands.append(request.command < 0
                            ? QStringLiteral("no header")
                            : QStringLiteral("%1/%2")
                                  .arg(QString::number(request.command, 16).toUpper().rightJustified(2, QLatin1Char('0')),
                                       QString::number(request.subCommand, 16).toUpper().rightJustified(2, QLatin1Char('0'))));

    printLine(QStringLiteral("Summary:"));
    printRequestsAndViolations(commands, aEmulator.violations());

    const QMap<int, MLSM3PluRecord> plus = aEmulator.plus();
    printLine(QStringLiteral("  PLUs: %1 (%2 writes)").arg(plus.size()).arg(aEmulator.pluWrites().size()));
    int shown = 0;
    // The map iterates in ascending PLU number, so these are the five lowest numbers.
    for (auto plu = plus.cbegin(); plu != plus.cend() && shown < plusShown; ++plu, ++shown)
        printLine(QStringLiteral("    number=%1 name=\"").arg(plu->number) + plu->name
                  + QStringLiteral("\" price=%1.%2 label=%3")
                        .arg(plu->priceHundredths / 100)
                        .arg(plu->priceHundredths % 100, 2, 10, QLatin1Char('0'))
                        .arg(plu->labelNumber));

    // Notes 1 to 4 are each reported by their size alone.
    for (int noteNo = 1; noteNo <= 4; ++noteNo)
        printLine(QStringLiteral("  note %1: %2").arg(noteNo).arg(aEmulator.notes(noteNo).size()));

    const QMap<int, QByteArray> formats = aEmulator.labelFormats();
    const QMap<int, QByteArray> maps = aEmulator.labelMaps();
    // A label may have a format, a map or both. Sorting and removing duplicates counts it once:
    // formats 1, 2 and maps 2, 3 give labels 1, 2, 3.
    QList<int> labelNumbers = formats.keys() + maps.keys();
    std::sort(labelNumbers.begin(), labelNumbers.end());
    labelNumbers.erase(std::unique(labelNumbers.begin(), labelNumbers.end()), labelNumbers.end());
    printLine(QStringLiteral("  labels: %1").arg(labelNumbers.size()));
    for (const int label : labelNumbers)
        printLine(QStringLiteral("    label %1: format %2 bytes, map %3 bytes")
                      .arg(label)
                      .arg(formats.value(label).size())
                      .arg(maps.value(label).size()));

    const QMap<int, QByteArray> fonts = aEmulator.fonts();
    printLine(QStringLiteral("  fonts: %1").arg(fonts.size()));
    for (auto font = fonts.cbegin(); font != fonts.cend(); ++font)
        printLine(QStringLiteral("    font %1: %2 bytes").arg(font.key()).arg(font->size()));
}

void printSummary(const MLSScaleEmulator& aEmulator)
{
    // The parameter tells the 0x0E requests apart; for every other command it numbers
    // frames or chunks, and the count per command says more.
    QStringList commands = aEmulator.commands();
    for (QString& command : commands) {
        // For example, "0B/3" becomes "0B", while "0E/..." entries stay whole.
        if (!command.startsWith(QLatin1String("0E/")))
            command = command.section(QLatin1Char('/'), 0, 0);
    }
    printLine(QStringLiteral("Summary:"));
    printRequestsAndViolations(commands, aEmulator.violations());
    printLine(QStringLiteral("  sessions completed: %1").arg(aEmulator.completedSessions()));
    const qint64 code = aEmulator.lastSessionCode();
    // A negative code means none was seen; any other prints padded to eight digits with leading
    // zeros.
    printLine(QStringLiteral("  last session code: %1")
                  .arg(code < 0 ? QStringLiteral("none") : QStringLiteral("%1").arg(code, 8, 10, QLatin1Char('0'))));
    printLine(QStringLiteral("  PLUs: %1").arg(aEmulator.plus().size()));
    printLine(QStringLiteral("  messages: %1").arg(aEmulator.messages().size()));
    printLine(QStringLiteral("  labels: %1").arg(aEmulator.labels().size()));
    printLine(QStringLiteral("  ext blocks: %1").arg(aEmulator.extTextBlocks().size()));
    printLine(QStringLiteral("  keys: %1").arg(aEmulator.remoteKeys().size()));
    printLine(QStringLiteral("  fonts: %1").arg(aEmulator.fonts().size()));
    const MLSFirmwareRecord firmware = aEmulator.firmware();
    printLine(QStringLiteral("  firmware: %1")
                  .arg(!firmware.started ? QStringLiteral("none")
                                         : QStringLiteral("%1 blocks, version bytes %2 %3, %4")
                                               .arg(firmware.blocks.size())
                                               .arg(firmware.versionLow)
                                               .arg(firmware.versionHigh)
                                               .arg(!firmware.ended        ? QStringLiteral("not ended")
                                                    : firmware.checksumOk ? QStringLiteral("ended, checksum right")
                                                                          : QStringLiteral("ended, checksum wrong"))));
}

// Prints what the scale receives as it comes and runs until a stop signal, then stops the
// emulator and prints the summary. aCannot names what failed on a refused address ("bind"
// for a datagram service, "listen on" for a stream one).
template <class Emulator>
int serveUntilStopped(QCoreApplication& aApplication, Emulator& aEmulator, const QHostAddress& aAddress, quint16 aPort,
                      const QString& aListen, const char* aCannot)
{
    // The echo is set before start, so even the first frames are printed.
    aEmulator.setEcho(printLine);
    if (!aEmulator.start(aAddress, aPort)) {
        std::fprintf(stderr, "scale-emulator: cannot %s %s (only 127.0.0.0/8 is allowed)\n", aCannot, qPrintable(aListen));
        return 1;
    }
    // port() reports the port actually bound, which is how a requested port 0 shows the one
    // picked.
    printLine(QStringLiteral("Listening on %1:%2").arg(aAddress.toString(), QString::number(aEmulator.port())));

    QSocketNotifier stopNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &aApplication, [] {
        char bytes[16];
        // Every waiting byte is read so that repeated signals do not fire the notifier again. The
        // non-blocking read returns -1 once the pipe is empty, which ends the loop.
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });

    // The emulator's thread does the work meanwhile.
    aApplication.exec();
    // The summary is printed only after stop, from the emulator's state at that point.
    aEmulator.stop();
    printSummary(aEmulator);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // First of all, so that a stop signal that comes early still ends the program cleanly.
    if (!installStopSignals()) {
        // Exit code 1 is for failures while running; usage errors below exit with 2.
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
    const QCommandLineOption listenOption(QStringLiteral("listen"), QStringLiteral("Address and port; port 0 picks a free one (ls: 127.0.0.1:5001, lsm3: 127.0.0.1:5002 by default)."),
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
    if (model != QLatin1String("smart") && model != QLatin1String("ls") && model != QLatin1String("lsm3")) {
        std::fprintf(stderr, "scale-emulator: unknown model %s\n", qPrintable(model));
        return 2;
    }

    // The LS215 and the LS215 M3 serve the ports their drivers send to by default.
    QString listen = parser.value(listenOption);
    // The model picks the default port only when --listen is not given, so an explicit value
    // always wins.
    if (!parser.isSet(listenOption) && model == QLatin1String("ls"))
        listen = QStringLiteral("127.0.0.1:5001");
    else if (!parser.isSet(listenOption) && model == QLatin1String("lsm3"))
        listen = QStringLiteral("127.0.0.1:5002");
    const int colon = listen.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    const int port = listen.mid(colon + 1).toInt(&portOk);
    const QHostAddress address(listen.left(colon));
    // Port 0 passes here on purpose, since it asks for a free port.
    if (colon < 0 || !portOk || port < 0 || port > 65535 || address.isNull()) {
        std::fprintf(stderr, "scale-emulator: --listen wants ADDRESS:PORT, got %s\n", qPrintable(listen));
        return 2;
    }

    // The application, version and password options are parsed for every model but used only by
    // the smart emulator below.
    if (model == QLatin1String("ls")) {
        MLSScaleEmulator emulator;
        return serveUntilStopped(application, emulator, address, quint16(port), listen, "bind");
    }
    if (model == QLatin1String("lsm3")) {
        MLSM3ScaleEmulator emulator;
        return serveUntilStopped(application, emulator, address, quint16(port), listen, "bind");
    }

    MSmartScaleEmulator emulator;
    MSmartRequestDefaults defaults;
    defaults.application = parser.value(applicationOption);
    defaults.version = parser.value(versionOption);
    emulator.setDefaults(defaults);
    emulator.setPassword(parser.value(passwordOption));
    return serveUntilStopped(application, emulator, address, quint16(port), listen, "listen on");
}
