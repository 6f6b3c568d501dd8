/*
 * Runs the answering peer on one socket. bind() picks the first free loopback address for the
 * port. start() launches serve() on a thread that records each datagram under the mutex and sends
 * back what the answers object writes. takeRequests() hands the recorded requests over and empties
 * the list. The destructor joins the thread before closing the socket, and replayDatagrams is the
 * floor's raw client on a socket of its own.
 */
#include "udpansweringpeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr int lastLoopbackHost = 254;
constexpr int answerWaitMs = 1000;

sockaddr_in loopbackAddress(uint32_t aAddress, uint16_t aPort)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(aPort);
    address.sin_addr.s_addr = htonl(aAddress);
    return address;
}

} // namespace

MUdpAnsweringPeer::~MUdpAnsweringPeer()
{
    mStopping = true;
    if (mThread.joinable())
        mThread.join();
    if (mSocket >= 0)
        ::close(mSocket);
}

bool MUdpAnsweringPeer::bind(int aFirstHost, uint16_t aPort)
{
    mSocket = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (mSocket < 0)
        return false;
    // The thread looks at the stop flag this often when nothing comes.
    const timeval wake {0, 100 * 1000};
    ::setsockopt(mSocket, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
    for (int host = aFirstHost < 1 ? 1 : aFirstHost; host <= lastLoopbackHost; ++host) {
        // 127.0.0.host in host byte order: host 100 gives 0x7F000064.
        const uint32_t address = (127u << 24) | uint32_t(host);
        const sockaddr_in bound = loopbackAddress(address, aPort);
        if (::bind(mSocket, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) == 0) {
            mAddress = address;
            mPort = aPort;
            return true;
        }
    }
    return false;
}

// Must follow a successful bind; serve() reads mAnswers without a lock, so it is set before the
// thread starts.
void MUdpAnsweringPeer::start(const MDatagramAnswers& aAnswers)
{
    mAnswers = &aAnswers;
    mThread = std::thread([this] { serve(); });
}

std::string MUdpAnsweringPeer::addressText() const
{
    const in_addr address {htonl(mAddress)};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

std::vector<std::string> MUdpAnsweringPeer::takeRequests()
{
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<std::string> requests;
    requests.swap(mRequests);
    return requests;
}

void MUdpAnsweringPeer::serve()
{
    unsigned char request[MDatagramAnswers::maxAnswerSize];
    unsigned char answer[MDatagramAnswers::maxAnswerSize];
    while (!mStopping) {
        sockaddr_in sender {};
        socklen_t senderSize = sizeof sender;
        const ssize_t got = ::recvfrom(mSocket, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&sender),
                                       &senderSize);
        // A timeout after 100 ms comes here too, sending the loop back to the stop flag.
        if (got < 0)
            continue;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // Recorded before the answer goes out, so a client that has its answer finds the
            // request already kept.
            mRequests.emplace_back(reinterpret_cast<const char*>(request), size_t(got));
        }
        const int size = mAnswers->answer(request, int(got), answer);
        if (size > 0)
            ::sendto(mSocket, answer, size_t(size), 0, reinterpret_cast<const sockaddr*>(&sender), senderSize);
    }
}

bool replayDatagrams(uint32_t aAddress, uint16_t aPort, const std::vector<std::string>& aRequests)
{
    const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (socket < 0)
        return false;
    const sockaddr_in peer = loopbackAddress(aAddress, aPort);
    // The least a client can do per request: one send and one blocking receive.
    const timeval wait {answerWaitMs / 1000, answerWaitMs % 1000 * 1000};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // Connecting fixes the peer, so send and recv need no address and recv takes only that peer's
    // datagrams.
    bool answered = ::connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
    unsigned char answer[MDatagramAnswers::maxAnswerSize];
    // Stops at the first failure; an empty list answers true once connect succeeded.
    for (size_t i = 0; answered && i < aRequests.size(); ++i) {
        const std::string& request = aRequests[i];
        answered = ::send(socket, request.data(), request.size(), 0) == ssize_t(request.size())
                   && ::recv(socket, answer, sizeof answer, 0) > 0;
    }
    ::close(socket);
    return answered;
}
