/*
 * Runs a command as a child process with fork and execvpe, giving it an empty standard input and
 * collecting its standard output and error through two pipes. Collection stops when both pipes
 * close or the time limit passes. The argument and environment arrays are all built before the
 * fork. The parent then polls both pipes, kills the child with SIGKILL on time-out, and always
 * reaps it with waitpid before filling in the result.
 */
#include "childrun.h"

#include <QElapsedTimer>

#include <csignal>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The pointers point into the buffers of aTexts and end with the null that exec needs, so aTexts
// must stay alive and unchanged until exec.
std::vector<char*> pointers(QList<QByteArray>& aTexts)
{
    std::vector<char*> list;
    for (QByteArray& text : aTexts)
        list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

} // namespace

MChildResult runChild(const QStringList& aCommand, const QMap<QString, QString>& aEnvironment,
                      const QString& aWorkDir, int aTimeoutMs)
{
    MChildResult result;
    if (aCommand.isEmpty())
        return result;

    // Everything the child needs is made before fork: after it only exec and file calls.
    QList<QByteArray> arguments;
    for (const QString& argument : aCommand)
        arguments.append(argument.toLocal8Bit());
    QList<QByteArray> environment;
    // Inherited variables whose names appear in aEnvironment are dropped here, so a null value
    // removes the variable and any other value replaces it below.
    for (char** entry = environ; *entry; ++entry) {
        const QByteArray text(*entry);
        const QString name = QString::fromLocal8Bit(text.left(text.indexOf('=')));
        if (!aEnvironment.contains(name))
            environment.append(text);
    }
    for (auto it = aEnvironment.cbegin(); it != aEnvironment.cend(); ++it) {
        if (!it.value().isNull())
            environment.append(it.key().toLocal8Bit() + '=' + it.value().toLocal8Bit());
    }
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    const QByteArray workDir = aWorkDir.toLocal8Bit();

    int out[2];
    int err[2];
    if (pipe(out) != 0)
        return result;
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // Standard input comes from /dev/null, so a child that reads input sees end of file at
        // once instead of waiting.
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0)
            dup2(null, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        close(err[0]);
        close(err[1]);
        // Exit codes 126 and 127 mark a failed chdir and a failed exec, and the caller sees them
        // as ordinary exit codes.
        if (!workDir.isEmpty() && chdir(workDir.constData()) != 0)
            _exit(126);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The parent must close its write ends, or the reads below would never see end of file after
    // the child exits.
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        close(out[0]);
        close(err[0]);
        return result;
    }

    QElapsedTimer timer;
    timer.start();
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    QByteArray* sinks[2] = {&result.standardOutput, &result.standardError};
    int open = 2;
    bool timedOut = false;
    while (open > 0) {
        const qint64 left = aTimeoutMs - timer.elapsed();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        // A failed poll, such as one interrupted by a signal, is retried with the remaining time
        // computed again.
        if (poll(fds, 2, static_cast<int>(left)) < 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR also lead to a read, whose 0 or -1 marks that stream done; poll
            // skips entries whose fd is -1.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[65536];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<int>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& fd : fds) {
        if (fd.fd >= 0)
            close(fd.fd);
    }
    if (timedOut)
        kill(pid, SIGKILL);
    int status = 0;
    // Retried until it succeeds, so the child is always reaped, including after the kill.
    while (waitpid(pid, &status, 0) < 0) {
    }
    // A timed-out run counts as not exited, and exitCode stays -1 when the child ended by a
    // signal.
    result.exited = !timedOut && WIFEXITED(status);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
