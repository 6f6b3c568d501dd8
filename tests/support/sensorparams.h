#pragma once
// The parameters a smart-scale payload lists, in a variant map: the form the general JSON
// writer takes, against which the requests written straight into bytes are held.

#include "sensorparamsink.h"

#include <QVariantMap>

namespace K7Test {

class MMapSink final : public MSensorParamSink
{
public:
    void text(QLatin1String aKey, const QString& aValue) override { params.insert(aKey, aValue); }
    void integer(QLatin1String aKey, qlonglong aValue) override { params.insert(aKey, aValue); }
    void number(QLatin1String aKey, double aValue) override { params.insert(aKey, aValue); }

    QVariantMap params;
};

template <typename Record>
QVariantMap paramsMap(const Record& aRecord, void (*aParams)(const Record&, MSensorParamSink&))
{
    MMapSink sink;
    aParams(aRecord, sink);
    return sink.params;
}

} // namespace K7Test
