/*
 * Maps each scale model number to the driver that serves it, the port that driver uses, and the
 * name used for it in error text. create sets the port before returning the driver: the smart
 * scale gets the caller's port, and the two Aclas models get fixed ports. An unknown model gets a
 * null driver and an empty name in loadErrorText.
 */
#include "scaledrivers.h"

#include "scalelsdriver.h"
#include "scalelsm3driver.h"
#include "scalesensordriver.h"

namespace MScaleDrivers {

namespace {

// The Aclas drivers are given these ports whatever aScalePort is.
constexpr int lsPort = 5001;
constexpr int lsM3Port = 5002;

} // namespace

bool isKnownModel(int aModel)
{
    return aModel == SmartScale || aModel == LS215 || aModel == LS215M3;
}

std::unique_ptr<MScaleBaseDriver> create(int aModel, int aScalePort)
{
    std::unique_ptr<MScaleBaseDriver> driver;
    switch (aModel) {
    case SmartScale:
        driver = std::make_unique<MScaleSensorDriver>();
        driver->setPort(aScalePort);
        break;
    case LS215:
        driver = std::make_unique<MScaleLSDriver>();
        driver->setPort(lsPort);
        break;
    case LS215M3:
        driver = std::make_unique<MScaleLSM3Driver>();
        driver->setPort(lsM3Port);
        break;
    // An unknown model leaves driver null, and that null is what the caller gets back.
    default:
        break;
    }
    return driver;
}

QString modelName(int aModel)
{
    switch (aModel) {
    case SmartScale: return QStringLiteral("LS515");
    case LS215: return QStringLiteral("LS215");
    case LS215M3: return QStringLiteral("LS215 M3");
    default: return QString();
    }
}

QByteArray loadErrorText(int aModel)
{
    return "Error load Aclas " + modelName(aModel).toLatin1() + " internal driver.";
}

} // namespace MScaleDrivers
