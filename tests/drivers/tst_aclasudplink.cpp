// The Aclas link against a bare peer on loopback that answers only when told: what came
// before an exchange, or while the link slept out a quiet time it could not read through,
// never passes for the exchange's answer, the network's report that nothing listens at
// the scale's port among it, however long after the last exchange the next one starts.

#include "aclasudplink.h"
#include "tests/support/drivertesting.h"
#include "unreachableport.h"

#include <QHostAddress>
#include <QUdpSocket>
#include <QtTest>

#include <chrono>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>

namespace {

using namespace K7Test;
using Link = MAclasUdpLink;

// A scale that hears what the link sends and says nothing unless the test makes it: a
// stale answer, or its port closed for a moment to a datagram from the link, so that the
// system reports to the link that nothing listens there. Both go through raw calls on the
// descriptors, so that a thread of the test's may make them while the link blocks.
class SilentScale
{
public:
    SilentScale() { mSocket.bind(QHostAddress(QHostAddress::LocalHost), 0); }

    quint16 port() const { return mSocket.localPort(); }

    // The next request the link sent, and where it came from; empty when none came.
    QByteArray nextRequest()
    {
        if (!mSocket.hasPendingDatagrams() && !mSocket.waitForReadyRead(2000))
            return QByteArray();
        QByteArray request(int(qMax<qint64>(mSocket.pendingDatagramSize(), 0)), '\0');
        const qint64 read = mSocket.readDatagram(request.data(), request.size(), nullptr, &mLinkPort);
        request.truncate(int(qMax<qint64>(read, 0)));
        return request;
    }

    // An answer to the request heard last.
    bool answer(const QByteArray& aAnswer) const
    {
        sockaddr_in link {};
        link.sin_family = AF_INET;
        link.sin_port = htons(mLinkPort);
        link.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::sendto(int(mSocket.socketDescriptor()), aAnswer.constData(), size_t(aAnswer.size()), 0,
                        reinterpret_cast<const sockaddr*>(&link), sizeof link)
               == aAnswer.size();
    }

    // The network's report that nothing listens, to the link that sent the last request.
    bool reportClosedPort() const
    {
        const qintptr own = mSocket.socketDescriptor();
        const QHostAddress loopback(QHostAddress::LocalHost);
        const bool closed = MUnreachablePort::close(own);
        const bool reported = closed && MUnreachablePort::reportTo(loopback, mLinkPort, loopback, port());
        return MUnreachablePort::reopen(own, loopback, port()) && reported;
    }

private:
    QUdpSocket mSocket;
    quint16 mLinkPort = 0;
};

// Every datagram the link hands over is taken as the answer, and kept.
struct Classifier
{
    QList<QByteArray> seen;

    Link::MClassify operator()()
    {
        return [this](const QByteArray& aDatagram) {
            seen << aDatagram;
            return Link::MVerdict::Accepted;
        };
    }
};

// One try an exchange: a try that goes unanswered keeps the link quiet for two waits.
Link::MTries oneTry(int aWaitMs, int aDatagramsPerTry)
{
    return Link::MTries {aWaitMs, 1, aDatagramsPerTry, true};
}

// aLink aimed at aScale, and its first request, which aScale hears, unanswered.
void firstUnanswered(Link& aLink, SilentScale& aScale, const Link::MTries& aTries)
{
    QVERIFY(aLink.connectTo(QHostAddress(QHostAddress::LocalHost), aScale.port(), 1000));
    Classifier first;
    QCOMPARE(aLink.exchange("first", 5, aTries, first()), Link::MOutcome::Silent);
    QCOMPARE(aScale.nextRequest(), QByteArray("first"));
}

} // namespace

class TestAclasUdpLink : public QObject
{
    Q_OBJECT
private slots:
    // A request goes unanswered; its answer and the network's report that nothing listens
    // (a later try's, whose request met the port closed) come after the exchange, in either
    // order; the next exchange starts after the quiet time and its request goes unanswered
    // too. The system hands the report to the first read whatever came first, and a link
    // that stopped reading there took the stale answer for the new request's.
    void staleBeforeExchange_data()
    {
        QTest::addColumn<bool>("answerFirst");
        QTest::addColumn<bool>("straight");
        addRowsForBothLinkCalls(QList<QPair<const char*, bool>> {{"the answer, then the report", true},
                                                                  {"the report, then the answer", false}});
    }

    void staleBeforeExchange()
    {
        QFETCH(bool, answerFirst);
        QFETCH(bool, straight);
        const MAclasUdpCallsOverride calls(MAclasUdpCalls {straight});
        SilentScale scale;
        Link link(nullptr);
        const Link::MTries tries = oneTry(50, 64);
        firstUnanswered(link, scale, tries);
        if (QTest::currentTestFailed())
            return;

        if (answerFirst)
            QVERIFY(scale.answer("late answer"));
        QVERIFY(scale.reportClosedPort());
        if (!answerFirst)
            QVERIFY(scale.answer("late answer"));
        QTRY_VERIFY_WITH_TIMEOUT(scaleQuietTimeOver(scale.port()), 5000);

        Classifier second;
        const Link::MOutcome outcome = link.exchange("second", 6, tries, second());
        QCOMPARE(second.seen, QList<QByteArray>());
        QCOMPARE(outcome, Link::MOutcome::Silent);
        QCOMPARE(scale.nextRequest(), QByteArray("second"));
    }

    // Reports, more than a try's cap, come while the link keeps quiet: it stops reading and
    // sleeps the rest of the time out, and a stale answer comes meanwhile. It must not pass
    // for the answer of the request that goes once the time is over.
    void staleWhileQuietUnread_data() { addLinkCallRows(); }

    void staleWhileQuietUnread()
    {
        QFETCH(bool, straight);
        const MAclasUdpCallsOverride calls(MAclasUdpCalls {straight});
        SilentScale scale;
        Link link(nullptr);
        // Two reports a try at the most, so the third ends the reading.
        constexpr int waitMs = 500;
        const Link::MTries tries = oneTry(waitMs, 2);
        firstUnanswered(link, scale, tries);
        if (QTest::currentTestFailed())
            return;

        // The next exchange keeps quiet for one more wait: the reports come in its first
        // half, a tenth of a wait apart so that the link reads each before the next, and the
        // stale answer in its second half.
        bool reported = true;
        bool answered = false;
        std::thread network([&] {
            const auto start = std::chrono::steady_clock::now();
            const auto at = [&](int aTenths) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(waitMs * aTenths / 10));
            };
            for (int tenths = 1; tenths <= 3; ++tenths) {
                at(tenths);
                reported = scale.reportClosedPort() && reported;
            }
            at(6);
            answered = scale.answer("late answer");
        });
        Classifier second;
        const Link::MOutcome outcome = link.exchange("second", 6, tries, second());
        network.join();
        QVERIFY(reported);
        QVERIFY(answered);
        QCOMPARE(second.seen, QList<QByteArray>());
        QCOMPARE(outcome, Link::MOutcome::Silent);
        QCOMPARE(scale.nextRequest(), QByteArray("second"));
    }
};

QTEST_GUILESS_MAIN(TestAclasUdpLink)
#include "tst_aclasudplink.moc"
