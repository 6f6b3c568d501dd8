#include "labeldata.h"

namespace {

// The scales hold these fields unsigned: a negative value is out of range like a large one.
bool inRange(qint64 aValue, qint64 aMax)
{
    return aValue >= 0 && aValue <= aMax;
}

} // namespace

MLabelData::MLabelData()
{
    reset();
}

void MLabelData::reset()
{
    name.clear();
    number = 0;
    barCode.clear();
    buttonNumber = 0;
    addCode = 0;
    barCodeType = 7;
    price = 0.0;
    weightUnit = MWeightUnit(MWeightUnit::wuKg);
    dep = 21;
    tare = 0.0;
    icePercent = 0.0;
    shelfLife = 364;
    producedDate = QDateTime();
    labelNumber = 6;
    messages.clear();
    pictureFileName.clear();
    secondPictureFileName.clear();
    ownerGroup = 0;
}

MAclasPLU MLabelData::toLSPLU() const
{
    return toAclasPLU(7);
}

MAclasPLU MLabelData::toLSM3PLU() const
{
    return toAclasPLU(30);
}

MAclasPLU MLabelData::toAclasPLU(int aMaxLabelNumber) const
{
    MAclasPLU plu;
    plu.reset();
    if (inRange(barCodeType, 99))
        plu.barCodeType = barCodeType;
    plu.name = name;
    if (inRange(number, 999999))
        plu.number = number;
    if (inRange(addCode, Q_INT64_C(9999999999)))
        plu.code = addCode;
    plu.price = price;
    if (inRange(weightUnit.toInt(), 13))
        plu.weightUnit = weightUnit.toInt();
    if (inRange(dep, 99))
        plu.dep = dep;
    plu.tare = tare;
    plu.icePercent = icePercent;
    if (shelfLife >= -9999 && shelfLife <= 9999)
        plu.shelfLife = shelfLife;
    if (inRange(labelNumber, aMaxLabelNumber))
        plu.labelNumber = labelNumber;
    if (producedDate.isValid())
        plu.date = producedDate;
    return plu;
}
