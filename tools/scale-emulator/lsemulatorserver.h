#pragma once
// The emulated LS215's network side, living on the emulator's own thread: one UDP socket
// that answers each datagram to its sender. Internal to MLSScaleEmulator.

#include "lsframecheck.h"
#include "lsscaleemulator.h"

#include <QObject>

class QUdpSocket;

// What the emulator and its server share, under the mutex.
struct MLSScaleEmulator::MShared
{
    mutable QMutex mutex;
    MLSScaleState state;
    QList<MLSFault> faults;
    QList<int> faultMatches;  // matching frames counted so far, per fault
    QList<MLSFrameRecord> frames;
    QStringList violations;
    bool sessionOpen = false;
    int completedSessions = 0;
    QDateTime lastSessionClock;
    qint64 lastSessionCode = -1;
    std::function<void(const QString&)> echo;
};

class MLSEmulatorServer : public QObject
{
    Q_OBJECT
public:
    explicit MLSEmulatorServer(MLSScaleEmulator* aEmulator);

public slots:
    // Returns the bound port, 0 on failure.
    int bind(const QString& aAddress, int aPort);
    // Closes the socket; answers still due are dropped.
    void shutdown();

private:
    void receive();
    void handle(const QByteArray& aDatagram, const QHostAddress& aSender, quint16 aSenderPort);
    // Counts the frame against every fault; true with the first fault that fires.
    bool takeFault(const MLSFrameRecord& aFrame, MLSFault& aFault);
    // Opens or closes the session as the frame says; returns the echo's summary.
    QString apply(const MLSFrameRecord& aFrame, MLSFrameCheck::MFrameKind aKind);
    QByteArray rightAnswer(const MLSFrameRecord& aFrame, MLSFrameCheck::MFrameKind aKind) const;
    void send(const QByteArray& aAnswer, const QHostAddress& aReceiver, quint16 aPort);
    void echo(const QString& aLine);

    MLSScaleEmulator::MShared& mShared;
    QUdpSocket* mSocket = nullptr;
};
