// scale-emulator: an emulated scale on a loopback port, printing what it receives.
//   scale-emulator --model smart --listen 127.0.0.1:27706
// Port 0 picks a free port and prints it.

#include "smartscaleemulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QTextStream>

#include <cstdio>

namespace {

QMutex outputMutex;

void printLine(const QString& aLine)
{
    QMutexLocker lock(&outputMutex);
    std::fputs(aLine.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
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

    // Runs until interrupted; the emulator's thread does the work.
    const int result = application.exec();
    emulator.stop();
    return result;
}
