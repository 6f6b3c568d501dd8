#pragma once
// Runs a program to its end: bytes on its standard input, its standard output, standard
// error and exit code collected; or starts one that keeps running while the test talks to
// it, its standard output read line by line.
//
// Tests use this instead of QProcess because QProcess cannot watch its children when the
// test itself runs under qemu-user (the i386 build): every child is reported as crashed
// and its output is lost. Plain fork, exec, pipes and waitpid work there.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <sys/types.h>

class QDeadlineTimer;
class QRegularExpression;

namespace K7Test {

struct ChildResult
{
    bool exited = false; // ended through exit, not a signal or the time limit
    int exitCode = -1;   // -1 unless exited
    QByteArray standardOutput;
    QByteArray standardError;

    // The program ran and exited with code 0.
    bool succeeded() const { return exited && exitCode == 0; }
};

struct ChildOptions
{
    QByteArray input; // written to the child's standard input, which is then closed
    // Changes to the inherited environment: a null value removes the variable, an empty
    // one sets it empty.
    QMap<QString, QString> environment;
    QString workDir; // the child's working directory when given
    int timeoutMs = 120000; // then the child is killed and counts as not exited
};

// aCommand[0] is looked up in PATH.
ChildResult runChild(const QStringList& aCommand, const ChildOptions& aOptions = {});

// python3 running aScript with aArguments (its sys.argv[1:]), aInput on its standard input:
// the outside reference most tests hold their bytes to.
ChildResult runPython(const QString& aScript, const QStringList& aArguments = {}, const QByteArray& aInput = {});

// How to start one of our own programs: through the emulator that runs the tests, if any
// ($K7_TEST_EMULATOR).
QStringList ownProgramCommand(const QString& aProgram);

// The command-line scale emulator of this build, as ownProgramCommand starts it.
QStringList scaleEmulatorCommand();

// A program left running, its standard output on a pipe (standard input and error are the
// test's own). Destroying it kills the program with SIGKILL: qemu-user, which runs it in the
// i386 build, does not always return from a guest's signal handler, so a clean stop on
// SIGTERM could hang there.
class RunningChild
{
public:
    RunningChild() = default;
    ~RunningChild();
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;

    // aCommand[0] is looked up in PATH. False when it cannot be started.
    bool start(const QStringList& aCommand);
    // The next line not yet looked at that matches aPattern, skipping others; empty on
    // time-out or when the output ends.
    QString waitForLine(const QRegularExpression& aPattern, int aTimeoutMs);
    // Reads to the end of the output, then collects the program: its exit code, -1 when it
    // did not exit by itself or its output did not end in time.
    int waitForExit(int aTimeoutMs);
    void sendSignal(int aSignal);
    // Every whole line read so far.
    QStringList linesRead() const { return mLines; }

private:
    bool readMore(const QDeadlineTimer& aDeadline);

    QStringList mLines;
    int mNext = 0;
    bool mEnded = false;
    pid_t mPid = -1;
    int mOutput = -1;
    QByteArray mPending;
};

// Starts the command-line scale emulator for aModel on a free 127.0.0.1 port: the port it
// announced, 0 when it did not start or did not announce one within aTimeoutMs.
quint16 startScaleEmulator(RunningChild& aChild, const QString& aModel, int aTimeoutMs = 30000);

} // namespace K7Test
