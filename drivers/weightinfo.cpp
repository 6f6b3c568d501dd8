#include "weightinfo.h"

MWeightInfo::~MWeightInfo() = default;

MWeightInfo& MWeightInfo::operator=(const MWeightInfo& aOther)
{
    if (this == &aOther)
        return *this;
    statusDigits = aOther.statusDigits;
    infoText1 = aOther.infoText1;
    infoText2 = aOther.infoText2;
    infoText3 = aOther.infoText3;
    infoNumber = aOther.infoNumber;
    extFlag = aOther.extFlag;
    weightRaw = aOther.weightRaw;
    netWeight = aOther.netWeight;
    tare = aOther.tare;
    stable = aOther.stable;
    noWeight = aOther.noWeight;
    statusFlag25 = aOther.statusFlag25;
    statusFlag24 = aOther.statusFlag24;
    return *this;
}
