#pragma once
// What the two Aclas drivers (LS515/LS215 and LS215 M3) have in common: the UDP link to the
// scale and its settings, the error code with its texts, and the operations of the common
// interface that do not depend on the scale's protocol.

#include "scalebasedriver.h"

#include "aclasudplink.h"
#include "textencoder.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <memory>

class QSettings;

class MAclasUdpDriver : public MScaleBaseDriver
{
    Q_OBJECT
public:
    ~MAclasUdpDriver() override;

    QTextCodec* textCodec() override;
    // The same codec with its table for texts sent by the thousand.
    const MTextEncoder& textEncoder();
    bool loadDriver() override;
    QDateTime driverDate() override;
    QString driverPath() override;
    int lastError() override;
    QString lastErrorText() override;
    int linkMode() override;
    void setLinkMode(int aMode) override;
    QHostAddress address() override;
    void setAddress(const QHostAddress& aAddress) override;
    int port() override;
    void setPort(int aPort) override;
    QString scaleLogin() override;
    void setScaleLogin(const QString& aLogin) override;
    QString scalePassword() override;
    void setScalePassword(const QString& aPassword) override;
    int weightGrams() override;
    bool driverFlag1() override;
    bool driverFlag2() override;
    bool reservedOperation1() override;
    bool reservedOperation2() override;

    // True when the socket is closed now, or within the driver's disconnect time-out.
    bool closeLink();

protected:
    // aErrorContext: the context the driver's error texts are translated in.
    MAclasUdpDriver(const char* aErrorContext, int aDefaultPort, QObject* aParent);

    // The driver's settings file, opened for reading.
    static std::unique_ptr<QSettings> driverSettings();

    // From the driver's timings table, read at each call as every time-out is.
    virtual int disconnectTimeoutMs() const = 0;
    void setError(int aCode);
    // A file to upload (see readAclasUploadFile); a failure sets the error code.
    QByteArray readUploadFile(const QString& aPath, int aMaxSize, int aMinSize);

    MAclasUdpLink mLink;
    QHostAddress mHostAddress;
    int mHostPort;
    int mLinkModeValue = linkEthernet;
    int mErrorCode = 0;
    QString mStoredLogin;
    QString mStoredPassword;
    bool mShowProgress = false;
    bool mDebugTrace = false;

private:
    const char* const mErrorContext;
    QTextCodec* const mCodec;
    // Taken at its first use: reading the weight never encodes a text.
    MTextEncoder mEncoder;
};
