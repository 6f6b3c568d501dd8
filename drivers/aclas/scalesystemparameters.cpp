/*
 * Holds the system-parameter block with fixed default contents. Construction and setDefaults both
 * yield the same state, and equality compares every member, so a block reset by setDefaults
 * compares equal to a freshly built one.
 */
#include "scalesystemparameters.h"

MScaleSystemParameters::MScaleSystemParameters()
{
    setDefaults();
}

// Overwrites every member, including those the in-class initializers already zeroed, so a used
// block returns to exactly the constructed state.
void MScaleSystemParameters::setDefaults()
{
    generalValues = {0, 6, 0, 0, 0, 5, 2, 2, 5, 0, 0, 0, 0};
    generalFlags = {0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0};
    extraValues = {3, 0, 0, 9, 0, 0, 16000, 129, 0};
    gatewayAddress = QHostAddress(QStringLiteral("192.168.0.1"));
    addressValue = 0;
    addressFlags = {0, 0, 0};
    // No operation uses these codes; any digits would do.
    accessCodes.fill(QByteArrayLiteral("0000"));
    spareCode.clear();
    serialNumber = QByteArrayLiteral("000000000000");
    tailValue = 0;
    tailFlags = {0, 0};
    lastValue = 0;
    spareData.clear();
    optionFlags.fill(1);
    texts.fill(QByteArray());
}

bool MScaleSystemParameters::operator==(const MScaleSystemParameters& aOther) const
{
    return generalValues == aOther.generalValues && generalFlags == aOther.generalFlags
        && extraValues == aOther.extraValues && gatewayAddress == aOther.gatewayAddress
        && addressValue == aOther.addressValue && addressFlags == aOther.addressFlags
        && accessCodes == aOther.accessCodes && spareCode == aOther.spareCode
        && serialNumber == aOther.serialNumber && tailValue == aOther.tailValue
        && tailFlags == aOther.tailFlags && lastValue == aOther.lastValue
        && spareData == aOther.spareData && optionFlags == aOther.optionFlags
        && texts == aOther.texts;
}
