#pragma once
// Where the parameters of a smart-scale request go: into a variant map, or straight into
// the request's text (MK7RequestWriter). A request's parameters are given in ascending
// key order, the order in which the scale's JSON objects are written.

#include <QLatin1String>
#include <QString>

class MSensorParamSink
{
public:
    virtual ~MSensorParamSink() = default;

    virtual void text(QLatin1String aKey, const QString& aValue) = 0;
    virtual void integer(QLatin1String aKey, qlonglong aValue) = 0;
    // A value that cannot be written (an infinity, NaN) fails the whole request.
    virtual void number(QLatin1String aKey, double aValue) = 0;
};
