#pragma once
// The scale's system-parameter block as the Aclas drivers keep it.
//
// Each Aclas driver holds one, filled with defaults when the driver is built. Nothing in
// the add-in reads, changes or sends it, so where a member's meaning is not known its
// name stays neutral.

#include <QByteArray>
#include <QHostAddress>
#include <QtGlobal>

#include <array>

class MScaleSystemParameters
{
public:
    MScaleSystemParameters();

    void setDefaults();

    bool operator==(const MScaleSystemParameters& aOther) const;
    bool operator!=(const MScaleSystemParameters& aOther) const { return !(*this == aOther); }

    std::array<qint32, 13> generalValues {};
    std::array<quint8, 18> generalFlags {};
    std::array<qint32, 9> extraValues {};
    QHostAddress gatewayAddress;
    qint32 addressValue = 0;
    std::array<quint8, 3> addressFlags {};
    // Four-digit codes, all alike by default.
    std::array<QByteArray, 6> accessCodes;
    QByteArray spareCode;
    // Twelve digits.
    QByteArray serialNumber;
    qint32 tailValue = 0;
    std::array<quint8, 2> tailFlags {};
    qint32 lastValue = 0;
    QByteArray spareData;
    std::array<quint8, 13> optionFlags {};
    std::array<QByteArray, 25> texts;
};
