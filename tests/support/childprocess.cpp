/*
 * Runs other programs for the tests. runChild builds argv and an environment before fork, then
 * feeds the child's stdin and collects its stdout and stderr in one poll loop under a timeout, and
 * finally reaps it. runPython and the command helpers only build commands for runChild or
 * RunningChild. RunningChild keeps a child running with its stdout on a pipe and splits that
 * output into lines, which waitForLine consumes in order and waitForExit drains before it reaps
 * the child. startScaleEmulator starts the emulator on a port the system picks and reads that port
 * back from the emulator's output.
 */
#include "childprocess.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QList>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The process's own environment: runChild filters and extends a copy of it, and
// RunningChild::start passes it on unchanged.
extern char** environ;

namespace K7Test {

namespace {

// The returned pointers point into aTexts' buffers, so aTexts must outlive the vector and stay
// unmodified. The trailing nullptr ends the list as exec expects.
std::vector<char*> pointers(QList<QByteArray>& aTexts)
{
    std::vector<char*> list;
    for (QByteArray& text : aTexts)
        list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

// Setting the descriptor to -1 makes repeated calls harmless, and it tells the poll loop that this
// stream is finished, since poll skips negative descriptors.
void closeDescriptor(int& aDescriptor)
{
    if (aDescriptor >= 0) {
        close(aDescriptor);
        aDescriptor = -1;
    }
}

// True only for failures that mean "try again". A read returning 0 (end of stream) is not one, so
// the caller closes that stream.
bool retryLater(ssize_t aResult)
{
    return aResult < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK);
}

} // namespace

ChildResult runChild(const QStringList& aCommand, const ChildOptions& aOptions)
{
    ChildResult result;
    if (aCommand.isEmpty())
        return result;

    // Everything the child needs is made before fork: after it only plain system calls.
    QList<QByteArray> arguments;
    // On an empty command or any failing pipe or fork, the result comes back untouched.
    for (const QString& argument : aCommand)
        arguments.append(argument.toLocal8Bit());
    QList<QByteArray> environment;
    for (char** entry = environ; *entry; ++entry) {
        const QByteArray text(*entry);
        const QString name = QString::fromLocal8Bit(text.left(text.indexOf('=')));
        // Every variable named in aOptions.environment is dropped from the inherited set. A null
        // value therefore removes the variable, while an empty non-null value sets it to empty.
        if (!aOptions.environment.contains(name))
            environment.append(text);
    }
    for (auto it = aOptions.environment.cbegin(); it != aOptions.environment.cend(); ++it) {
        if (!it.value().isNull())
            environment.append(it.key().toLocal8Bit() + '=' + it.value().toLocal8Bit());
    }
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    const QByteArray workDir = aOptions.workDir.toLocal8Bit();

    // Index 0 of each pipe is the read end and index 1 the write end. The child gets in[0], out[1]
    // and err[1].
    int in[2];
    int out[2];
    int err[2];
    if (pipe(in) != 0)
        return result;
    if (pipe(out) != 0) {
        close(in[0]);
        close(in[1]);
        return result;
    }
    if (pipe(err) != 0) {
        for (int descriptor : {in[0], in[1], out[0], out[1]})
            close(descriptor);
        return result;
    }

    // A child that exits before reading all its input must not kill the test with SIGPIPE;
    // the write then fails with EPIPE instead. The child gets the old disposition back.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction previous = {};
    sigaction(SIGPIPE, &ignore, &previous);

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        // The child closes its copy of in[1]; otherwise it would hold its own stdin open and never
        // see end of input.
        for (int descriptor : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            if (descriptor > STDERR_FILENO)
                close(descriptor);
        }
        sigaction(SIGPIPE, &previous, nullptr);
        // Exit code 126 means chdir failed and 127 means exec failed. Both reach the caller as
        // exitCode.
        if (!workDir.isEmpty() && chdir(workDir.constData()) != 0)
            _exit(126);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The parent closes the child's ends so that its reads on out and err reach end of stream once
    // the child exits.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        sigaction(SIGPIPE, &previous, nullptr);
        return result;
    }

    // Input and output go through one poll: a child that fills its output pipe before it
    // has read all its input is drained while we keep writing.
    fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    QByteArray* sinks[2] = {&result.standardOutput, &result.standardError};
    pollfd& input = fds[2];
    const QByteArray& bytes = aOptions.input;
    int written = 0;
    // With no input, the child sees end of stdin at once.
    if (bytes.isEmpty())
        closeDescriptor(input.fd);

    QElapsedTimer timer;
    timer.start();
    bool abandoned = false; // timed out, or poll itself failed
    while (fds[0].fd >= 0 || fds[1].fd >= 0 || input.fd >= 0) {
        // One deadline covers the whole loop. With timeoutMs 5000 and 4800 ms gone, poll waits at
        // most 200 ms.
        const qint64 left = aOptions.timeoutMs - timer.elapsed();
        if (left <= 0) {
            abandoned = true;
            break;
        }
        if (poll(fds, 3, static_cast<int>(left)) < 0) {
            if (errno == EINTR)
                continue;
            abandoned = true;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR also lead to a read, so a closed pipe reads 0 and is closed
            // instead of being polled again.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
                continue;
            char buffer[65536];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0)
                sinks[i]->append(buffer, static_cast<int>(n));
            else if (!retryLater(n))
                closeDescriptor(fds[i].fd);
        }
        if (input.fd >= 0 && (input.revents & (POLLOUT | POLLHUP | POLLERR | POLLNVAL))) {
            // written is the offset reached so far, so a partial write resumes from there in the
            // next round.
            const ssize_t n = write(input.fd, bytes.constData() + written, size_t(bytes.size() - written));
            if (n >= 0)
                written += static_cast<int>(n);
            // A child that has exited makes the write fail with EPIPE; input then stops without
            // failing the run.
            if ((n < 0 && !retryLater(n)) || written == bytes.size())
                closeDescriptor(input.fd);
        }
    }
    for (pollfd& fd : fds)
        closeDescriptor(fd.fd);
    sigaction(SIGPIPE, &previous, nullptr);

    if (abandoned)
        kill(pid, SIGKILL);
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // A timeout, a failed poll or death by a signal all leave exited false and exitCode -1.
    result.exited = !abandoned && waited == pid && WIFEXITED(status);
    result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
    return result;
}

ChildResult runPython(const QString& aScript, const QStringList& aArguments, const QByteArray& aInput)
{
    ChildOptions options;
    options.input = aInput;
    // aArguments follow the script, so Python sees them as sys.argv[1:].
    return runChild(QStringList {QStringLiteral("python3"), QStringLiteral("-c"), aScript} + aArguments, options);
}

QStringList ownProgramCommand(const QString& aProgram)
{
    // K7_TEST_EMULATOR is split on spaces into a command prefix. For example, "qemu-arm -L /x"
    // gives qemu-arm, -L, /x and then the program; if the variable is unset or empty, only the
    // program is run.
    QStringList command = qEnvironmentVariable("K7_TEST_EMULATOR").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    command << aProgram;
    return command;
}

QStringList scaleEmulatorCommand()
{
    return ownProgramCommand(qEnvironmentVariable("K7_BINARY_DIR") + QStringLiteral("/tools/scale-emulator/scale-emulator"));
}

RunningChild::~RunningChild()
{
    // Whatever is still running is killed and reaped here, so a test that fails midway leaves no
    // process behind.
    if (mPid > 0) {
        kill(mPid, SIGKILL);
        waitpid(mPid, nullptr, 0);
    }
    if (mOutput >= 0)
        close(mOutput);
}

bool RunningChild::start(const QStringList& aCommand)
{
    // Each object starts at most one child. After a failed spawn, mOutput still holds the read
    // end, so later calls also return false.
    if (mPid > 0 || mOutput >= 0 || aCommand.isEmpty())
        return false;
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    QList<QByteArray> arguments;
    for (const QString& argument : aCommand)
        arguments.append(argument.toLocal8Bit());
    std::vector<char*> argv = pointers(arguments);
    const int result = posix_spawnp(&mPid, argv.at(0), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so that reads see end of output once the child exits.
    close(fds[1]);
    mOutput = fds[0];
    if (result != 0)
        mPid = -1;
    return result == 0;
}

QString RunningChild::waitForLine(const QRegularExpression& aPattern, int aTimeoutMs)
{
    QDeadlineTimer deadline(aTimeoutMs);
    for (;;) {
        // mNext persists between calls. Lines already examined, matched or not, are never offered
        // to a later wait.
        while (mNext < mLines.size()) {
            const QString line = mLines.at(mNext++);
            if (aPattern.match(line).hasMatch())
                return line;
        }
        // The empty string stands for a timeout or the end of output.
        if (!readMore(deadline))
            return QString();
    }
}

int RunningChild::waitForExit(int aTimeoutMs)
{
    QDeadlineTimer deadline(aTimeoutMs);
    while (readMore(deadline)) {
    }
    // -1 if the output did not end before the deadline; the child is then left for the destructor.
    // It is also -1 if the child was already reaped.
    if (!mEnded || mPid <= 0)
        return -1;
    int status = 0;
    if (waitpid(mPid, &status, 0) != mPid)
        return -1;
    mPid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void RunningChild::sendSignal(int aSignal)
{
    if (mPid > 0)
        kill(mPid, aSignal);
}

bool RunningChild::readMore(const QDeadlineTimer& aDeadline)
{
    const qint64 left = aDeadline.remainingTime();
    if (mOutput < 0 || mEnded || left <= 0)
        return false;
    pollfd descriptor{mOutput, POLLIN, 0};
    // A poll timeout or error returns false without marking the end, so a later call can read
    // again.
    if (poll(&descriptor, 1, int(left)) <= 0)
        return false;
    char buffer[4096];
    const ssize_t got = read(mOutput, buffer, sizeof(buffer));
    // Both end of stream and a read error mark the output as ended for good.
    if (got <= 0) {
        mEnded = true;
        return false;
    }
    mPending.append(buffer, int(got));
    // A trailing piece without a newline waits in mPending. For example, "ab\ncd" yields the line
    // "ab" and keeps "cd".
    for (int newline = mPending.indexOf('\n'); newline >= 0; newline = mPending.indexOf('\n')) {
        mLines.append(QString::fromUtf8(mPending.left(newline)));
        mPending.remove(0, newline + 1);
    }
    return true;
}

quint16 startScaleEmulator(RunningChild& aChild, const QString& aModel, int aTimeoutMs)
{
    // Port 0 lets the system choose a free port, which the emulator then reports.
    const QStringList arguments{QStringLiteral("--model"), aModel, QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")};
    if (!aChild.start(scaleEmulatorCommand() + arguments))
        return 0;
    const QString listening = aChild.waitForLine(QRegularExpression(QStringLiteral("^Listening on ")), aTimeoutMs);
    const QRegularExpressionMatch port =
        QRegularExpression(QStringLiteral("^Listening on 127\\.0\\.0\\.1:(\\d+)$")).match(listening);
    // 0 means the start failed, no line came in time, or the line didn't match this exact form.
    return port.hasMatch() ? quint16(port.captured(1).toUInt()) : 0;
}

} // namespace K7Test
