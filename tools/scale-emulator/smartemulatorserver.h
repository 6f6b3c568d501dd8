#pragma once
// The emulated smart scale's server side, living on the emulator's own thread: the
// listening socket and one handler per connection. Internal to MSmartScaleEmulator.

#include "smartscaleemulator.h"

#include <QObject>
#include <QPointer>

class QTcpServer;
class QTcpSocket;

class MSmartEmulatorServer : public QObject
{
    Q_OBJECT
public:
    explicit MSmartEmulatorServer(MSmartScaleEmulator* aEmulator);

public slots:
    // Returns the bound port, 0 on failure.
    int listen(const QString& aAddress, int aPort);
    // Closes the listening socket and every connection.
    void shutdown();

private:
    void acceptConnections();

    MSmartScaleEmulator* mEmulator;
    QTcpServer* mServer = nullptr;
};

class MSmartEmulatorConnection : public QObject
{
    Q_OBJECT
public:
    MSmartEmulatorConnection(MSmartScaleEmulator* aEmulator, QTcpSocket* aSocket, QObject* aParent);
    ~MSmartEmulatorConnection() override;

private:
    struct MAnswer
    {
        QString response = QStringLiteral("Ok");
        int code = 0;
        bool hasData = true;
        QVariantMap data;
    };

    void greet();
    void receive();
    void handle(const QByteArray& aRequest);
    QString checkSequence(const MSmartRequestCheck& aCheck) const;
    // Carries out a valid request; a non-empty result is a violation found on the way.
    QString process(const MSmartRequestCheck& aCheck, MAnswer& aAnswer);
    QString processFilePart(const MSmartRequestCheck& aCheck, MAnswer& aAnswer);
    bool takeFault(const QString& aCommand, MSmartFault& aFault);
    void send(const QByteArray& aBytes);
    void startEndlessAnswer(int aIntervalMs, int aChunk);
    void echo(const QString& aLine);

    MSmartScaleEmulator::MShared& mShared;
    QPointer<QTcpSocket> mSocket;
    QByteArray mBuffer;
    int mNumber = 0;
    int mRequestCount = 0;
    qint64 mLastId = 0;
    bool mLastAnswerClean = false;
    QString mLastCommand;
    bool mInUpdate = false;
    // The file being joined from parts.
    QString mFileName;
    bool mFileCompressed = false;
    int mFileParts = 0;
    int mFileNextPart = 0;
    QByteArray mFileData;
};
