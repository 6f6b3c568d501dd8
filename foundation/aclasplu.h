#pragma once
// The goods record of the two Aclas drivers, from which their encoders build wire records.
// Made from an MLabelData by MLabelData::toLSPLU or MLabelData::toLSM3PLU.

#include <QDateTime>
#include <QString>

class MAclasPLU
{
public:
    MAclasPLU();
    MAclasPLU(const MAclasPLU& aOther) = default;
    MAclasPLU& operator=(const MAclasPLU& aOther) = default;

    void reset();

    QString name;
    int number = 0;
    qint64 code = 0;
    int barCodeType = 7;
    double price = 0.0;
    int weightUnit = 4;     // low 4 bits of the unit byte
    int unitHighBits = 0;   // high 4 bits of the unit byte
    int dep = 21;
    double tare = 0.0;
    double icePercent = 0.0;
    int shelfLife = 364;    // days when positive, hours when negative
    int auxCode = 5;        // low 6 bits of the LS byte after the auxiliary value
    int messageNumber = 0;  // the LS message linked to this PLU
    int labelNumber = 6;
    int discount = 0;
    double auxValue = 0.0;  // sent multiplied by 1000
    int auxKind = 0;        // 2-bit kind in the top bits of that LS byte
    QDateTime date;         // sent only when valid
};
