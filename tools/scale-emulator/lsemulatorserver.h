#pragma once
// The emulated LS215's network side, living on the emulator's own thread: what a frame
// means to the scale and what answers it. Internal to MLSScaleEmulator.

#include "emulatorfaults.h"
#include "lsframecheck.h"
#include "lsscaleemulator.h"
#include "lsscalememory.h"
#include "udpemulatorserver.h"

// What the emulator and its server share, under the mutex.
struct MLSScaleEmulator::MShared
{
    mutable QMutex mutex;
    MLSScaleState state;
    MEmulatorFaults<MLSFault> faults;
    QList<MLSFrameRecord> frames;
    QStringList violations;
    MLSScaleMemory memory;
    bool sessionOpen = false;
    int completedSessions = 0;
    QDateTime lastSessionClock;
    qint64 lastSessionCode = -1;
    std::function<void(const QString&)> echo;
    MEmulatedNetworkSchedule network;
};

class MLSEmulatorServer : public MUdpEmulatorServer
{
    Q_OBJECT
public:
    explicit MLSEmulatorServer(MLSScaleEmulator* aEmulator);

private:
    void handle(const QByteArray& aDatagram, const QHostAddress& aSender, quint16 aSenderPort,
                bool aCountFaults) override;
    // Counts the frame against every fault; true with the first fault that fires.
    bool takeFault(const MLSFrameRecord& aFrame, MLSFault& aFault);
    // Opens or closes the session as the frame says; returns the echo's summary.
    QString apply(const MLSFrameRecord& aFrame, MLSFrameCheck::MFrameKind aKind);
    QByteArray rightAnswer(const MLSFrameRecord& aFrame, MLSFrameCheck::MFrameKind aKind) const;

    MLSScaleEmulator::MShared& mShared;
};
