#pragma once
// The LS515/LS215 driver: fixed 259-byte frames over one connected UDP socket (port 5001).
//
// Every operation runs inside a session: a session-start frame carrying the clock, the
// reads the operation needs (identity, the address the scale reports, status and weight
// with events, the PLU occupancy map), the operation's own frames, and a session-end frame
// carrying the session code. The wire format lives in lsframes.h and lsscaleinfo.h, the
// socket in MAclasUdpLink; this class owns the tries and what they mean.

#include "aclasudpdriver.h"

#include "aclasplu.h"
#include "lsframes.h"
#include "lsscaleinfo.h"
#include "scalesystemparameters.h"

#include <QByteArray>
#include <QDate>
#include <QHostAddress>
#include <QList>

class MScaleLSDriver : public MAclasUdpDriver
{
    Q_OBJECT
public:
    // How long a command waits for its acknowledgement, and how often it is sent.
    enum MSendDataOperations { stdWait = 0, shortWait = 1, longWait = 2 };
    Q_ENUM(MSendDataOperations)

    enum MFontTypes {
        fontAuto = -1,
        font8x16 = 0,
        font8x24 = 1,
        font16x32 = 2,
        font12x24 = 3,
        font8h16 = 4,
        font24x16 = 5,
        font24x24 = 6,
        font24x32 = 7,
        font16x24 = 8,
        font12l24 = 9
    };
    Q_ENUM(MFontTypes)

    enum MLabelTypes {
        labelAuto = -1,
        labelMin = 0,
        labelA0 = 0,
        labelA1 = 1,
        labelB0 = 2,
        labelB1 = 3,
        labelC0 = 4,
        labelC1 = 5,
        labelD0 = 6,
        labelD1 = 7,
        labelMax = 7
    };
    Q_ENUM(MLabelTypes)

    // A message: 16 lines, each already encoded with textCodec().
    using MMessage = QList<QByteArray>;

    explicit MScaleLSDriver(QObject* aParent = nullptr);
    ~MScaleLSDriver() override;

    bool driverFlag1() override;
    bool driverFlag2() override;
    QString driverVersion() override;
    bool testLink() override;
    QString model() override;
    MFirmwareVersion firmwareVersion() override;
    QDate firmwareDate() override;
    QString serialNumber() override;
    bool updateWeightInfo() override;
    bool checkScaleState() override;
    bool setDateTime(const QDateTime& aDateTime) override;

    // What the add-in fills before an upload.
    QList<MAclasPLU>& pluList() { return mPluList; }
    QList<MMessage>& messageList() { return mMessageList; }

    // One remote key in a session of its own. Not available yet: error 3, false, nothing
    // sent (the key frames come with the remote-key operations).
    bool sendRemoteKey(int aKey, int aValue, bool aModeSwitch);

    // What the last session read from the scale.
    const MLSFeatureFlags& featureFlags() const { return mFlags; }
    int scaleKind() const { return mScaleKind; }
    int maxPLUCount() const { return mMaxPLUCount; }
    int maxMessageCount() const { return mMaxMessageCount; }
    int extTextBase() const { return mExtTextBase; }
    int extNameLength() const { return mExtNameLength; }
    QHostAddress reportedAddress() const { return mReportedAddress; }
    int pluCountInScale() const { return mPluCountInScale; }
    const QList<MLSEvent>& events() const { return mEvents; }
    bool remoteMode() const { return mRemoteMode; }

    // The link layer and the reads every operation is built from.
    void resetBuffers();
    bool sendFrame(quint8 aCommand, quint16 aParameter, MSendDataOperations aWaitClass);
    bool requestAnswer(quint8 aCommand, quint16 aParameter);
    bool startSession();
    bool endSession();
    using MAclasUdpDriver::readUploadFile;
    bool readScaleInfo();
    bool readScaleAddress();
    bool readStatusAndWeight(bool aWithEvents);
    bool readEvents();
    bool readPluMap();

private:
    int disconnectTimeoutMs() const override;
    // Sends mRequestBuffer in up to aTries tries until a datagram of aExpected kind comes;
    // a refusal ends it at once. aFailureCode is the error when the last try saw datagrams
    // but none of that kind.
    bool exchange(MLSFrames::MAnswerKind aExpected, int aWaitMs, int aTries, int aFailureCode);
    void clearScaleInfo();

    QByteArray mRequestBuffer;
    QByteArray mAnswerBuffer;
    quint32 mSessionCode;
    bool mLongText = false;

    // The scale as the last session read it.
    QByteArray mScaleModelText;
    QByteArray mScaleFirmwareText;
    QDate mScaleFirmwareDate;
    int mScaleKind = 0;
    int mMaxPLUCount = 0;
    int mMaxMessageCount = 20000;
    int mExtTextBase = 0;
    int mExtNameLength = 0;
    QHostAddress mReportedAddress;
    QByteArray mSerialText;
    int mPluCountInScale = 0;
    MLSFeatureFlags mFlags;

    QList<MLSEvent> mEvents;
    QList<MAclasPLU> mPluList;
    QList<MMessage> mMessageList;
    bool mRemoteMode = false;
    MScaleSystemParameters mSystemParameters;

    // Read from the settings file for the log, which this driver does not write.
    bool mLogFile = false;
    bool mExtLogFile = false;
    bool mReWriteLog = false;
    int mLogMaxEvent = -1;
    bool mMeasureTimeouts = false;
};
