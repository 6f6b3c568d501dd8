#pragma once
// Runs a program to its end and collects its standard output, standard error and exit
// code. Plain fork, exec, pipes and waitpid: QProcess reports every child as crashed when
// the test itself runs under qemu-user (the i386 build).

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

struct MChildResult
{
    bool exited = false; // ended through exit, not a signal or the time limit
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// aCommand[0] is looked up in PATH. aEnvironment changes the inherited environment (a
// null value removes a variable); aWorkDir is the child's working directory when given.
MChildResult runChild(const QStringList& aCommand, const QMap<QString, QString>& aEnvironment = {},
                      const QString& aWorkDir = QString(), int aTimeoutMs = 120000);
