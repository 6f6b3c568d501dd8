#pragma once
// The emulated LS215 M3's network side, living on the emulator's own thread: one UDP socket
// that answers each datagram to its sender. Internal to MLSM3ScaleEmulator.

#include "lsm3scaleemulator.h"

#include <QObject>

class QUdpSocket;

// What the emulator and its server share, under the mutex.
struct MLSM3ScaleEmulator::MShared
{
    // A label or font file being joined: its chunks so far, in order.
    using MChunks = QList<QByteArray>;

    mutable QMutex mutex;
    QByteArray serialField;
    quint16 versionBcd = 0;
    QHostAddress ownAddress;
    QList<MLSM3Fault> faults;
    QList<int> faultMatches;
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
};

class MLSM3EmulatorServer : public QObject
{
    Q_OBJECT
public:
    explicit MLSM3EmulatorServer(MLSM3ScaleEmulator* aEmulator);

public slots:
    // Returns the bound port, 0 on failure.
    int bind(const QString& aAddress, int aPort);
    // Closes the socket; answers still due are dropped.
    void shutdown();

private:
    void receive();
    void handle(const QByteArray& aDatagram, const QHostAddress& aSender, quint16 aSenderPort);
    // The order of file chunks, checked against the chunks already kept.
    QString checkChunkOrder(const MLSM3RequestRecord& aRequest) const;
    // Counts the request against every fault; true with the fault that fires.
    bool takeFault(const MLSM3RequestRecord& aRequest, MLSM3Fault& aFault);
    // Keeps what the request changes on the scale; returns the echo's summary.
    QString apply(const MLSM3RequestRecord& aRequest);
    QByteArray rightAnswer(const MLSM3RequestRecord& aRequest) const;
    void send(const QByteArray& aAnswer, const QHostAddress& aReceiver, quint16 aPort);
    void echo(const QString& aLine);

    MLSM3ScaleEmulator::MShared& mShared;
    QUdpSocket* mSocket = nullptr;
};
