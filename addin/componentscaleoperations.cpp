// The scale operations of the component while no scale driver is wired in: each one
// answers false and reports nothing to 1C. Open still hands out a fresh session id, and
// the device test claims no success.
#include "k7sensor1cdrivernative.h"

#include <QUuid>

bool K7Sensor1CDriverNative::openScale(QString& aId)
{
    aId = QUuid::createUuid().toString();
    return false;
}

bool K7Sensor1CDriverNative::closeScale(const QString&)
{
    return false;
}

bool K7Sensor1CDriverNative::clearGoodsInScale(const QString&)
{
    return false;
}

bool K7Sensor1CDriverNative::rebootScale(const QString&)
{
    return false;
}

bool K7Sensor1CDriverNative::testScale(QString& aDescription)
{
    aDescription.clear();
    return false;
}

bool K7Sensor1CDriverNative::uploadGoodsToScale(const QString&, const QString&, const QString&)
{
    return false;
}

bool K7Sensor1CDriverNative::uploadProductImagesToScale(const QString&, const QString&, const QString&)
{
    return false;
}
