#include "childprocess.h"

#include <QElapsedTimer>
#include <QList>

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace K7Test {

namespace {

std::vector<char*> pointers(QList<QByteArray>& aTexts)
{
    std::vector<char*> list;
    for (QByteArray& text : aTexts)
        list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

void closeDescriptor(int& aDescriptor)
{
    if (aDescriptor >= 0) {
        close(aDescriptor);
        aDescriptor = -1;
    }
}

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
    for (const QString& argument : aCommand)
        arguments.append(argument.toLocal8Bit());
    QList<QByteArray> environment;
    for (char** entry = environ; *entry; ++entry) {
        const QByteArray text(*entry);
        const QString name = QString::fromLocal8Bit(text.left(text.indexOf('=')));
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
        for (int descriptor : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            if (descriptor > STDERR_FILENO)
                close(descriptor);
        }
        sigaction(SIGPIPE, &previous, nullptr);
        if (!workDir.isEmpty() && chdir(workDir.constData()) != 0)
            _exit(126);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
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
    if (bytes.isEmpty())
        closeDescriptor(input.fd);

    QElapsedTimer timer;
    timer.start();
    bool abandoned = false; // timed out, or poll itself failed
    while (fds[0].fd >= 0 || fds[1].fd >= 0 || input.fd >= 0) {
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
            const ssize_t n = write(input.fd, bytes.constData() + written, size_t(bytes.size() - written));
            if (n >= 0)
                written += static_cast<int>(n);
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
    result.exited = !abandoned && waited == pid && WIFEXITED(status);
    result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
    return result;
}

QStringList ownProgramCommand(const QString& aProgram)
{
    QStringList command = qEnvironmentVariable("K7_TEST_EMULATOR").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    command << aProgram;
    return command;
}

} // namespace K7Test
