#include "k7protocolsimpleprepare.h"

#include "buildconsts.h"
#include "json.h"
#include "jsonwriter.h"

#include <QCoreApplication>

MK7ProtocolSimplePrepare::MK7ProtocolSimplePrepare(QObject* aParent)
    : QObject(aParent)
{
    // The library gives Qt its identity when it loads; these static calls need no
    // application object.
    mDefaultData.insert(QStringLiteral("application"), QCoreApplication::applicationName());
    mDefaultData.insert(QStringLiteral("version"), QCoreApplication::applicationVersion());
    mDefaultData.insert(QStringLiteral("version-build"), MBuildConsts::componentBuild);
    mDefaultData.insert(QStringLiteral("compile-date"),
                        QString::fromLatin1(MBuildConsts::compileDate).replace(QLatin1Char('.'), QLatin1Char('-')));

    for (auto it = mDefaultData.cbegin(); it != mDefaultData.cend(); ++it) {
        MJsonWriter member;
        member.key(it.key());
        member.appendWritten(jsonSerialize(it.value()));
        mWrittenDefaults.append({it.key().toLatin1(), member.toByteArray()});
    }
}

QVariantMap MK7ProtocolSimplePrepare::prepareData(const QString& aResponseExt) const
{
    QVariantMap data = mDefaultData;
    if (!aResponseExt.isEmpty())
        data.insert(QStringLiteral("response-ext"), aResponseExt);
    return data;
}

QVariantMap MK7ProtocolSimplePrepare::prepareHeader(int aId, const QString& aCommand) const
{
    QVariantMap header;
    header.insert(QStringLiteral("id"), aId);
    header.insert(QStringLiteral("command"), aCommand);
    return header;
}

QByteArray MK7ProtocolSimplePrepare::prepareRequest(int aId, const QString& aCommand) const
{
    return prepareRequest(aId, aCommand, QVariantMap());
}

QByteArray MK7ProtocolSimplePrepare::prepareRequest(int aId, const QString& aCommand, QVariantMap aParams,
                                                    bool* aOk) const
{
    QVariantMap header = prepareHeader(aId, aCommand);
    // The parameters take the defaults they do not replace: fewer insertions than the
    // other way round, as a command has more parameters than there are defaults, and a
    // map handed over as a temporary is filled in place rather than copied.
    for (auto it = mDefaultData.cbegin(); it != mDefaultData.cend(); ++it) {
        if (!aParams.contains(it.key()))
            aParams.insert(it.key(), it.value());
    }
    header.insert(QStringLiteral("data"), aParams);
    bool ok = false;
    const QByteArray request = jsonSerialize(header, ok);
    if (aOk)
        *aOk = ok;
    return request;
}

bool MK7ProtocolSimplePrepare::checkReply(const QVariantMap& aReply, int aId, const QString& aResponse,
                                          int aResponseCode) const
{
    if (aReply.value(QStringLiteral("id")).toInt() != aId)
        return false;
    if (aReply.value(QStringLiteral("response")).toString() != aResponse)
        return false;
    return aReply.value(QStringLiteral("response-code")).toInt() == aResponseCode;
}
