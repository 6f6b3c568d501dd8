#pragma once
// The LS215 M3 driver: CRC-checked packets over one connected UDP socket (port 5002).
//
// Every operation opens the link and reads the scale information first, then sends its
// commands, each in one exchange of up to three tries; uploads end with a status request
// and close the link. The wire format lives in lsm3packets.h and lsm3records.h, the socket
// in MAclasUdpLink; this class owns the tries and what they mean.

#include "aclasudpdriver.h"

#include "aclasplu.h"
#include "scalesystemparameters.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>

#include <array>
#include <functional>

class MScaleLSM3Driver : public MAclasUdpDriver
{
    Q_OBJECT
public:
    // Answer-wait classes; every exchange of this scale waits stdWait.
    enum MSendDataOperations { stdWait = 0, shortWait = 1, longWait = 2 };
    Q_ENUM(MSendDataOperations)

    // Font kinds; the value is the sub-command of a font upload.
    enum MFontTypes {
        fontAuto = -1,
        font8h16 = 17,
        font8l24 = 19,
        font8x16 = 1,
        font12l24 = 18,
        font12x24 = 15,
        font16x32 = 3,
        font24x72 = 16,
        font8x24 = 2,
        font24x16 = 6,
        font24x24 = 7,
        font16x24 = 8,
        font24x32 = 9,
        fontLcd12l8_2 = 28,
        fontLcd12x12 = 26,
        font8x16_1 = 33,
        font8x24_1 = 34,
        font12x24_1 = 40,
        font16x32_1 = 35,
        font24x16_1 = 36,
        font24x24_1 = 37,
        font16x24_1 = 38,
        font24x32_1 = 39,
        font12x36 = 10
    };
    Q_ENUM(MFontTypes)

    // A note row: the PLU number as decimal digits, then the text lines as the scale
    // shows them (already encoded with textCodec()).
    using MNoteRow = QList<QByteArray>;
    using MNoteList = QList<MNoteRow>;

    explicit MScaleLSM3Driver(QObject* aParent = nullptr);
    ~MScaleLSM3Driver() override;

    QString driverVersion() override;
    bool testLink() override;
    bool setDateTime(const QDateTime& aDateTime) override;
    bool updateWeightInfo() override;
    bool setRemoteMode(bool aOn) override;
    bool tareScale1() override;
    bool tareScale2() override;
    bool resetPrinter() override;
    bool checkScaleState() override;
    bool resetPrinterOff() override;
    bool updateFirmware(const QString& aFileName) override;
    bool sendFonts(const QDir& aDir) override;
    bool sendFont(const QString& aPath, int aFontType) override;

    // What the add-in fills before an upload; the uploads only read them.
    QList<MAclasPLU>& pluList() { return mPluList; }
    // Note list 1 to 4; any other number gives an empty list that nothing sends.
    MNoteList& noteList(int aNoteNo);

    // Erases all PLU records and notes 1 to 4 on the scale.
    bool clearGoods();
    // Erases all PLU records, then writes every record of pluList().
    bool sendPLUs();
    // Writes every row of note list aNoteNo (1 to 4).
    bool sendNotes(int aNoteNo);
    // Uploads the format and map files of label template aLabelNo (0 to 30).
    bool sendLabel(const QString& aFormatFile, const QString& aMapFile, int aLabelNo);

    // The link layer, used by the operations above.
    void resetBuffers();
    bool exchangePacket(quint8 aCommand, quint8 aSubCommand, int aIndex, int aExtra, const QByteArray& aData,
                        int aWaitMs);
    bool openLink();
    bool intScaleGetInfo();

    // The scale's own address as its information answer reported it; nothing uses it.
    QHostAddress reportedAddress() const { return mReportedAddress; }
    bool remoteMode() const { return mRemoteMode; }

private:
    int disconnectTimeoutMs() const override;
    bool readStatus();
    bool clearAllPLU();
    bool clearNote(int aNoteNo);
    void buildPLURecord(const MAclasPLU& aPlu);
    void buildNoteRecord(const MNoteRow& aRow);
    bool sendLabelFile(const QByteArray& aData, int aLabelNo, int aSubCommand, const QString& aPartName);
    // Over a link opened already: writes aCount records (aRecord gives the bytes of each
    // position) with aSubCommand and their position as index, then asks for the status and
    // closes the link.
    bool sendRecords(quint8 aSubCommand, int aCount, const std::function<QString(int)>& aProgressLine,
                     const std::function<const QByteArray&(int)>& aRecord);
    // Opens the link, sends aData in chunks of 256 bytes numbered from 0, closes the link;
    // aProgressLine gives the progress line for the bytes sent so far.
    bool sendFileChunks(quint8 aCommand, quint8 aSubCommand, int aExtra, const QByteArray& aData,
                        const std::function<QString(int)>& aProgressLine);
    // Opens the link and reads the scale information: the start of every operation.
    bool openLinkAndGetInfo();
    bool endUpload(bool aSent);
    // closeLink at the end of an operation; a failure there never leaves error code 0.
    bool closeLinkAtEnd();
    // Error 3 ("No Function"), false, nothing sent.
    bool unsupported();

    QHostAddress mReportedAddress;
    bool mRemoteMode = false;
    QList<MAclasPLU> mPluList;
    std::array<MNoteList, 4> mNoteLists;
    MNoteList mNoNotes;
    MScaleSystemParameters mSystemParameters;
    QByteArray mAnswerBuffer;
    QByteArray mRequestBuffer;
    QByteArray mPluRecordBuffer;
    QByteArray mNoteRecordBuffer;
};
