#pragma once
// The last weight reading of a scale, as every driver keeps it.

#include <QByteArray>
#include <QMetaType>
#include <QObject>

class MWeightInfo
{
    Q_GADGET
public:
    MWeightInfo() = default;
    MWeightInfo(const MWeightInfo& aOther) = default;
    virtual ~MWeightInfo();
    MWeightInfo& operator=(const MWeightInfo& aOther) = default;

    QByteArray statusDigits;  // one '0'..'3' per status bit pair
    QByteArray infoText1;
    QByteArray infoText2;
    QByteArray infoText3;
    int infoNumber = 0;
    bool extFlag = false;
    int weightRaw = 0;        // grams, magnitude only
    double netWeight = 0.0;   // kilograms
    double tare = 0.0;        // kilograms
    bool stable = false;
    bool noWeight = false;
    bool statusFlag25 = false;
    bool statusFlag24 = false;
};

Q_DECLARE_METATYPE(MWeightInfo)

// The reading in grams: the magnitude of weightRaw with the sign that netWeight, rounded to
// grams, has. The raw number comes from the network: false, with aGrams untouched, when the
// result is no int (a raw 0x80000000 with a positive sign).
bool weightInGrams(const MWeightInfo& aInfo, int& aGrams);
