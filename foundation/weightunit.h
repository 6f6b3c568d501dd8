#pragma once
// The unit in which a goods item is sold. The Aclas PLU records send its code.

#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QString>

class MWeightUnit
{
    Q_GADGET
public:
    enum MWeightUnitTypes {
        wu50g = 0,
        wuG = 1,
        wu10g = 2,
        wu100g = 3,
        wuKg = 4,
        wuOz = 5,
        wuLb = 6,
        wu500g = 7,
        wu600g = 8,
        wuPCSg = 9,
        wuPCSKg = 10,
        wuPCSOz = 11,
        wuPCSLb = 12
    };
    Q_ENUM(MWeightUnitTypes)

    // A code that names no unit is stored as wuKg, so the value is always a known unit.
    MWeightUnit(int aUnit = wuKg);
    MWeightUnit(const MWeightUnit& aOther) = default;
    MWeightUnit& operator=(const MWeightUnit& aOther) = default;

    operator int() const { return mUnit; }
    int toInt() const { return mUnit; }

    // Code -> translated name of every known unit; built afresh on every call.
    static QMap<int, QString> weightUnitNames();

private:
    int mUnit = wuKg;
};

Q_DECLARE_METATYPE(MWeightUnit)
