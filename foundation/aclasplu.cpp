#include "aclasplu.h"

MAclasPLU::MAclasPLU()
{
    reset();
}

MAclasPLU::MAclasPLU(const MAclasPLU& aOther)
{
    *this = aOther;
}

MAclasPLU& MAclasPLU::operator=(const MAclasPLU& aOther)
{
    if (this == &aOther)
        return *this;
    name = aOther.name;
    number = aOther.number;
    code = aOther.code;
    barCodeType = aOther.barCodeType;
    price = aOther.price;
    weightUnit = aOther.weightUnit;
    unitHighBits = aOther.unitHighBits;
    dep = aOther.dep;
    tare = aOther.tare;
    icePercent = aOther.icePercent;
    shelfLife = aOther.shelfLife;
    auxCode = aOther.auxCode;
    messageNumber = aOther.messageNumber;
    labelNumber = aOther.labelNumber;
    discount = aOther.discount;
    auxValue = aOther.auxValue;
    auxKind = aOther.auxKind;
    date = aOther.date;
    return *this;
}

void MAclasPLU::reset()
{
    name.clear();
    number = 0;
    code = 0;
    barCodeType = 7;
    price = 0.0;
    weightUnit = 4;
    unitHighBits = 0;
    dep = 21;
    tare = 0.0;
    icePercent = 0.0;
    shelfLife = 364;
    auxCode = 5;
    messageNumber = 0;
    labelNumber = 6;
    discount = 0;
    auxValue = 0.0;
    auxKind = 0;
    date = QDateTime();
}
