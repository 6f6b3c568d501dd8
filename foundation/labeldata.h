#pragma once
// One goods item as the component reads it from 1C's goods table. The smart scale gets it
// field by field; the Aclas drivers get it converted into an MAclasPLU.

#include "aclasplu.h"
#include "weightunit.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

// A value of a goods item that the Aclas PLU record cannot hold; the PLU keeps its default
// in its place.
struct MDroppedValue
{
    QString field;  // the MAclasPLU member
    QString value;  // the goods item's value
    QString sent;   // the PLU's default, sent instead
};

// The log line for a field of an Aclas PLU record that cannot hold aPlu's value and goes
// as zeros: the M3's and the LS215's records say it alike.
QString fieldSentAsZeroText(int aPlu, const QString& aField);

class MLabelData
{
    Q_GADGET
public:
    MLabelData();
    MLabelData(const MLabelData& aOther) = default;
    MLabelData& operator=(const MLabelData& aOther) = default;

    void reset();

    // Each value that the target record cannot hold is left at the PLU's default and, given
    // aDropped, listed there; the two differ only in the label numbers the scale knows
    // (LS: 0..7, LS215 M3: 0..30).
    MAclasPLU toLSPLU(QList<MDroppedValue>* aDropped = nullptr) const;
    MAclasPLU toLSM3PLU(QList<MDroppedValue>* aDropped = nullptr) const;

    QString name;
    int number = 0;
    QString barCode;
    int buttonNumber = 0;
    qint64 addCode = 0;
    int barCodeType = 7;
    double price = 0.0;
    MWeightUnit weightUnit = MWeightUnit::wuKg;
    int dep = 21;
    double tare = 0.0;
    double icePercent = 0.0;
    int shelfLife = 364;         // days when positive, hours when negative
    QDateTime producedDate;
    int labelNumber = 6;
    QStringList messages;
    QString pictureFileName;
    QString secondPictureFileName;
    int ownerGroup = 0;

private:
    MAclasPLU toAclasPLU(int aMaxLabelNumber, QList<MDroppedValue>* aDropped) const;
};

Q_DECLARE_METATYPE(MLabelData)
