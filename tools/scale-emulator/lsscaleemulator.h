#pragma once
// An emulated LS515/LS215: the scale's UDP service on a loopback port (the driver always
// sends to port 5001, so each emulated scale takes a loopback address of its own), run on
// a thread of its own because the driver under test blocks the thread that calls it.
//
// Every datagram must be a 259-byte frame (command, 16-bit little-endian parameter, 256
// bytes of payload), and every operation must run inside a session: a session-start frame
// with a valid clock, then the operation's frames, then a session-end frame with the
// session code. The session is the scale's, not the sender port's: a frame from any port
// comes within it, and an end frame from any port ends it. It answers the identity,
// address, status, event and PLU-map requests from configurable values, acknowledges
// commands with the single byte 0x02, records what it receives, keeps what the commands
// carry decoded (PLUs, extended text, messages, labels, erases, keys, fonts, firmware) and
// misbehaves on request. A frame that breaks the
// rules is recorded as a violation and refused (0x04 0x00 0x01); so is a session end that
// leaves something of its session unfinished (a long name or message whose extended text
// did not come, a message short of its chunks). A firmware upload has no session end and
// is done with its end frame. Every public function may be called from any thread.

#include "emulatednetwork.h"
#include "emulatorthread.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QMap>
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

// One PLU record as the scale decoded it (command 0x0B: 64 bytes, 0x7B: 128 bytes).
struct MLSPluRecord
{
    int recordSize = 64;
    QByteArray raw;               // the record as received
    QByteArray nameField;         // bytes 0..35 as received
    // The name as the scale shows it, "//" where the text had a line break: the field
    // without its space padding, the field and the second part on 128-byte records, or the
    // long name of the extended-text block once that came.
    QByteArray nameBytes;
    QString name;                 // nameBytes read as Windows-1251
    bool longName = false;        // a 64-byte record whose name is in the extended-text area
    int longNameLength = 0;       // record bytes 2-3
    int extBlock = -1;            // record bytes 4-5; -1 without a long name
    bool extNameJoined = false;   // the block is there and carries a name of that length
    QString extProblem;           // why the long name is not joined; empty when it is or there is none
    int number = 0;
    int labelByte = 0;
    int labelNumber = -1;         // the bit set in labelByte; -1 unless exactly one is
    int discountByte = 0;
    int discount = 0;             // bit 7: minus the low bits; otherwise 100 minus the byte; 0 stays 0
    int dep = 0;
    int barCodeType = 0;
    qint64 priceHundredths = 0;
    int unitByte = 0;             // (high bits << 4) | weight unit
    int shelfLifeRaw = 0;         // bytes 48-49, little-endian
    bool shelfLifeMarked = false; // bit 7 of byte 49: the magnitude of a value of 0 or below
    int shelfLife = 0;            // the value, negative (or 0) when marked
    int messageNumber = 0;
    QByteArray dateArea;          // bytes 52..55
    QByteArray tareArea;          // bytes 56..58
    qint64 code = 0;
    QByteArray secondName;        // 128-byte records: bytes 64.. up to the first zero byte
    QString violation;            // an impossible BCD digit, padding out of place; empty when sound
};

// One message as the scale decoded it.
struct MLSMessageRecord
{
    enum Form {
        OldShort,   // 0x62 with the text in the frame
        OldLong,    // 0x62 pointing into the extended-text area
        New         // 0x73, four chunks
    };
    int number = 0;
    Form form = OldShort;
    // The lines without their ends: 16 when the whole text came; when it was cut (the short
    // form's 256 bytes, the new structure's 1017) the whole ones and what there is of the
    // next. Those of the long form once its entry came.
    QList<QByteArray> lines;
    bool cut = false;
    QByteArray lineEnd;           // "\r\n", or "\n" for a new-structure message with LF ends
    QByteArray offsetBytes;       // short form: the 7 bytes before the text
    int lengthField = -1;         // long form: the length total + 32 of the frame
    int extBlock = -1;            // long form: the entry's first block
    bool extJoined = false;       // long form: the entry is there and agrees with the frame
    QString extProblem;           // long form: why the entry is not joined
    QByteArray raw;               // the payload (old structure) or the 1024 bytes (new)
    QString violation;
};

// One label template, keyed by its type byte.
struct MLSLabelRecord
{
    int type = 0;                 // the header's type byte t
    int headerCommand = 0;        // 0x09 (t up to 7) or 0x90
    int widthDots = 0;            // the header's width and height, little-endian
    int heightDots = 0;
    QList<QByteArray> elementSlots; // the 31 element slots, 8 bytes each
    QByteArray header;            // the header payload as received
    QByteArray bitmap;            // the chunks joined, 256 bytes each
    int chunks = 0;
    QString violation;
};

struct MLSRangeErase
{
    int first = 0;
    int last = 0;
};

struct MLSRemoteKey
{
    int key = 0;                  // 0xFF for the mode switch
    int value = 0;
    bool modeSwitch = false;      // 0xFF 0xFE (remote mode on) or 0xFF 0xFF (off)
    bool remoteOn = false;
};

struct MLSFontRecord
{
    int command = 0;
    int firstChunk = 0;           // the chunk number of the font's first 256 bytes
    QByteArray data;              // the chunks joined
    int chunks = 0;
};

// The last firmware upload.
struct MLSFirmwareRecord
{
    bool started = false;
    int versionLow = 0;
    int versionHigh = 0;
    QList<int> blocks;            // the block numbers j in the order they came (frame parameter j, or j + 50)
    QByteArray data;              // the blocks joined, from file offset 8192 on
    bool trailerMark = false;     // the blocks after 247 came as j + 50
    bool ended = false;
    int endSum = -1;              // the end frame's 16-bit sum
    int carriedSum = -1;          // the sum in the last two bytes of the checksum block
    int checksumBlock = -1;       // 247 with the trailer mark, otherwise the last block
    // The 16-bit sum of the blocks' bytes taken as signed, without the two bytes that carry
    // the sum (the file's own two bytes there are not sent).
    int byteSum = 0;
    bool checksumOk = false;
    QString violation;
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
        Silence,            // no answer, and the frame is not taken
        Refuse,             // 0x04, refusal code (2 bytes, big-endian), and the sub-code unless it is -1
        ShortAnswer,        // a data answer of 258 bytes; instead of an acknowledgement an empty datagram
        LongAnswer,         // a data answer of 260 bytes; an acknowledgement of two bytes 0x02 0x02
        TwoByteRefusal,     // 0x04 0x00: not a refusal, not an answer
        Late,               // the right answer after pauseMs
        Duplicate,          // the right answer twice
        LateCopy,           // the right answer, and a copy of it after pauseMs
        Drop,               // lost on its way: the scale never sees the frame (not recorded, taken or answered)
        AnswerLost,         // taken, but its answer is lost on the way back
        HeardLate,          // held back on its way: the scale hears it pauseMs after it came (not
                            // counted against the faults again), and answers it then
        LateRefusal,        // the refusal of Refuse, after pauseMs; the frame is not taken
        Unreachable         // held back on its way pauseMs, it meets the scale's port closed: the
                            // scale never hears it, and the sender gets the network's report that
                            // nothing listens there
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
    // Forgets frames, violations, sessions, fault counters and what the scale holds (the
    // state and faults stay).
    void clearRecords();

    // What the scale holds, from the commands it took: kept across sessions, emptied by
    // clearRecords and by the scale's own erases (range 1024..2047: the PLUs; 128..383: the
    // messages; 816..1012: the extended text; any other range only recorded).
    QMap<int, MLSPluRecord> plus() const;               // by PLU number
    QMap<int, QByteArray> extTextBlocks() const;        // by block number, 256 bytes each
    QMap<int, MLSMessageRecord> messages() const;       // by message number
    QMap<int, MLSLabelRecord> labels() const;           // by type byte
    QList<MLSRangeErase> rangeErases() const;           // in order
    int messageAreaErases() const;                      // the 0x77 frames
    QList<MLSRemoteKey> remoteKeys() const;             // in order
    QMap<int, MLSFontRecord> fonts() const;             // by command
    MLSFirmwareRecord firmware() const;

private:
    friend class MLSEmulatorServer;
    struct MShared;
    MShared* mShared = nullptr;
    MEmulatorThread mThread;
};
