// The smart-scale driver as 1C runs it: no Qt application object and no event loop on
// the calling thread. Blocking waits alone must carry every exchange, nothing may warn,
// and destroying the driver must close its connection at once. The scale is the
// command-line emulator in a child process (an in-process emulator would need an event
// loop, which needs an application object).

#include "childprocess.h"
#include "scalesensordriver.h"
#include "sensordrivertimings.h"
#include "tests/support/smartscaletesting.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

QStringList warnings;

void recordWarnings(QtMsgType aType, const QMessageLogContext&, const QString& aMessage)
{
    if (aType != QtDebugMsg && aType != QtInfoMsg)
        warnings.append(aMessage);
}

// The emulator program with its output on a pipe, read line by line with a time limit.
class MEmulatorProcess
{
public:
    ~MEmulatorProcess()
    {
        // SIGKILL: the emulator's clean stop on SIGTERM is not needed here, and qemu-user
        // (which runs it in the i386 build) does not always return from a guest's signal
        // handler.
        if (mPid > 0) {
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
        }
        if (mOutput >= 0)
            close(mOutput);
    }

    bool start(const QStringList& aArguments)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        QList<QByteArray> arguments;
        for (const QString& argument : aArguments)
            arguments.append(argument.toLocal8Bit());
        QVector<char*> argv;
        for (QByteArray& argument : arguments)
            argv.append(argument.data());
        argv.append(nullptr);
        const int result = posix_spawnp(&mPid, argv.at(0), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        mOutput = fds[0];
        if (result != 0)
            mPid = -1;
        return result == 0;
    }

    // The next line that matches aPattern, skipping others; empty on time-out.
    QString waitForLine(const QRegularExpression& aPattern, int aTimeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            const int newline = mPending.indexOf('\n');
            if (newline >= 0) {
                const QString line = QString::fromUtf8(mPending.left(newline));
                mPending.remove(0, newline + 1);
                mLines.append(line);
                if (aPattern.match(line).hasMatch())
                    return line;
                continue;
            }
            const qint64 left = aTimeoutMs - clock.elapsed();
            if (left <= 0)
                return QString();
            pollfd descriptor{mOutput, POLLIN, 0};
            if (poll(&descriptor, 1, int(left)) <= 0)
                return QString();
            char buffer[4096];
            const ssize_t got = read(mOutput, buffer, sizeof(buffer));
            if (got <= 0)
                return QString();
            mPending.append(buffer, int(got));
        }
    }

    QStringList linesRead() const { return mLines; }

private:
    QStringList mLines;
    pid_t mPid = -1;
    int mOutput = -1;
    QByteArray mPending;
};

} // namespace

class TestSensorDriverNoApp : public QObject
{
    Q_OBJECT
private slots:
    void uploadWithoutEventLoop()
    {
        QVERIFY(QCoreApplication::instance() == nullptr);
        QCoreApplication::setApplicationName(QStringLiteral("K7 LS515/LS215 scale driver for 1C (Native)."));
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.1.23"));

        QStringList command = K7Test::ownProgramCommand(qEnvironmentVariable("K7_BINARY_DIR")
                                                        + QStringLiteral("/tools/scale-emulator/scale-emulator"));
        command << QStringLiteral("--model") << QStringLiteral("smart") << QStringLiteral("--listen")
                << QStringLiteral("127.0.0.1:0");
        MEmulatorProcess emulator;
        QVERIFY(emulator.start(command));
        const QString listening = emulator.waitForLine(QRegularExpression(QStringLiteral("^Listening on ")), 30000);
        const QRegularExpressionMatch port = QRegularExpression(QStringLiteral(":(\\d+)$")).match(listening);
        QVERIFY2(port.hasMatch(), qPrintable(listening));

        MSensorDriverTimings timings = MSensorDriverTimings::production();
        timings.secondReplyWaitMs = 5000;  // the child may run under an emulator
        MSensorDriverTimingsOverride override(timings);

        qInstallMessageHandler(recordWarnings);
        int before = 0;
        for (int round = 1; round <= 2; ++round) {
            if (round == 2)
                before = K7SmartTesting::openDescriptors();
            auto driver = std::make_unique<MScaleSensorDriver>();
            driver->setAddress(QHostAddress(QStringLiteral("127.0.0.1")));
            driver->setPort(port.captured(1).toInt());
            QVERIFY(driver->testLink());
            MLabelData goods;
            goods.number = 1;
            QVERIFY(driver->uploadGoods({}, {goods}, {}, false));
            QVERIFY(driver->testLink());  // leaves the connection open
            driver.reset();
            // Three connections per round; the last one closes with the driver.
            const QString closed = emulator.waitForLine(
                QRegularExpression(QStringLiteral("^\\[%1\\] closed$").arg(3 * round)), 30000);
            QVERIFY2(!closed.isEmpty(), "the emulator did not see the connection close");
        }
        const int after = K7SmartTesting::openDescriptors();
        qInstallMessageHandler(nullptr);
        QCOMPARE(after, before);
        QCOMPARE(warnings, QStringList());
        // The emulator reports every request that breaks the wire format.
        QCOMPARE(emulator.linesRead().filter(QStringLiteral("VIOLATION")), QStringList());
        QCOMPARE(emulator.linesRead().filter(QStringLiteral("<- ")).size(), 2 * (2 + 6 + 2));
    }
};

QTEST_APPLESS_MAIN(TestSensorDriverNoApp)
#include "tst_sensordrivernoapp.moc"
