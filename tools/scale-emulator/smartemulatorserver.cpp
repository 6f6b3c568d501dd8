/*
 * Serves the emulated scale's TCP protocol. MSmartEmulatorServer accepts sockets and gives each
 * one an MSmartEmulatorConnection parented to itself. Each connection greets the peer, then
 * buffers bytes until they parse as JSON. handle then runs the request through checkSmartRequest,
 * checkSequence and process, records it in the emulator's shared state, and answers, possibly bent
 * by a fault taken from the shared queue. Every access to mShared goes under mShared.mutex. The
 * constructor and destructor keep the shared connection counters and wake connectionsChanged on
 * each close. A file upload is joined across requests in per-connection fields that checkSequence
 * and processFilePart share.
 */
#include "smartemulatorserver.h"

#include "gunzip.h"

#include "json.h"

#include <QCryptographicHash>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Size in bytes that every decoded multi-part file part must have except the last, which may hold
// 1 to this many; a one-part file must also fit in it.
constexpr int filePartSize = 16384;
// A request larger than this is not one the driver writes.
constexpr int maxRequestSize = 64 * 1024 * 1024;
// Response code put on every answer to a request that broke a rule.
constexpr int refusedForViolation = 99;

// Cuts long payloads for the echo log: up to 600 bytes pass whole, while 1000 bytes show the first
// 600 followed by "... (1000 bytes)".
QString shortened(const QByteArray& aBytes)
{
    constexpr int shown = 600;
    if (aBytes.size() <= shown)
        return QString::fromUtf8(aBytes);
    return QString::fromUtf8(aBytes.left(shown)) + QStringLiteral("... (%1 bytes)").arg(aBytes.size());
}

} // namespace

MSmartEmulatorServer::MSmartEmulatorServer(MSmartScaleEmulator* aEmulator)
    : mEmulator(aEmulator)
{
}

// Creates a new listening socket on each call. On failure it is deleted and nulled so
// acceptConnections and shutdown see no server. Port 0 lets the system choose, and the port
// actually bound is returned.
int MSmartEmulatorServer::listen(const QString& aAddress, int aPort)
{
    mServer = new QTcpServer(this);
    connect(mServer, &QTcpServer::newConnection, this, &MSmartEmulatorServer::acceptConnections);
    if (!mServer->listen(QHostAddress(aAddress), quint16(aPort))) {
        delete mServer;
        mServer = nullptr;
        return 0;
    }
    return mServer->serverPort();
}

// Deleting the server first closes the listener, so nothing new is accepted while the direct-child
// connections are deleted; each destructor aborts its socket and lowers the live count.
void MSmartEmulatorServer::shutdown()
{
    delete mServer;
    mServer = nullptr;
    const auto connections = findChildren<MSmartEmulatorConnection*>(QString(), Qt::FindDirectChildrenOnly);
    for (MSmartEmulatorConnection* connection : connections)
        delete connection;
}

// Drains every pending socket. Each connection parents itself to this server, so no list is kept
// here. The mServer check covers a signal that arrives after shutdown.
void MSmartEmulatorServer::acceptConnections()
{
    while (mServer && mServer->hasPendingConnections())
        new MSmartEmulatorConnection(mEmulator, mServer->nextPendingConnection(), this);
}

MSmartEmulatorConnection::MSmartEmulatorConnection(MSmartScaleEmulator* aEmulator, QTcpSocket* aSocket,
                                                   QObject* aParent)
    : QObject(aParent)
    , mShared(aEmulator->mShared)
    , mSocket(aSocket)
{
    // Reparenting makes the socket die with the connection; mSocket is a QPointer, so it reads
    // null if the socket goes first.
    aSocket->setParent(this);
    // Each piece goes out when written: with Nagle's algorithm the second half of a split
    // answer would wait for the peer's delayed acknowledgement instead of the pause asked.
    aSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    {
        // mNumber counts every connection ever made, starting at 1, and tags this connection's
        // echo lines; live counts only the open ones.
        QMutexLocker lock(&mShared.mutex);
        mNumber = ++mShared.connections;
        ++mShared.live;
    }
    connect(aSocket, &QTcpSocket::readyRead, this, &MSmartEmulatorConnection::receive);
    // A peer disconnect schedules this object's deletion, and the destructor does the bookkeeping.
    connect(aSocket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    echo(QStringLiteral("[%1] connected from %2:%3")
             .arg(QString::number(mNumber), aSocket->peerAddress().toString(), QString::number(aSocket->peerPort())));
    greet();
}

// Drops the socket's signal connections to this object before aborting, so the abort cannot call
// back into a dying object. live is lowered and waiters on connectionsChanged are woken under the
// same lock.
MSmartEmulatorConnection::~MSmartEmulatorConnection()
{
    if (mSocket) {
        mSocket->disconnect(this);
        mSocket->abort();
    }
    echo(QStringLiteral("[%1] closed").arg(mNumber));
    QMutexLocker lock(&mShared.mutex);
    --mShared.live;
    mShared.connectionsChanged.wakeAll();
}

void MSmartEmulatorConnection::echo(const QString& aLine)
{
    // The callback is copied under the lock and called outside it, so it runs without the shared
    // mutex held.
    std::function<void(const QString&)> echo;
    {
        QMutexLocker lock(&mShared.mutex);
        echo = mShared.echo;
    }
    if (echo)
        echo(aLine);
}

void MSmartEmulatorConnection::greet()
{
    MSmartScaleEmulator::GreetingKind kind;
    {
        QMutexLocker lock(&mShared.mutex);
        kind = mShared.greeting;
        // greetingConnections counts how many more connections get the special kind. With 2, the
        // first connection lowers it to 1, and the second to 0, which restores NormalGreeting for
        // a third. Zero keeps the kind for all later connections.
        if (mShared.greetingConnections > 0 && --mShared.greetingConnections == 0)
            mShared.greeting = MSmartScaleEmulator::NormalGreeting;
    }
    QVariantMap greeting{{QStringLiteral("id"), 1},
                         {QStringLiteral("response"), QStringLiteral("ConnectOk")},
                         {QStringLiteral("response-code"), 0}};
    switch (kind) {
    case MSmartScaleEmulator::NormalGreeting:
        send(smartWireForm(greeting));
        break;
    case MSmartScaleEmulator::NoGreeting:
        echo(QStringLiteral("[%1] no greeting").arg(mNumber));
        break;
    case MSmartScaleEmulator::WrongIdGreeting:
        // The wrong-id greeting differs from the normal one only in its id.
        greeting.insert(QStringLiteral("id"), 2);
        send(smartWireForm(greeting));
        break;
    case MSmartScaleEmulator::GarbageGreeting:
        send(QByteArrayLiteral("\x01\x02 hello ]"));
        break;
    }
}

void MSmartEmulatorConnection::send(const QByteArray& aBytes)
{
    // Writes nothing once the socket is gone or not connected, so a delayed timer send after a
    // drop does nothing.
    if (!mSocket || mSocket->state() != QAbstractSocket::ConnectedState)
        return;
    mSocket->write(aBytes);
    mSocket->flush();
}

void MSmartEmulatorConnection::receive()
{
    if (!mSocket)
        return;
    mBuffer.append(mSocket->readAll());
    // An oversized buffer is recorded as a violation and the socket aborted without any answer.
    if (mBuffer.size() > maxRequestSize) {
        QMutexLocker lock(&mShared.mutex);
        mShared.violations.append(QStringLiteral("request of more than %1 bytes").arg(maxRequestSize));
        lock.unlock();
        mSocket->abort();
        return;
    }
    // No framing: a request is complete when the bytes received parse.
    bool ok = false;
    // A request split over several reads fails to parse and waits for more bytes; once the whole
    // buffer parses, it is handled and the buffer emptied.
    jsonParse(QString::fromUtf8(mBuffer), ok);
    if (!ok)
        return;
    const QByteArray request = mBuffer;
    mBuffer.clear();
    handle(request);
}

// Checks order using only state from earlier requests on this connection. Rules: the first request
// must be Link, the second GetState; after a clean answer the id must step by one (after accepted
// id 7 the next must be 8); update commands need an open BeginUpdate; PartDataSended must continue
// the current file in name, next part, total and compression. After a violation or fault the id
// step is not checked. Returns an empty string when every rule passes.
QString MSmartEmulatorConnection::checkSequence(const MSmartRequestCheck& aCheck) const
{
    static const QStringList updateCommands = {QStringLiteral("UpdateGroups"), QStringLiteral("UpdateGoods"),
                                               QStringLiteral("AddLabel"), QStringLiteral("EndUpdate")};
    if (mRequestCount == 0 && aCheck.command != QLatin1String("Link"))
        return QStringLiteral("the first request is \"%1\", not \"Link\"").arg(aCheck.command);
    if (mRequestCount == 1 && aCheck.command != QLatin1String("GetState"))
        return QStringLiteral("\"%1\" before \"GetState\"").arg(aCheck.command);
    if (mRequestCount > 0 && mLastAnswerClean && aCheck.id != mLastId + 1)
        return QStringLiteral("id %1 does not follow the accepted id %2").arg(aCheck.id).arg(mLastId);
    if (updateCommands.contains(aCheck.command) && !mInUpdate)
        return QStringLiteral("\"%1\" outside \"BeginUpdate\"").arg(aCheck.command);
    if (aCheck.command == QLatin1String("BeginUpdate") && mInUpdate)
        return QStringLiteral("\"BeginUpdate\" inside an update");
    if (aCheck.command == QLatin1String("PartDataSended")) {
        const QString name = aCheck.params.value(QStringLiteral("file-name")).toString();
        if (mFileParts == 0 || name != mFileName
            || aCheck.params.value(QStringLiteral("part-data-no")).toInt() != mFileNextPart
            || aCheck.params.value(QStringLiteral("total-parts")).toInt() != mFileParts
            || aCheck.params.value(QStringLiteral("use-compress")).toBool() != mFileCompressed)
            return QStringLiteral("\"PartDataSended\" does not continue the file being sent");
    }
    return QString();
}

bool MSmartEmulatorConnection::takeFault(const QString& aCommand, MSmartFault& aFault)
{
    QMutexLocker lock(&mShared.mutex);
    // Takes one queued fault for this command; a fault with an empty command matches any request.
    return mShared.faults.take(
        [&aCommand](const MSmartFault& aCandidate) { return aCandidate.command.isEmpty() || aCandidate.command == aCommand; },
        aFault);
}

void MSmartEmulatorConnection::handle(const QByteArray& aRequest)
{
    MSmartRequestDefaults defaults;
    {
        QMutexLocker lock(&mShared.mutex);
        defaults = mShared.defaults;
    }
    // Order is checked only for a well-formed request, so each request reports one violation.
    MSmartRequestCheck check = checkSmartRequest(aRequest, defaults);
    if (check.violation.isEmpty())
        check.violation = checkSequence(check);

    MSmartFault fault;
    // A matching fault is consumed even by a violating request. Silence, Drop and Refuse skip
    // process, so the request changes no shared state.
    const bool faulty = takeFault(check.command, fault);
    const bool refusing = faulty
                          && (fault.kind == MSmartFault::Silence || fault.kind == MSmartFault::Drop
                              || fault.kind == MSmartFault::Refuse);
    MAnswer answer;
    if (check.violation.isEmpty() && !refusing)
        check.violation = process(check, answer);
    // A violation replaces whatever process put in the answer with Error, code 99 and the reason.
    if (!check.violation.isEmpty()) {
        answer.response = QStringLiteral("Error");
        answer.code = refusedForViolation;
        answer.data = QVariantMap{{QStringLiteral("response-ext"), QStringLiteral("Invalid request: ") + check.violation}};
    }

    MSmartRequestRecord record;
    record.connection = mNumber;
    record.command = check.command;
    record.id = check.id;
    record.raw = aRequest;
    record.params = check.params;
    record.violation = check.violation;
    {
        // Every request, valid or not, is recorded; violations also go to the shared list tagged
        // with the connection number.
        QMutexLocker lock(&mShared.mutex);
        mShared.requests.append(record);
        if (!check.violation.isEmpty())
            mShared.violations.append(QStringLiteral("[%1] %2: %3").arg(mNumber).arg(check.command, check.violation));
    }
    echo(QStringLiteral("[%1] <- %2").arg(mNumber).arg(shortened(aRequest)));
    if (!check.violation.isEmpty())
        echo(QStringLiteral("[%1] VIOLATION: %2").arg(mNumber).arg(check.violation));

    // These update after every request, so a violating first request still counts and the next
    // must be GetState. A violation or fault clears mLastAnswerClean, which lifts the id-step
    // check for the next request.
    ++mRequestCount;
    mLastId = check.id;
    mLastCommand = check.command;
    mLastAnswerClean = check.violation.isEmpty() && !faulty;

    qint64 answerId = check.id;
    if (faulty) {
        echo(QStringLiteral("[%1] fault %2").arg(mNumber).arg(int(fault.kind)));
        switch (fault.kind) {
        case MSmartFault::Silence:
            return;
        case MSmartFault::Drop:
            mSocket->disconnectFromHost();
            return;
        case MSmartFault::Garbage:
            send(QByteArrayLiteral("\x01\x02garbage]}"));
            return;
        case MSmartFault::Refuse:
            answer.response = QStringLiteral("Error");
            answer.code = fault.code;
            answer.hasData = !fault.text.isNull();
            answer.data = QVariantMap{{QStringLiteral("response-ext"), fault.text}};
            break;
        case MSmartFault::WrongId:
            // The answer's id is one above the request's: request 5 gets 6.
            ++answerId;
            break;
        case MSmartFault::WrongCode:
            answer.code = fault.code;
            break;
        case MSmartFault::Trickle:
            // Trickle and Flood never finish the answer; see startEndlessAnswer.
            startEndlessAnswer(fault.pauseMs, 1);
            return;
        case MSmartFault::Flood:
            startEndlessAnswer(0, 64 * 1024);
            return;
        case MSmartFault::WrongPartCounters:
            answer.response = QStringLiteral("MultiPart");
            answer.code = 1;
            // Reports the following part number instead of the received one; MoreParts below keeps
            // the number and WrongTotalParts adds one to the total, all answering MultiPart.
            answer.data.insert(QStringLiteral("part-data-no"), check.params.value(QStringLiteral("part-data-no")).toInt() + 1);
            answer.data.insert(QStringLiteral("total-parts"), check.params.value(QStringLiteral("total-parts")).toInt());
            break;
        case MSmartFault::FinishEarly:
            answer.response = QStringLiteral("Ok");
            answer.code = 0;
            break;
        case MSmartFault::MoreParts:
            answer.response = QStringLiteral("MultiPart");
            answer.code = 1;
            answer.data.insert(QStringLiteral("part-data-no"), check.params.value(QStringLiteral("part-data-no")).toInt());
            answer.data.insert(QStringLiteral("total-parts"), check.params.value(QStringLiteral("total-parts")).toInt());
            break;
        case MSmartFault::WrongTotalParts:
            answer.response = QStringLiteral("MultiPart");
            answer.code = 1;
            answer.data.insert(QStringLiteral("part-data-no"), check.params.value(QStringLiteral("part-data-no")).toInt());
            answer.data.insert(QStringLiteral("total-parts"), check.params.value(QStringLiteral("total-parts")).toInt() + 1);
            break;
        case MSmartFault::NoData:
            answer.hasData = false;
            break;
        case MSmartFault::Written:
            // Sends the fault's text literally with each "{id}" replaced by the request id, so for
            // id 12 the text carries 12.
            send(QByteArray(fault.written).replace("{id}", QByteArray::number(check.id)));
            return;
        default:
            break;
        }
    }

    QVariantMap envelope{{QStringLiteral("id"), answerId},
                         {QStringLiteral("response"), answer.response},
                         {QStringLiteral("response-code"), answer.code}};
    if (answer.hasData)
        envelope.insert(QStringLiteral("data"), answer.data);
    const QByteArray bytes = smartWireForm(envelope);
    echo(QStringLiteral("[%1] -> %2").arg(mNumber).arg(shortened(bytes)));

    // PartialJson sends the first half only. Split sends the rest after pauseMs, so a 41-byte
    // answer goes out as 20 bytes and then 21. Delay holds the whole answer for pauseMs. The
    // timers use this as context, so nothing is sent after the connection is deleted.
    if (faulty && fault.kind == MSmartFault::PartialJson) {
        send(bytes.left(bytes.size() / 2));
    } else if (faulty && fault.kind == MSmartFault::Split) {
        send(bytes.left(bytes.size() / 2));
        const QByteArray rest = bytes.mid(bytes.size() / 2);
        QTimer::singleShot(fault.pauseMs, this, [this, rest] { send(rest); });
    } else if (faulty && fault.kind == MSmartFault::Delay) {
        QTimer::singleShot(fault.pauseMs, this, [this, bytes] { send(bytes); });
    } else {
        send(bytes);
    }
}

// Opens an object with an unterminated string, then on each tick of a repeating timer appends
// aChunk bytes. Appending happens only while under 1 MiB waits to be written, so a peer that does
// not read does not grow the queue without bound. An interval of 0 ticks whenever the event loop
// is idle, and the timer, a child of this, stops with the connection.
void MSmartEmulatorConnection::startEndlessAnswer(int aIntervalMs, int aChunk)
{
    // An object that is never closed: a string that keeps growing until the peer leaves.
    send(QByteArrayLiteral("{ \"response-ext\" : \""));
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this, aChunk] {
        if (mSocket && mSocket->bytesToWrite() < 1024 * 1024)
            send(QByteArray(aChunk, 'a'));
    });
    timer->start(aIntervalMs);
}

QString MSmartEmulatorConnection::process(const MSmartRequestCheck& aCheck, MAnswer& aAnswer)
{
    const QString& command = aCheck.command;
    // The whole method runs under the shared mutex, which processFilePart relies on. Commands not
    // listed change nothing and answer Ok.
    QMutexLocker lock(&mShared.mutex);
    if (command == QLatin1String("GetState")) {
        aAnswer.data = mShared.state;
    } else if (command == QLatin1String("BeginUpdate")) {
        mInUpdate = true;
    } else if (command == QLatin1String("EndUpdate")) {
        mInUpdate = false;
    } else if (command == QLatin1String("ClearGoodsAndGroups")) {
        mShared.groups.clear();
        mShared.goods.clear();
    } else if (command == QLatin1String("UpdateGroups")) {
        mShared.groups.append(aCheck.params);
    } else if (command == QLatin1String("UpdateGoods")) {
        mShared.goods.append(aCheck.params);
    } else if (command == QLatin1String("AddLabel")) {
        mShared.labels.append(aCheck.params);
    } else if (command == QLatin1String("SetDateTime")) {
        mShared.dateTime = aCheck.params;
    } else if (command == QLatin1String("RebootScale") || command == QLatin1String("TareWeight")) {
        // With a password set, the request must carry its MD5 in lower-case hex, as toHex gives;
        // otherwise it gets Error with code 3. An empty password accepts any value.
        if (!mShared.password.isEmpty()) {
            const QString expected = QString::fromLatin1(
                QCryptographicHash::hash(mShared.password.toUtf8(), QCryptographicHash::Md5).toHex());
            if (aCheck.params.value(QStringLiteral("password")).toString() != expected) {
                aAnswer.response = QStringLiteral("Error");
                aAnswer.code = 3;
                aAnswer.data.insert(QStringLiteral("response-ext"), QStringLiteral("Bad password"));
            }
        }
    } else if (command == QLatin1String("AddFile") || command == QLatin1String("PartDataSended")) {
        return processFilePart(aCheck, aAnswer);
    }
    return QString();
}

// Decodes the part strictly, checks the gzip level marker and inflates. A request with file-md5 is
// stored as a whole file at once, and other requests are parts joined in mFileData. A returned
// reason becomes the request's violation.
QString MSmartEmulatorConnection::processFilePart(const MSmartRequestCheck& aCheck, MAnswer& aAnswer)
{
    // Called with the shared mutex held.
    const QVariantMap& params = aCheck.params;
    const QString name = params.value(QStringLiteral("file-name")).toString();
    const bool compressed = params.value(QStringLiteral("use-compress")).toBool();
    const QByteArray encoded = params.value(QStringLiteral("file-data")).toString().toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return QStringLiteral("\"file-data\" does not decode");
    QByteArray part = *decoded;
    if (compressed) {
        // zlib marks a stream made at level 9 with XFL 2 ("maximum compression").
        constexpr int gzipExtraFlagsOffset = 8;
        // Byte 8 of a gzip header is the XFL field; the size test keeps at() in range.
        if (part.size() <= gzipExtraFlagsOffset || quint8(part.at(gzipExtraFlagsOffset)) != 2)
            return QStringLiteral("\"file-data\" is not gzip at level 9");
        QByteArray inflated;
        if (!gunzip(part, inflated))
            return QStringLiteral("\"file-data\" is not one complete gzip stream");
        part = inflated;
    }

    if (params.contains(QStringLiteral("file-md5"))) {
        // A one-part file holds 1 to 16384 bytes after inflation, and its lower-case hex MD5 must
        // match. It is stored under its name, replacing any earlier file, and mFileParts is reset
        // so a following PartDataSended is refused.
        if (part.isEmpty() || part.size() > filePartSize)
            return QStringLiteral("a one-part file of %1 bytes").arg(part.size());
        const QString md5 = QString::fromLatin1(QCryptographicHash::hash(part, QCryptographicHash::Md5).toHex());
        if (md5 != params.value(QStringLiteral("file-md5")).toString())
            return QStringLiteral("\"file-md5\" does not match the data");
        MSmartFileRecord file;
        file.name = name;
        file.data = part;
        file.compressed = compressed;
        file.parts = 1;
        file.md5Checked = true;
        mShared.files.insert(name, file);
        aAnswer.data.insert(QStringLiteral("file-name"), name);
        mFileParts = 0;
        return QString();
    }

    const int number = params.value(QStringLiteral("part-data-no")).toInt();
    const int parts = params.value(QStringLiteral("total-parts")).toInt();
    const bool last = number == parts - 1;
    // Sizes are of the inflated data. A 40000-byte file in 3 parts must come as 16384, 16384 and
    // 7232.
    if (part.isEmpty() || part.size() > filePartSize || (!last && part.size() != filePartSize))
        return QStringLiteral("part %1 of %2 holds %3 bytes").arg(number).arg(parts).arg(part.size());
    // Part 0 starts a new file and discards any unfinished one; checkSequence has already
    // confirmed that later parts continue it.
    if (number == 0) {
        mFileName = name;
        mFileCompressed = compressed;
        mFileParts = parts;
        mFileData.clear();
    }
    mFileData.append(part);
    mFileNextPart = number + 1;
    aAnswer.data.insert(QStringLiteral("part-data-no"), number);
    aAnswer.data.insert(QStringLiteral("total-parts"), parts);
    // Each part before the last answers MultiPart with code 1 and the counters; the last answers
    // Ok, stores the joined file and clears the join state.
    if (!last) {
        aAnswer.response = QStringLiteral("MultiPart");
        aAnswer.code = 1;
        return QString();
    }
    MSmartFileRecord file;
    file.name = name;
    file.data = mFileData;
    file.compressed = compressed;
    file.parts = parts;
    mShared.files.insert(name, file);
    mFileParts = 0;
    mFileData.clear();
    return QString();
}
