#pragma once
// An emulated LS215 M3: the scale's UDP service on a loopback port, run on a thread of its
// own because the driver under test blocks the thread that calls it.
//
// It checks every datagram (start byte, header sum, length, CRC, a known command with the
// data it needs), answers the information and status requests with their echo and
// acknowledges the rest, keeps what it receives decoded (the PLU table, the four note
// lists, label files and fonts) and misbehaves on request. A datagram that fails a check
// is recorded as a violation and refused. Every public function may be called from any
// thread.

#include "emulatednetwork.h"
#include "emulatorthread.h"

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QStringList>

#include <functional>

class MLSM3EmulatorServer;

// One datagram as received.
struct MLSM3RequestRecord
{
    QByteArray raw;          // the bytes exactly as received
    int command = -1;        // header fields; -1 when the datagram has no header
    int subCommand = -1;
    int index = -1;
    int extra = -1;
    QByteArray data;
    QString violation;       // why it was not valid; empty when valid
};

// One PLU record as the scale decoded it.
struct MLSM3PluRecord
{
    int number = 0;
    int dep = 0;
    qint64 code = 0;
    QByteArray nameBytes;    // the 80-byte field up to its first zero byte
    QString name;            // those bytes read as Windows-1251
    int labelNumber = 0;
    int barCodeType = 0;
    int unitByte = 0;        // (high bits << 4) | weight unit
    qint64 priceHundredths = 0;
    int shelfLife = 0;
    qint64 auxValueThousandths = 0;
    QDateTime date;          // invalid when the field is zero
    int discount = 0;
    QByteArray raw;          // the 512 bytes as received
    QString violation;       // a fixed byte out of place, a BCD digit above 9; empty when sound
};

// One note record as the scale decoded it.
struct MLSM3NoteRecord
{
    int pluNumber = 0;
    QList<QByteArray> lines; // the text lines without their 0x0A 0x0D ends
    QByteArray text;         // the T bytes as received
    int lineCount = 0;       // the count byte
    QByteArray raw;          // the 1024 bytes as received
    QString violation;
};

// A misbehaviour for the answer to chosen requests.
struct MLSM3Fault
{
    enum Kind {
        Silence,             // no answer, and the request is not kept
        Refuse,              // 0x80 0x0D with data 0x00 'E' 0x00 refusalNumber
        TooShort,            // the first 12 bytes of the right answer
        BadStartByte,        // byte 0 changed
        BadHeaderSum,        // byte 12 off by one
        BadCrc,              // the data's CRC off by one (answers with data only)
        LongerThanHeader,    // three bytes more than the header's length says
        ShorterThanHeader,   // the header's length one above the data sent
        PlainAcknowledge,    // 0x80 0x0E where an echo with data is due
        Late,                // the right answer after pauseMs
        Duplicate,           // the right answer twice
        LateCopy,            // the right answer, and a copy of it after pauseMs
        Drop,                // lost on its way: the scale never sees the request (not recorded, kept or answered)
        AnswerLost,          // kept, but its answer is lost on the way back
        HeardLate,           // held back on its way: the scale hears it pauseMs after it came (not
                             // counted against the faults again), and answers it then
        LateRefusal,         // the refusal of Refuse, after pauseMs; the request is not kept
        Unreachable          // held back on its way pauseMs, it meets the scale's port closed: the
                             // scale never hears it, and the sender gets the network's report that
                             // nothing listens there
    };
    Kind kind = Silence;
    int command = -1;        // requests it applies to; -1 for any
    int subCommand = -1;     // -1 for any
    int occurrence = 1;      // the n-th such request (1-based); 0 for every one
    int refusalNumber = 1;
    int pauseMs = 0;
};

class MLSM3ScaleEmulator
{
public:
    MLSM3ScaleEmulator();
    ~MLSM3ScaleEmulator();
    MLSM3ScaleEmulator(const MLSM3ScaleEmulator&) = delete;
    MLSM3ScaleEmulator& operator=(const MLSM3ScaleEmulator&) = delete;

    // Binds a 127.0.0.0/8 address only; port 0 picks a free one. False when the address is
    // not loopback or the port cannot be bound.
    bool start(const QHostAddress& aAddress = QHostAddress::LocalHost, quint16 aPort = 0);
    void stop();
    quint16 port() const;

    // What the information answer reports: the 16-byte serial-number field (its first
    // five bytes are the model), the firmware version as four packed-BCD digits, and the
    // scale's own address.
    void setIdentity(const QByteArray& aSerialField, quint16 aVersionBcd, const QHostAddress& aOwnAddress);
    void addFault(const MLSM3Fault& aFault);
    void clearFaults();
    // Puts a lossy network in front of the scale (isOn() false: none), its schedule drawn
    // afresh from the seed.
    void setNetwork(const MEmulatedNetwork& aNetwork);
    // Requests held back on their way (by the network, a HeardLate or an Unreachable fault)
    // that the scale has not heard yet, or whose closed port has not opened again.
    int requestsHeldBack() const;
    // While a lossy network is set, or one that watches the order: each request the scale
    // heard after another, not a copy of it, that was sent after it.
    QStringList requestsHeardOutOfOrder() const;
    // Called on the emulator's thread with one line per event, for the command-line tool.
    void setEcho(std::function<void(const QString&)> aEcho);

    QList<MLSM3RequestRecord> requests() const;
    int requestCount() const;
    QStringList violations() const;
    // The PLU table by PLU number, as the writes left it (erase-all empties it).
    QMap<int, MLSM3PluRecord> plus() const;
    // Every PLU write in order of arrival, also those erased since.
    QList<MLSM3PluRecord> pluWrites() const;
    // Note list 1 to 4 by PLU number (its erase command empties it).
    QMap<int, MLSM3NoteRecord> notes(int aNoteNo) const;
    // Label files by label number (extra byte + 1), joined from their chunks.
    QMap<int, QByteArray> labelFormats() const;
    QMap<int, QByteArray> labelMaps() const;
    // Font files by font type, joined from their chunks.
    QMap<int, QByteArray> fonts() const;
    // Forgets requests, violations, tables and files.
    void clearRecords();

private:
    friend class MLSM3EmulatorServer;
    struct MShared;
    MShared* mShared = nullptr;
    MEmulatorThread mThread;
};
