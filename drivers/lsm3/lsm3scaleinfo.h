#pragma once
// The LS215 M3's answer to the information request (0x71 / 0x03), decoded. Pure: bytes in,
// values out.
//
// Offsets count from the answer's first byte (the header included):
//   20..35  serial number, text up to its first zero byte; its first five bytes are the model
//   36..37  firmware version, four packed-BCD digits (0x10 0x05 is 1.5)
//   38      a byte the driver only traces
//   39..42  the scale's own IPv4 address, one byte per part
// A byte beyond the end of the answer reads as 0 and a text beyond it as empty, so a short
// answer gives empty or zero fields, never an over-read.

#include "firmwareversion.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>

struct MLSM3ScaleInfo
{
    QString serialNumber;          // whitespace simplified
    QString model;
    int versionBcd = 0;            // the four digits as a decimal number: 1005 for 0x10 0x05
    QString versionText;           // "1.5"; empty when the scale reports no version (0)
    MFirmwareVersion firmwareVersion; // of type 0; invalid when the scale reports none
    quint8 tracedByte = 0;
    QHostAddress reportedAddress;
};

namespace MLSM3ScaleInfoLayout {
constexpr int serialOffset = 20;
constexpr int serialSize = 16;
constexpr int modelSize = 5;
constexpr int versionOffset = 36;
constexpr int versionSize = 2;
constexpr int tracedByteOffset = 38;
constexpr int addressOffset = 39;
constexpr int addressSize = 4;
} // namespace MLSM3ScaleInfoLayout

MLSM3ScaleInfo decodeScaleInfo(const QByteArray& aAnswer);
