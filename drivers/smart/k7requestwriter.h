#pragma once
// A smart-scale request written straight into its bytes, without a variant tree: the same
// bytes as MK7ProtocolSimplePrepare::prepareRequest gives for the same parameters, at a
// fraction of its cost, for the requests that an upload sends by the thousand.
//
// The parameters must come in ascending key order; the default data is merged in between
// them as a sorted map would place it, and a parameter replaces a default of its key.

#include "sensorparamsink.h"

#include "jsonwriter.h"

#include <QByteArray>
#include <QString>

class MK7ProtocolSimplePrepare;

class MK7RequestWriter final : public MSensorParamSink
{
public:
    MK7RequestWriter(const MK7ProtocolSimplePrepare& aProtocol, int aId, const QString& aCommand);

    void text(QLatin1String aKey, const QString& aValue) override;
    void integer(QLatin1String aKey, qlonglong aValue) override;
    void number(QLatin1String aKey, double aValue) override;

    // The whole request; a null array when a value could not be written, which *aOk, when
    // given, tells.
    QByteArray finish(bool* aOk = nullptr);

private:
    // Writes the defaults whose keys sort before aKey, passes over the one aKey replaces,
    // and then aKey with its colon.
    void beginMember(QLatin1String aKey);
    void writeDefaultsBefore(QLatin1String aKey);

    const MK7ProtocolSimplePrepare& mProtocol;
    MJsonWriter mOut;
    int mId;
    int mNextDefault = 0;
    bool mFirstMember = true;
    bool mWritten = true;
};
