#pragma once
// The thread an emulated scale's server object runs on. The driver under test blocks the
// thread that calls it, so the server must answer from a thread of its own; start and stop
// wait until that thread has done its part, so the emulator is ready (or gone) when they
// return.

#include <QHostAddress>
#include <QString>

#include <functional>

class QObject;
class QThread;

class MEmulatorThread
{
public:
    MEmulatorThread() = default;
    ~MEmulatorThread();
    MEmulatorThread(const MEmulatorThread&) = delete;
    MEmulatorThread& operator=(const MEmulatorThread&) = delete;

    // Makes the server with aMakeServer, moves it to a new thread named aThreadName and calls
    // its slot aOpenSlot(QString address, int port) there, which returns the port it opened
    // (0 on failure). Only 127.0.0.0/8 is accepted. False, with nothing left running, when
    // already running, the address is not loopback or the slot returned 0.
    bool start(const std::function<QObject*()>& aMakeServer, const QString& aThreadName, const char* aOpenSlot,
               const QHostAddress& aAddress, quint16 aPort);
    // Calls the server's "shutdown" slot on its thread, ends the thread and deletes both.
    void stop();
    quint16 port() const { return mPort; }

private:
    QThread* mThread = nullptr;
    QObject* mServer = nullptr;
    quint16 mPort = 0;
};
