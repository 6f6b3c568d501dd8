#pragma once
// Driver of the smart self-service scale: JSON envelopes over one TCP connection.
//
// Every exchange blocks the calling thread: 1C's thread runs no Qt event loop, so the
// driver uses only the sockets' blocking waits, and it closes and deletes its socket
// itself. One request is written, then its one answer is awaited, bounded in time and
// in size.

#include "scalebasedriver.h"
#include "sensordrivererror.h"

#include "groupdata.h"
#include "labeldata.h"
#include "labelfiles.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

class MK7ProtocolSimplePrepare;
class QTcpSocket;

class MScaleSensorDriver : public MScaleBaseDriver
{
    Q_OBJECT
public:
    static constexpr int defaultPort = 27706;

    explicit MScaleSensorDriver(QObject* aParent = nullptr);
    ~MScaleSensorDriver() override;

    bool loadDriver() override;
    bool driverFlag1() override;
    bool driverFlag2() override;
    QString driverVersion() override;
    QDateTime driverDate() override;
    QString driverPath() override;
    int lastError() override;
    QString lastErrorText() override;
    int linkMode() override;
    QHostAddress address() override;
    void setAddress(const QHostAddress& aAddress) override;
    int port() override;
    void setPort(int aPort) override;
    bool testLink() override;
    int weightGrams() override;
    MWeightInfo* weightInfo() override;
    bool updateWeightInfo() override;
    bool setRemoteMode(bool aOn) override;
    bool tareScale1() override;
    bool tareScale2() override;
    bool resetPrinter() override;
    bool checkScaleState() override;
    bool setDateTime(const QDateTime& aDateTime) override;
    bool reservedOperation1() override;
    bool reservedOperation2() override;
    bool resetPrinterOff() override;
    bool updateFirmware(const QString& aFileName) override;
    bool sendFonts(const QDir& aDir) override;
    bool sendFont(const QString& aPath, int aFontType) override;

    virtual bool tareWeight(const QString& aPassword);
    virtual bool tareWeight2(const QString& aPassword);

    // Link and exchange on the one connection.
    bool connectToScale();
    bool readScaleState();
    // False with error 10 ("ErrorSendData"), before anything is sent, when aParams
    // cannot be written as JSON.
    bool sendCommandOnOpenConnection(const QString& aCommand, const QVariantMap& aParams);
    bool waitForReply();
    QByteArray& readReply(QByteArray& aBuffer);

    // One-shot commands, each in a connection of its own.
    bool sendCommand(const QString& aCommand, const QVariantMap& aParams);
    bool clearGoodsAndGroups();
    bool sendRebootCommand(const QString& aPassword);

    // Files: on the open connection, in a connection of their own, a whole folder.
    bool uploadFile(const QString& aLocalFile, const QString& aRemoteFile);
    bool addFile(const QString& aLocalFile, const QString& aRemoteFile);
    bool uploadFolder(const QString& aLocalDir, const QString& aRemoteDir, const QStringList& aNameFilters);

    // Replaces the scale's catalogue in one update on one connection. A group, item or
    // label that cannot be written as JSON fails the upload with error 10 before the
    // connection opens.
    bool uploadGoods(const QList<MGroupData>& aGroups, const QList<MLabelData>& aGoods,
                     const QList<MLabelFiles>& aLabels, bool aKeepExisting);

    bool useGZip() const { return mUseGZip; }
    int nextId() const { return mNextId; }

signals:
    void progressUpdated(int aProgress, int aMaximum);

private:
    enum class MExchangeResult { NoAnswer, Refused, Accepted };

    void readSettings();
    void setError(int aCode) { mErrorCode = MSensorDriverError(aCode); }
    void closeConnection();
    // Writes aRequest, waits for the answer and checks it against the number sent and
    // the answer word and code needed; the parsed answer lands in aReply.
    MExchangeResult exchange(const QByteArray& aRequest, const QString& aResponse, int aResponseCode,
                             QVariantMap* aReply = nullptr);
    // One exchange that needs "Ok" with code 0; a refused answer sets error 12 and closes
    // the connection (a missing one has closed it already).
    bool exchangeOrClose(const QByteArray& aRequest, QVariantMap* aReply = nullptr);
    // The requests "Link" and "GetState" with which every connection starts; a request
    // prepared before connecting takes the number after them.
    static constexpr int linkRequestCount = 2;
    // The whole request into aRequest; false with error 10 when aParams cannot be written.
    bool prepareRequest(int aId, const QString& aCommand, QVariantMap aParams, QByteArray& aRequest);
    // sendCommandOnOpenConnection with the request already written.
    bool sendRequestOnOpenConnection(const QByteArray& aRequest);
    bool parseReceived(QVariantMap& aReply) const;
    void storeState(const QVariantMap& aState);

    QTcpSocket* mSocket = nullptr;
    MK7ProtocolSimplePrepare* mProtocol = nullptr;
    QByteArray mReceiveBuffer;
    bool mUseGZip = true;
    int mNextId = 1;
    QHostAddress mHostAddress;
    int mHostPort = defaultPort;
    MWeightInfo mWeightRecord;
    MSensorDriverError mErrorCode;
    QString mTarePassword1;
    QString mTarePassword2;
};
