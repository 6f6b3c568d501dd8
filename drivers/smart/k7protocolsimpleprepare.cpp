#include "k7protocolsimpleprepare.h"

#include "buildconsts.h"
#include "json.h"

#include <QCoreApplication>

MK7ProtocolSimplePrepare::MK7ProtocolSimplePrepare(QObject* aParent)
    : QObject(aParent)
{
}

QVariantMap MK7ProtocolSimplePrepare::prepareData(const QString& aResponseExt) const
{
    QVariantMap data;
    // The library gives Qt its identity when it loads; these static calls need no
    // application object.
    data.insert(QStringLiteral("application"), QCoreApplication::applicationName());
    data.insert(QStringLiteral("version"), QCoreApplication::applicationVersion());
    data.insert(QStringLiteral("version-build"), MBuildConsts::componentBuild);
    data.insert(QStringLiteral("compile-date"),
                QString::fromLatin1(MBuildConsts::compileDate).replace(QLatin1Char('.'), QLatin1Char('-')));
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

QByteArray MK7ProtocolSimplePrepare::prepareRequest(int aId, const QString& aCommand, const QVariantMap& aParams) const
{
    QVariantMap header = prepareHeader(aId, aCommand);
    QVariantMap data = prepareData(QString());
    for (auto it = aParams.cbegin(); it != aParams.cend(); ++it)
        data.insert(it.key(), it.value());
    header.insert(QStringLiteral("data"), data);
    return jsonSerialize(header);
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
