/*
 * Acts as a scale on a loopback TCP port so that a client can be run against it, and replays what
 * it recorded. start binds a listener to a port the system picks and runs serve on its own thread.
 * serve accepts one client at a time. serveConnection greets the client and answers each JSON
 * object it reads with an envelope that echoes the object's id. It files the connection under
 * mMutex once the client closes. takeConnections waits for the connection in progress to end
 * before it takes the filed ones, and replayConnections sends their recorded requests again.
 */
#include "answeringpeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Sent on every accepted connection before any request is read; replayConnections likewise reads
// one object before it sends its first request.
const QByteArray greeting = QByteArrayLiteral(R"({"id": 1, "response": "ConnectOk", "response-code": 0})");
// The data of every GetState answer; any other command gets an empty object.
const QByteArray stateData = QByteArrayLiteral(
    R"({"scale-model": "LS515-12-34 rev 2.1", "version": "2.017", "scale-version": "3.005", )"
    R"("compile-date": "05-03-2026", "scale-serial-number": "SN-1", "weight": 0.0, "weight-stability": true, )"
    R"("weight-tare": 0.0})");

// Finds where complete objects end in a stream, looking at each byte once.
class MObjectFramer
{
public:
    // Appends aData; returns the number of bytes of the buffer that form complete
    // objects (0 while none is complete).
    int feed(QByteArray& aBuffer)
    {
        // mPosition carries over between calls, so bytes already scanned are not scanned again
        // when more arrive. For {"a":"}"} the quoted brace is skipped, and the last brace brings
        // the depth to zero at byte 9, so feed returns 9.
        for (; mPosition < aBuffer.size(); ++mPosition) {
            const char c = aBuffer.at(mPosition);
            if (mInString) {
                if (mEscaped)
                    mEscaped = false;
                else if (c == '\\')
                    mEscaped = true;
                else if (c == '"')
                    mInString = false;
            } else if (c == '"') {
                mInString = true;
            } else if (c == '{' || c == '[') {
                ++mDepth;
            } else if ((c == '}' || c == ']') && --mDepth == 0) {
                const int end = ++mPosition;
                // Reset because the caller removes the returned bytes from the front of the
                // buffer, so the next scan starts at its new start.
                mPosition = 0;
                return end;
            }
        }
        return 0;
    }

private:
    int mPosition = 0;
    int mDepth = 0;
    bool mInString = false;
    bool mEscaped = false;
};

bool sendAll(int aSocket, const QByteArray& aBytes)
{
    const char* data = aBytes.constData();
    qsizetype left = aBytes.size();
    while (left > 0) {
        const ssize_t sent = ::send(aSocket, data, size_t(left), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        left -= sent;
    }
    return true;
}

// Reads into aBuffer until aFramer sees a complete object; returns its length, or -1
// when the peer closes or errs.
int readObject(int aSocket, QByteArray& aBuffer, MObjectFramer& aFramer)
{
    char chunk[65536];
    while (true) {
        // Tried before any read, so an object left in the buffer by an earlier read is returned
        // without waiting on the socket.
        if (const int end = aFramer.feed(aBuffer))
            return end;
        const ssize_t got = ::recv(aSocket, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return -1;
        aBuffer.append(chunk, int(got));
    }
}

QByteArray commandOf(const QByteArray& aRequest)
{
    // Matches only this exact spacing around the colon; a request written any other way gets an
    // empty command and so the empty data.
    static const QByteArray key = QByteArrayLiteral("\"command\" : \"");
    const int start = aRequest.indexOf(key);
    if (start < 0)
        return QByteArray();
    const int from = start + key.size();
    return aRequest.mid(from, aRequest.indexOf('"', from) - from);
}

// The request's number: it is the last key of the envelope.
QByteArray idOf(const QByteArray& aRequest)
{
    static const QByteArray key = QByteArrayLiteral("\"id\" : ");
    // Searched from the end so that an id key inside the request's own data is not taken. A
    // request without one is answered with id 0, and ..."id" : 42} gives 42.
    const int start = aRequest.lastIndexOf(key);
    if (start < 0)
        return QByteArrayLiteral("0");
    int end = start + key.size();
    while (end < aRequest.size() && (aRequest.at(end) == '-' || (aRequest.at(end) >= '0' && aRequest.at(end) <= '9')))
        ++end;
    return aRequest.mid(start + key.size(), end - start - key.size());
}

int connectTo(quint16 aPort)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(aPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

} // namespace

MAnsweringPeer::MAnsweringPeer() = default;

MAnsweringPeer::~MAnsweringPeer()
{
    // serve checks this between its 50 ms polls, so the join returns once any client being served
    // has closed. The listener is closed only after the thread has stopped using it.
    mStopping = true;
    if (mThread.joinable())
        mThread.join();
    if (mListener >= 0)
        ::close(mListener);
}

bool MAnsweringPeer::start()
{
    mListener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (mListener < 0)
        return false;
    const int on = 1;
    ::setsockopt(mListener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    // Port 0 lets the system pick a free port, which getsockname reads back into mPort before the
    // thread starts.
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(mListener, 8) != 0)
        return false;
    socklen_t length = sizeof address;
    ::getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length);
    mPort = ntohs(address.sin_port);
    mThread = std::thread([this] { serve(); });
    return true;
}

void MAnsweringPeer::setRecording(bool aOn)
{
    mRecording = aOn;
}

QList<MAnsweringPeer::MConnection> MAnsweringPeer::takeConnections()
{
    // The client has closed its side; the peer notices on its next read.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // A connection still being served after five seconds is not in the list taken now; it stays
    // for a later call.
    while (mServing && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard<std::mutex> lock(mMutex);
    QList<MConnection> connections;
    connections.swap(mConnections);
    return connections;
}

void MAnsweringPeer::serve()
{
    // Polled with a short time-out so that the destructor can stop the thread; a client
    // is served to its end before the next is accepted, as the scale does.
    while (!mStopping) {
        pollfd listener {mListener, POLLIN, 0};
        if (::poll(&listener, 1, 50) <= 0)
            continue;
        const int socket = ::accept(mListener, nullptr, nullptr);
        if (socket < 0)
            continue;
        const int on = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        mServing = true;
        serveConnection(socket);
        ::close(socket);
        mServing = false;
    }
}

void MAnsweringPeer::serveConnection(int aSocket)
{
    MConnection connection;
    connection.accepted = Clock::now();
    // Read once at accept, so setRecording affects only connections accepted later.
    const bool recording = mRecording;
    // If the greeting fails, the connection is dropped without being filed.
    if (!sendAll(aSocket, greeting))
        return;

    QByteArray buffer;
    MObjectFramer framer;
    while (true) {
        const int end = readObject(aSocket, buffer, framer);
        if (end < 0)
            break;
        const QByteArray request = buffer.left(end);
        buffer.remove(0, end);

        // For a GetState request with id 7, the answer is {"id": 7, "response": "Ok",
        // "response-code": 0, "data": followed by stateData and a closing brace.
        const QByteArray data = commandOf(request) == "GetState" ? stateData : QByteArrayLiteral("{}");
        const QByteArray answer = "{\"id\": " + idOf(request) + ", \"response\": \"Ok\", \"response-code\": 0, \"data\": "
                                  + data + '}';
        if (!sendAll(aSocket, answer))
            break;
        connection.lastAnswer = Clock::now();
        if (recording)
            connection.requests.append(request);
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mConnections.append(connection);
}

bool replayConnections(quint16 aPort, const QList<MAnsweringPeer::MConnection>& aConnections)
{
    for (const MAnsweringPeer::MConnection& connection : aConnections) {
        const int socket = connectTo(aPort);
        if (socket < 0)
            return false;
        QByteArray buffer;
        MObjectFramer framer;
        // The greeting must arrive first. Then each recorded request is sent and must get one
        // object back. The first connection that fails to connect or to answer ends the replay
        // with false.
        bool answered = readObject(socket, buffer, framer) > 0;
        for (int i = 0; answered && i < connection.requests.size(); ++i) {
            // Safe to clear because the framer has gone back to the buffer's start after the
            // previous object.
            buffer.clear();
            answered = sendAll(socket, connection.requests.at(i)) && readObject(socket, buffer, framer) > 0;
        }
        ::close(socket);
        if (!answered)
            return false;
    }
    return true;
}
