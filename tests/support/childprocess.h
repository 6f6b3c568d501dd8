#pragma once
// Runs a program to its end: bytes on its standard input, its standard output, standard
// error and exit code collected.
//
// Tests use this instead of QProcess because QProcess cannot watch its children when the
// test itself runs under qemu-user (the i386 build): every child is reported as crashed
// and its output is lost. Plain fork, exec, pipes and waitpid work there.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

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

// How to start one of our own programs: through the emulator that runs the tests, if any
// ($K7_TEST_EMULATOR).
QStringList ownProgramCommand(const QString& aProgram);

} // namespace K7Test
