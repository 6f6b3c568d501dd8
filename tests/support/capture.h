#pragma once
// What the code under test says while a step runs: its debug trace, or the bytes it writes
// to the standard error stream.

#include "tests/support/testfiles.h"

#include <QByteArray>
#include <QMutex>
#include <QStringList>
#include <QTemporaryFile>
#include <QtGlobal>

#include <cstdio>

#include <unistd.h>

namespace K7Test {

// The debug trace, caught while the object lives; other messages go on to the handler
// that was installed before.
class MDebugCapture
{
public:
    MDebugCapture()
    {
        {
            QMutexLocker lock(&mutex);
            captured.clear();
        }
        previous = qInstallMessageHandler(&MDebugCapture::handle);
    }
    ~MDebugCapture() { qInstallMessageHandler(previous); }
    MDebugCapture(const MDebugCapture&) = delete;
    MDebugCapture& operator=(const MDebugCapture&) = delete;

    QStringList lines() const
    {
        QMutexLocker lock(&mutex);
        return captured;
    }

private:
    static void handle(QtMsgType aType, const QMessageLogContext& aContext, const QString& aText)
    {
        if (aType == QtDebugMsg) {
            QMutexLocker lock(&mutex);
            captured.append(aText);
            return;
        }
        if (previous)
            previous(aType, aContext, aText);
    }
    static inline QMutex mutex;
    static inline QStringList captured;
    static inline QtMessageHandler previous = nullptr;
};

// What the process writes to its standard error stream while the object lives: fd 2 goes
// to a file of its own.
class MStderrCapture
{
public:
    MStderrCapture()
    {
        mFile.setFileTemplate(temporaryTemplate());
        if (!mFile.open())
            return;
        fflush(stderr);
        mSaved = dup(STDERR_FILENO);
        dup2(mFile.handle(), STDERR_FILENO);
    }
    ~MStderrCapture() { restore(); }
    MStderrCapture(const MStderrCapture&) = delete;
    MStderrCapture& operator=(const MStderrCapture&) = delete;

    // Everything written so far; the stream goes back where it was.
    QByteArray text()
    {
        restore();
        mFile.seek(0);
        return mFile.readAll();
    }

private:
    void restore()
    {
        if (mSaved < 0)
            return;
        fflush(stderr);
        dup2(mSaved, STDERR_FILENO);
        close(mSaved);
        mSaved = -1;
    }
    QTemporaryFile mFile;
    int mSaved = -1;
};

} // namespace K7Test
