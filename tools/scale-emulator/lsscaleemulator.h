#pragma once
// An emulated LS515/LS215: the scale's UDP service on a loopback port (the driver always
// sends to port 5001, so each emulated scale takes a loopback address of its own), run on
// a thread of its own because the driver under test blocks the thread that calls it.
//
// Every datagram must be a 259-byte frame (command, 16-bit little-endian parameter, 256
// bytes of payload), and every operation must run inside a session: a session-start frame
// with a valid clock, then the operation's frames, then a session-end frame with the
// session code. It answers the identity, address, status, event and PLU-map requests
// from configurable values, acknowledges commands with the single byte 0x02, records what
// it receives and misbehaves on request. A frame that breaks the rules is recorded as a
// violation and refused (0x04 0x00 0x01). Every public function may be called from any
// thread.

#include "emulatorthread.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QStringList>

#include <functional>

class MLSEmulatorServer;

// One datagram as received.
struct MLSFrameRecord
{
    QByteArray raw;          // the bytes exactly as received
    int command = -1;        // -1 when the datagram has no header
    int parameter = -1;
    QByteArray payload;      // bytes 3..258
    bool inSession = false;  // a session was open when it came (the start frame itself: false)
    QString violation;       // why it was not valid; empty when valid
};

// What the scale reports about itself and its state.
struct MLSScaleState
{
    // Identity (0x0E / 3 with payload 0xFF 0x0F 0x00).
    bool identityMarkers = true;        // 0xAA at answer bytes 3 and 10
    QByteArray modelChars = "215B  ";   // answer bytes 4..9
    int kindCode = 2;                   // answer byte 11
    int maxPLUCount = 4000;             // answer bytes 13..14, big-endian
    int extTextBase = 1000;             // answer bytes 15..16, big-endian
    quint32 firmwareNumber = 2670;      // answer bytes 17..20 as 8 packed-BCD digits
    QDate firmwareDate = QDate(2019, 4, 17);  // bytes 21..24: year (4 BCD digits), month, day
    int pluRecordIndicator = 64;        // answer byte 25: above 64 the scale takes 128-byte records
    int extNameLength = 0;              // answer byte 29
    int messageStructure = 0;           // answer byte 32: 1 is the new message structure

    // Address (0x0E / 3 with payload 0xFF 0x03).
    QHostAddress ownAddress = QHostAddress(QStringLiteral("127.0.0.1"));  // answer bytes 3..6
    QByteArray serialBytes = QByteArray::fromHex("20190417");           // answer bytes 7..10

    // Status and weight (0x67).
    QByteArray statusBytes = QByteArray(32, '\0');  // answer bytes 3..34
    QByteArray infoText1;                           // bytes 35..66, space padded
    QByteArray infoNumberText;                      // bytes 67..98
    QByteArray weightText = "1.500";                // bytes 99..130
    QByteArray infoText2;                           // bytes 131..162
    QByteArray infoText3;                           // bytes 163..194
    qint32 weightRaw = 1500;                        // bytes 195..198, big-endian
    int stability = 1;                              // byte 199
    qint32 tareGrams = 0;                           // bytes 200..203, big-endian
    int extFlag = 0;                                // byte 204

    // Events (0x87): answer bytes 3..258 (zero bytes beyond what is given).
    QByteArray eventBytes;

    // PLU occupancy map (0x78, blocks 0..5): 1536 bytes, block i is bytes 256i..256i+255.
    QByteArray pluMap = QByteArray(1536, '\0');
};

// A misbehaviour for the answer to chosen frames.
struct MLSFault
{
    enum Kind {
        Silence,            // no answer
        Refuse,             // 0x04, refusal code (2 bytes, big-endian), and the sub-code unless it is -1
        ShortAnswer,        // a data answer of 258 bytes; instead of an acknowledgement an empty datagram
        LongAnswer,         // a data answer of 260 bytes; an acknowledgement of two bytes 0x02 0x02
        TwoByteRefusal,     // 0x04 0x00: not a refusal, not an answer
        Late,               // the right answer after pauseMs
        Duplicate           // the right answer twice
    };
    Kind kind = Silence;
    int command = -1;       // frames it applies to; -1 for any
    int parameter = -1;     // -1 for any
    int occurrence = 1;     // the first matching frame it spoils (1-based); 0 for every one
    int count = 1;          // how many matching frames from that one on
    int refusalCode = 1;
    int subCode = -1;
    int pauseMs = 0;
};

class MLSScaleEmulator
{
public:
    MLSScaleEmulator();
    ~MLSScaleEmulator();
    MLSScaleEmulator(const MLSScaleEmulator&) = delete;
    MLSScaleEmulator& operator=(const MLSScaleEmulator&) = delete;

    // Binds a 127.0.0.0/8 address only; port 0 picks a free one. False when the address is
    // not loopback or the port cannot be bound.
    bool start(const QHostAddress& aAddress = QHostAddress::LocalHost, quint16 aPort = 0);
    void stop();
    quint16 port() const;

    void setState(const MLSScaleState& aState);
    MLSScaleState state() const;
    void addFault(const MLSFault& aFault);
    void clearFaults();
    // Called on the emulator's thread with one line per event, for the command-line tool.
    void setEcho(std::function<void(const QString&)> aEcho);

    QList<MLSFrameRecord> frames() const;
    int frameCount() const;
    QStringList violations() const;
    // "0E/1", "67/0", ... of every frame in order; a datagram without a header is "??".
    QStringList commands() const;
    bool sessionOpen() const;
    int completedSessions() const;
    // The clock of the last session start, and the code of the last session end (the eight
    // packed-BCD digits read as a decimal number).
    QDateTime lastSessionClock() const;
    qint64 lastSessionCode() const;
    // Forgets frames, violations, sessions and fault counters (the state and faults stay).
    void clearRecords();

private:
    friend class MLSEmulatorServer;
    struct MShared;
    MShared* mShared = nullptr;
    MEmulatorThread mThread;
};
