#pragma once
// The emulated LS215 M3's network side, living on the emulator's own thread: what a
// request means to the scale and what answers it. Internal to MLSM3ScaleEmulator.

#include "emulatorfaults.h"
#include "lsm3scaleemulator.h"
#include "udpemulatorserver.h"

// What the emulator and its server share, under the mutex.
struct MLSM3ScaleEmulator::MShared
{
    // A label or font file being joined: its chunks so far, in order.
    using MChunks = QList<QByteArray>;

    mutable QMutex mutex;
    QByteArray serialField;
    quint16 versionBcd = 0;
    QHostAddress ownAddress;
    MEmulatorFaults<MLSM3Fault> faults;
    QList<MLSM3RequestRecord> requests;
    QStringList violations;
    QMap<int, MLSM3PluRecord> plus;
    QList<MLSM3PluRecord> pluWrites;
    QMap<int, MLSM3NoteRecord> notes[4];
    QMap<int, QByteArray> labelFormats;
    QMap<int, QByteArray> labelMaps;
    QMap<int, QByteArray> fonts;
    // By command, sub-command and extra byte (see MLSM3EmulatorServer::fileKey).
    QMap<int, MChunks> files;
    std::function<void(const QString&)> echo;
    MEmulatedNetworkSchedule network;
};

class MLSM3EmulatorServer : public MUdpEmulatorServer
{
    Q_OBJECT
public:
    explicit MLSM3EmulatorServer(MLSM3ScaleEmulator* aEmulator);

private:
    void handle(const QByteArray& aDatagram, const QHostAddress& aSender, quint16 aSenderPort,
                bool aCountFaults) override;
    // The order of file chunks, checked against the chunks already kept.
    QString checkChunkOrder(const MLSM3RequestRecord& aRequest) const;
    // Counts the request against every fault; true with the fault that fires.
    bool takeFault(const MLSM3RequestRecord& aRequest, MLSM3Fault& aFault);
    // Keeps what the request changes on the scale; returns the echo's summary.
    QString apply(const MLSM3RequestRecord& aRequest);
    QByteArray rightAnswer(const MLSM3RequestRecord& aRequest) const;

    MLSM3ScaleEmulator::MShared& mShared;
};
