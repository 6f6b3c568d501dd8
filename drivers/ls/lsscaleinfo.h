#pragma once
// The LS215's answers to the identity, address, status-and-weight, event and PLU-map
// requests, decoded. Pure: bytes in, values out.
//
// Offsets count from the answer's first byte (the frame header included). A byte beyond
// the end of the answer reads as 0 and a text beyond it as empty, so a short answer gives
// zero or empty fields, never an over-read.

#include "weightinfo.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QString>

// What the firmware and the identity answer tell the driver the scale understands.
struct MLSFeatureFlags
{
    bool firmwareKnown = false;       // the scale reports a firmware number at all
    bool hasEventList = false;        // 1.551 or later
    bool hasStatusTare = false;       // 2.542 or later
    bool hasTareIce = false;          // 2.617 or later
    bool hasPluDate = false;          // 2.666 or later
    bool hasHourDate = false;         // 2.670 or later
    bool hasExtraTest = false;        // 3.0 or later
    bool lfLineEnds = false;          // 6.0 or later
    bool longPluRecords = false;      // identity byte 25 above 64
    bool newMessageStructure = false; // identity byte 32 equal to 1
};

struct MLSScaleInfo
{
    bool markersFound = false;     // 0xAA at bytes 3 and 10; nothing else is filled without them
    QByteArray modelText;          // "LS215 (%1)", local 8-bit encoding
    int scaleKind = 0;
    int maxPLUCount = 0;
    int extTextBase = 0;
    int extNameLength = 0;
    int maxMessageCount = 20000;
    qint64 firmwareNumber = 0;
    QByteArray firmwareText;       // "2.670", "2.50" for 2050; empty when the number is 0
    QDate firmwareDate;            // null when the number is 0
    MLSFeatureFlags flags;
};

struct MLSScaleAddress
{
    QHostAddress address;   // bytes 3..6
    QByteArray serialText;  // bytes 7..10 as lower-case hexadecimal pairs: "20190417"
};

struct MLSEvent
{
    QDateTime eventTime;
    int eventCode = 0;   // 15 bits
    bool eventFlag = false;
};

namespace MLSAnswers {

constexpr int eventsPerAnswer = 8;
constexpr int pluMapSize = 1536;

// aFirmware: the firmware number as the identity answer gives it (2670 is 2.670).
MLSFeatureFlags featureFlags(qint64 aFirmware, quint8 aPluRecordIndicator, quint8 aMessageStructure);
// The driver's scale kind for the identity answer's kind code; 99 for a code it does not know.
int scaleKindFromCode(quint8 aCode);

MLSScaleInfo decodeScaleInfo(const QByteArray& aAnswer);

MLSScaleAddress decodeScaleAddress(const QByteArray& aAnswer);
// The serial text read as a decimal number, eight digits zero-padded; a text that is no
// decimal number ("1a000001") gives 00000000.
QString serialNumberFromText(const QByteArray& aSerialText);

// The status-and-weight answer. The weight text is in grams on scales of kind 1; from
// firmware 6 on the scale's own weight number is taken instead of the text.
MWeightInfo decodeStatusAndWeight(const QByteArray& aAnswer, const MLSFeatureFlags& aFlags, int aScaleKind);

// Eight events when answer byte 3 is not 0, none otherwise.
QList<MLSEvent> decodeEvents(const QByteArray& aAnswer);

// The PLU-map part of one block's answer (bytes 3..258), always 256 bytes.
QByteArray pluMapBlock(const QByteArray& aAnswer);
// Set bits in map bytes 0 to n, n = (aMaxPLUCount - 1) / 8, after clearing the two lowest
// bits of byte n; bytes beyond the map are not there to count or clear.
int countPluMap(const QByteArray& aMap, int aMaxPLUCount);

} // namespace MLSAnswers
