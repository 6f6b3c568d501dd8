#pragma once
// An emulated smart scale: the scale's JSON service on a loopback TCP port, run on a
// thread of its own because the driver under test blocks the thread that calls it.
//
// It greets each connection, checks every request (see smartrequestcheck.h) and the
// order of requests on a connection, answers every command, joins file parts (gunzip,
// MD5), keeps the catalogue and every request it received, and misbehaves on request.
// Every public function may be called from any thread.

#include "emulatorfaults.h"
#include "emulatorthread.h"
#include "smartrequestcheck.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QStringList>
#include <QVariantMap>
#include <QWaitCondition>

#include <functional>

class MSmartEmulatorServer;

// One request as received.
struct MSmartRequestRecord
{
    int connection = 0;      // 1-based number of the connection it came on
    QString command;
    qint64 id = 0;
    QByteArray raw;          // the bytes exactly as received
    QVariantMap params;      // its data without the default keys
    QString violation;       // why it was not valid; empty when valid
};

// One file as the scale stored it.
struct MSmartFileRecord
{
    QString name;
    QByteArray data;         // the file's bytes, decompressed and joined
    bool compressed = false;
    int parts = 0;
    bool md5Checked = false; // a one-part file whose MD5 matched
};

// A misbehaviour for the answer to a chosen request.
struct MSmartFault
{
    enum Kind {
        Silence,            // no answer; the connection stays open
        Drop,               // close the connection instead of answering
        Garbage,            // bytes that never parse
        PartialJson,        // the first half of the answer only
        Split,              // half the answer, a pause of pauseMs, the rest
        Delay,              // the whole answer after pauseMs
        Refuse,             // response "Error" with code; "data" with text as response-ext, none when text is null
        WrongId,            // the right answer with the next id
        WrongCode,          // the right answer word with "response-code" set to code
        Trickle,            // an answer that never ends: a byte every pauseMs
        Flood,              // an answer that never ends: as many bytes as the link takes
        WrongPartCounters,  // "MultiPart" whose part number is one too high
        FinishEarly,        // "Ok" to a file part before the last
        MoreParts,          // "MultiPart" to the last file part
        WrongTotalParts,    // "MultiPart" whose number of parts is one too high
        NoData,             // the right answer without its "data" key
        Written             // the bytes of written, "{id}" in them replaced by the request's number
    };
    Kind kind = Silence;
    QString command;        // requests it applies to; empty for any
    int occurrence = 1;     // the n-th such request (1-based); 0 for every one
    int code = 1;
    QString text;
    int pauseMs = 0;
    QByteArray written{}; // with Written; given a default so that brace-initialised faults may leave it out
};

class MSmartScaleEmulator
{
public:
    enum GreetingKind { NormalGreeting, NoGreeting, WrongIdGreeting, GarbageGreeting };

    MSmartScaleEmulator();
    ~MSmartScaleEmulator();
    MSmartScaleEmulator(const MSmartScaleEmulator&) = delete;
    MSmartScaleEmulator& operator=(const MSmartScaleEmulator&) = delete;

    // Listens on a 127.0.0.0/8 address only; port 0 picks a free one. False when the
    // address is not loopback or the port cannot be bound.
    bool start(const QHostAddress& aAddress = QHostAddress::LocalHost, quint16 aPort = 0);
    void stop();
    quint16 port() const;

    // What the requests' default data must carry.
    void setDefaults(const MSmartRequestDefaults& aDefaults);
    // The "data" of every "GetState" answer.
    void setState(const QVariantMap& aState);
    // When not empty, "RebootScale" and "TareWeight" with another password's MD5 are
    // refused with "Bad password".
    void setPassword(const QString& aPassword);
    // The greeting of the next aConnections connections (-1: all until changed).
    void setGreeting(GreetingKind aKind, int aConnections = -1);
    void addFault(const MSmartFault& aFault);
    void clearFaults();
    // Called on the emulator's thread with one line per event, for the command-line tool.
    void setEcho(std::function<void(const QString&)> aEcho);

    QList<MSmartRequestRecord> requests() const;
    QStringList commands() const;
    QList<qint64> ids() const;
    QStringList violations() const;
    QList<QVariantMap> groups() const;
    QList<QVariantMap> goods() const;
    QList<QVariantMap> labels() const;
    QMap<QString, MSmartFileRecord> files() const;
    QVariantMap lastDateTime() const;
    int connectionCount() const;
    int liveConnections() const;
    // Waits until at most aCount connections are open; false on time-out.
    bool waitForLiveConnections(int aCount, int aTimeoutMs) const;
    // Forgets requests, violations, catalogue, files and counters.
    void clearRecords();

private:
    friend class MSmartEmulatorServer;
    friend class MSmartEmulatorConnection;

    struct MShared
    {
        mutable QMutex mutex;
        mutable QWaitCondition connectionsChanged;
        MSmartRequestDefaults defaults;
        QVariantMap state;
        QString password;
        GreetingKind greeting = NormalGreeting;
        int greetingConnections = -1;
        MEmulatorFaults<MSmartFault> faults;
        QList<MSmartRequestRecord> requests;
        QStringList violations;
        QList<QVariantMap> groups;
        QList<QVariantMap> goods;
        QList<QVariantMap> labels;
        QMap<QString, MSmartFileRecord> files;
        QVariantMap dateTime;
        int connections = 0;
        int live = 0;
        std::function<void(const QString&)> echo;
    };

    MShared mShared;
    MEmulatorThread mThread;
};
