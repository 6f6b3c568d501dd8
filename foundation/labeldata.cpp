/*
 * Converts a goods item into an Aclas PLU record that starts from its own defaults. Each integer
 * field is range-checked, and a value the record cannot hold leaves the default in place and is
 * reported through the optional list. Both public conversions share one path and differ only in
 * the highest label number.
 */
#include "labeldata.h"

namespace {

// The scales hold these fields unsigned: a negative value is out of range like a large one.
bool inRange(qint64 aValue, qint64 aMax)
{
    // A negative value fails whatever aMax is, e.g. -1 against 99.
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

MAclasPLU MLabelData::toLSPLU(QList<MDroppedValue>* aDropped) const
{
    return toAclasPLU(7, aDropped);
}

MAclasPLU MLabelData::toLSM3PLU(QList<MDroppedValue>* aDropped) const
{
    return toAclasPLU(30, aDropped);
}

MAclasPLU MLabelData::toAclasPLU(int aMaxLabelNumber, QList<MDroppedValue>* aDropped) const
{
    MAclasPLU plu;
    plu.reset();
    // Reports the field, the rejected value and the default kept; with no list given, the
    // conversion goes on silently.
    const auto drop = [aDropped](const char* aField, qint64 aValue, qint64 aSent) {
        if (aDropped)
            aDropped->append({QLatin1String(aField), QString::number(aValue), QString::number(aSent)});
    };
    if (inRange(barCodeType, 99))
        plu.barCodeType = barCodeType;
    else
        drop("barCodeType", barCodeType, plu.barCodeType);
    // Texts and doubles are copied unchecked; only integer fields can be dropped.
    plu.name = name;
    if (inRange(number, 999999))
        plu.number = number;
    else
        drop("number", number, plu.number);
    // An 11-digit code such as 12345678901 is dropped, keeping plu.code's default.
    if (inRange(addCode, Q_INT64_C(9999999999)))
        plu.code = addCode;
    else
        drop("code", addCode, plu.code);
    plu.price = price;
    if (inRange(weightUnit.toInt(), 13))
        plu.weightUnit = weightUnit.toInt();
    else
        drop("weightUnit", weightUnit.toInt(), plu.weightUnit);
    if (inRange(dep, 99))
        plu.dep = dep;
    else
        drop("dep", dep, plu.dep);
    plu.tare = tare;
    plu.icePercent = icePercent;
    // Signed, unlike the other fields, so -24 passes; five digits either way are dropped.
    if (shelfLife >= -9999 && shelfLife <= 9999)
        plu.shelfLife = shelfLife;
    else
        drop("shelfLife", shelfLife, plu.shelfLife);
    // A label number of 12 passes for toLSM3PLU (limit 30) but is dropped for toLSPLU (limit 7).
    if (inRange(labelNumber, aMaxLabelNumber))
        plu.labelNumber = labelNumber;
    else
        drop("labelNumber", labelNumber, plu.labelNumber);
    if (producedDate.isValid())
        plu.date = producedDate;
    return plu;
}

QString fieldSentAsZeroText(int aPlu, const QString& aField)
{
    return QStringLiteral("PLU #%1: %2 does not fit the scale's PLU record and is sent as 0.").arg(QString::number(aPlu), aField);
}
