/*
 * Puts a goods record back to its defaults; the constructor calls reset, so a new and a reset
 * record are alike.
 */
#include "aclasplu.h"

MAclasPLU::MAclasPLU()
{
    reset();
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
