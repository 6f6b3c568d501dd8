/*
 * Keeps a weight unit code within the enum's range and maps every code to a name translated at
 * call time.
 */
#include "weightunit.h"

#include <QCoreApplication>

MWeightUnit::MWeightUnit(int aUnit)
    : mUnit(aUnit >= wu50g && aUnit <= wuPCSLb ? aUnit : wuKg)
{
}

// Names go through the "MWeightUnit" translation context, so they follow whichever translator is
// installed at the moment of the call.
QMap<int, QString> MWeightUnit::weightUnitNames()
{
    QMap<int, QString> names;
    names.insert(wu50g, QCoreApplication::translate("MWeightUnit", "50 g"));
    names.insert(wuG, QCoreApplication::translate("MWeightUnit", "g"));
    names.insert(wu10g, QCoreApplication::translate("MWeightUnit", "10 g"));
    names.insert(wu100g, QCoreApplication::translate("MWeightUnit", "100 g"));
    names.insert(wuKg, QCoreApplication::translate("MWeightUnit", "Kg"));
    names.insert(wuOz, QCoreApplication::translate("MWeightUnit", "Oz"));
    names.insert(wuLb, QCoreApplication::translate("MWeightUnit", "Lb"));
    names.insert(wu500g, QCoreApplication::translate("MWeightUnit", "500 g"));
    names.insert(wu600g, QCoreApplication::translate("MWeightUnit", "600 g"));
    names.insert(wuPCSg, QCoreApplication::translate("MWeightUnit", "pcs g"));
    names.insert(wuPCSKg, QCoreApplication::translate("MWeightUnit", "pcs kg"));
    names.insert(wuPCSOz, QCoreApplication::translate("MWeightUnit", "pcs oz"));
    names.insert(wuPCSLb, QCoreApplication::translate("MWeightUnit", "pcs lb"));
    return names;
}
