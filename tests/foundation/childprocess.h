#pragma once
// Runs a child program with bytes on its standard input and collects its standard output.
//
// Tests use this instead of QProcess because QProcess cannot watch its children when the
// test itself runs under qemu-user (the i386 build): every child is reported as crashed
// and its output is lost. Plain fork, exec, pipes and waitpid work there.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace K7Test {

using EnvironmentOverrides = QList<QPair<QByteArray, QByteArray>>;

// True when the program ran and exited with code 0. aCommand[0] is looked up in PATH.
inline bool runChild(const QStringList& aCommand, const QByteArray& aInput, QByteArray& aOutput,
                     const EnvironmentOverrides& aEnvironment = {})
{
    aOutput.clear();
    if (aCommand.isEmpty())
        return false;

    // Everything the child needs is built before fork: only exec and file calls after it.
    QList<QByteArray> arguments;
    for (const QString& argument : aCommand)
        arguments.append(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    QList<QByteArray> environment;
    for (char** entry = environ; *entry; ++entry) {
        const QByteArray text(*entry);
        bool overridden = false;
        for (const auto& change : aEnvironment)
            overridden = overridden || text.startsWith(change.first + '=');
        if (!overridden)
            environment.append(text);
    }
    for (const auto& change : aEnvironment)
        environment.append(change.first + '=' + change.second);
    std::vector<char*> envp;
    for (QByteArray& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0)
        return false;
    if (pipe(fromChild) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return false;
    }
    std::signal(SIGPIPE, SIG_IGN);

    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        close(toChild[0]);
        close(toChild[1]);
        close(fromChild[0]);
        close(fromChild[1]);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);

    int written = 0;
    int input = toChild[1];
    if (aInput.isEmpty()) {
        close(input);
        input = -1;
    }
    int output = fromChild[0];
    while (output >= 0) {
        pollfd fds[2] = { { output, POLLIN, 0 }, { input, POLLOUT, 0 } };
        const int ready = poll(fds, input >= 0 ? 2 : 1, 60000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break; // a child silent for a minute: give up rather than hang
        if (input >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = write(input, aInput.constData() + written, size_t(aInput.size() - written));
            if (n > 0)
                written += int(n);
            if (n < 0 || written == aInput.size()) {
                close(input);
                input = -1;
            }
        }
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            char buffer[65536];
            const ssize_t n = read(output, buffer, sizeof buffer);
            if (n > 0) {
                aOutput.append(buffer, int(n));
            } else if (n == 0 || errno != EINTR) {
                close(output);
                output = -1;
            }
        }
    }
    if (input >= 0)
        close(input);
    if (output >= 0)
        close(output);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// How to start one of our own programs: through the emulator that runs the tests, if any.
inline QStringList ownProgramCommand(const QString& aProgram)
{
    QStringList command = qEnvironmentVariable("K7_TEST_EMULATOR").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    command << aProgram;
    return command;
}

} // namespace K7Test
