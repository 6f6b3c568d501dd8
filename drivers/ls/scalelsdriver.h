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
#include "lsrecords.h"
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

    QString driverVersion() override;
    bool testLink() override;
    QString model() override;
    MFirmwareVersion firmwareVersion() override;
    QDate firmwareDate() override;
    QString serialNumber() override;
    bool updateWeightInfo() override;
    bool checkScaleState() override;
    bool setDateTime(const QDateTime& aDateTime) override;

    // What the add-in fills before an upload. Goods refer to messages by number, counted
    // from 1 in list order (0: none): list entry i is stored under message number i + 1.
    QList<MAclasPLU>& pluList() { return mPluList; }
    QList<MMessage>& messageList() { return mMessageList; }
    // Appends a message of 16 empty lines to aList; without a list nothing happens.
    static void appendEmptyMessage(QList<MMessage>* aList);

    // Goods, then messages when there are any: a session each. Long names and long messages
    // of one call take separate extended-text blocks, the messages' after the names'.
    bool sendPLUsAndMessages();
    bool sendPLUs();
    bool sendMessages();

    // A label template (file of 536 to 50000 bytes) under aLabelNo: 0 to 5 are the label
    // types 8 to 13, 6 and above the type of that number, a negative number keeps the
    // file's own type. A template that cannot be sent as it stands (not accepted, no width,
    // a bitmap whose chunk numbers would pass 16 bits) fails with 87 before a session opens.
    bool sendLabel(const QString& aFileName, int aLabelNo);
    bool sendLabelData(const QByteArray& aData, int aLabelNo);
    // Erases the goods and the messages on the scale.
    bool clearGoods();
    // One remote key in a session of its own. aModeSwitch: remote mode on (aValue not 0)
    // or off instead of a key.
    bool sendRemoteKey(int aKey, int aValue, bool aModeSwitch);
    bool setRemoteMode(bool aOn) override;
    bool tareScale1() override;
    bool tareScale2() override;
    bool resetPrinter() override;
    bool resetPrinterOff() override;
    // Tare entry by keys: tare, one key per digit of aWeight (other bytes are skipped), the
    // closing key; a session per key. Every key is sent even after one failed.
    bool setTareWeight(const QByteArray& aWeight);
    // The nine font files "8x16.fnt" ... "16x24.fnt" of aDir, each in a session of its own.
    bool sendFonts(const QDir& aDir) override;
    // aFontType: an MFontTypes value from 0 to 9; any other fails with 3 (No Function)
    // before a session opens.
    bool sendFont(const QString& aPath, int aFontType) override;
    // The firmware file from its 33rd block of 256 bytes on. No session end follows: the
    // scale restarts with the new firmware.
    bool updateFirmware(const QString& aFileName) override;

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
    // a refusal ends it at once. aFailureCode is the error when the last try did not just
    // wait in vain: it saw datagrams but none of that kind, or the network reported that
    // nothing listens at the scale's port.
    bool exchange(MLSFrames::MAnswerKind aExpected, int aWaitMs, int aTries, int aFailureCode);
    void clearScaleInfo();

    // The session start and the reads every upload begins with.
    bool startUploadSession();
    MLSRecords::MLSRecordOptions recordOptions();
    // aExtBlocksUsed: the extended-text blocks the goods' long names took.
    bool sendPLURecords(int& aExtBlocksUsed);
    // Long messages take the extended-text blocks from aFirstExtBlock on.
    bool sendMessageRecords(int aFirstExtBlock);
    bool sendOldStructureMessage(const MMessage& aLines, int aTotal, int aMessageNumber, int aFirstExtBlock,
                                 QByteArray& aExtText);
    bool sendNewStructureMessage(const MMessage& aLines, int aMessageNumber);
    // The blocks of aExtText under extTextBase + aFirstBlock + i.
    bool sendExtText(const QByteArray& aExtText, int aFirstBlock, const char* aProgressText);
    // The end of an upload: its extended-text blocks, then the session end; error 0 after both.
    bool finishUpload(const QByteArray& aExtText, int aFirstBlock, const char* aProgressText);
    // endSession for an operation's result: a link that would not close fails with code 1
    // rather than with "No error".
    bool finishSession();
    // Closes the session and fails with aCode whatever the session end did.
    bool failAfterSessionEnd(int aCode);
    // Progress lines and the upload traces go to the standard error stream as they come.
    void progress(const QString& aText) const;
    void uploadTrace(const QString& aText) const;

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
