#pragma once
// Request envelopes of the smart scale's JSON protocol, and the check of its answers.
//
// A request is {"command", "data", "id"}; its data always carries the application's
// identity (name, version, build, compile date) with the command's own parameters merged
// in. An answer is {"id", "response", "response-code", "data"}.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QVector>

namespace MK7Protocol {
Q_NAMESPACE
enum MConnectionState {
    WaitingForGreeting = 0,
    ReadingGreeting = 1,
    ReadyForUse = 2
};
Q_ENUM_NS(MConnectionState)
enum MDataType {
    PlainText = 0,
    BufferData = 1,
    Width = 2,
    Height = 3,
    Ping = 4,
    Pong = 5,
    Greeting = 6,
    KeyCode = 7,
    Undefined = 8
};
Q_ENUM_NS(MDataType)
} // namespace MK7Protocol

class MK7ProtocolSimplePrepare : public QObject
{
    Q_OBJECT
public:
    explicit MK7ProtocolSimplePrepare(QObject* aParent = nullptr);

    // The data every request carries; "response-ext" only when aResponseExt is not empty.
    QVariantMap prepareData(const QString& aResponseExt) const;
    QVariantMap prepareHeader(int aId, const QString& aCommand) const;
    // A whole request without parameters of its own.
    QByteArray prepareRequest(int aId, const QString& aCommand) const;
    // A whole request: default data with aParams merged in (a parameter replaces a
    // default of the same key). A null array when a parameter cannot be written as JSON
    // (a non-finite number, an unsupported type); *aOk, when given, tells which.
    QByteArray prepareRequest(int aId, const QString& aCommand, QVariantMap aParams, bool* aOk = nullptr) const;

    // True only when "id", "response" (case-sensitive) and "response-code" all match; a
    // missing key reads as 0 or as an empty text.
    bool checkReply(const QVariantMap& aReply, int aId, const QString& aResponse, int aResponseCode) const;

    // The default data as MK7RequestWriter merges it into a request: each member's key
    // and its whole text ("key" : value), in ascending key order.
    struct MWrittenDefault
    {
        QByteArray key;
        QByteArray member;
    };
    const QVector<MWrittenDefault>& writtenDefaults() const { return mWrittenDefaults; }

private:
    // The application's identity is given to Qt when the library loads, before any driver
    // exists, and never changes: the default data is built once, not for every request.
    QVariantMap mDefaultData;
    QVector<MWrittenDefault> mWrittenDefaults;
};
