#pragma once
// Runs a program to its end with bytes on its standard input, collecting its standard
// output and exit code. Plain fork, exec, pipes and waitpid: QProcess loses its children
// when the test itself runs under qemu-user (the i386 build).

#include <QByteArray>
#include <QElapsedTimer>
#include <QStringList>

#include <csignal>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace K7DriverTest {

// The exit code, or -1 when the program could not run, was killed or outlived aTimeoutMs.
inline int runProgram(const QStringList& aCommand, const QByteArray& aInput, QByteArray& aOutput,
                      int aTimeoutMs = 30000)
{
    aOutput.clear();
    if (aCommand.isEmpty())
        return -1;
    QList<QByteArray> arguments;
    for (const QString& argument : aCommand)
        arguments.append(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0)
        return -1;
    if (pipe(fromChild) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        close(toChild[0]);
        close(toChild[1]);
        close(fromChild[0]);
        close(fromChild[1]);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    if (pid < 0) {
        close(toChild[1]);
        close(fromChild[0]);
        return -1;
    }
    fcntl(toChild[1], F_SETFL, O_NONBLOCK);
    // A child that exits early must not kill the test with SIGPIPE.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    int written = 0;
    if (aInput.isEmpty()) {
        close(toChild[1]);
        toChild[1] = -1;
    }
    QElapsedTimer clock;
    clock.start();
    bool open = true;
    while (open && clock.elapsed() < aTimeoutMs) {
        pollfd descriptors[2] = {{fromChild[0], POLLIN, 0}, {toChild[1], POLLOUT, 0}};
        if (poll(descriptors, toChild[1] >= 0 ? 2 : 1, 100) < 0)
            break;
        if (toChild[1] >= 0 && (descriptors[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t sent = write(toChild[1], aInput.constData() + written, size_t(aInput.size() - written));
            if (sent > 0)
                written += int(sent);
            if (sent < 0 || written == aInput.size()) {
                close(toChild[1]);
                toChild[1] = -1;
            }
        }
        if (descriptors[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[65536];
            const ssize_t got = read(fromChild[0], buffer, sizeof(buffer));
            if (got > 0)
                aOutput.append(buffer, int(got));
            else
                open = false;
        }
    }
    if (toChild[1] >= 0)
        close(toChild[1]);
    close(fromChild[0]);
    std::signal(SIGPIPE, previous);
    if (open)
        kill(pid, SIGKILL);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || open)
        return -1;
    return WEXITSTATUS(status);
}

} // namespace K7DriverTest
