/*
 * Decodes the LS215's answers to identity, address, status-and-weight, event and PLU-map requests
 * into plain values, reading each field at a fixed offset. decodeScaleInfo turns the firmware
 * number and two layout bytes into feature flags. Those flags later steer decodeStatusAndWeight
 * and, through recordOptions, the record encoders, so the identity answer has to be decoded before
 * a status answer is read.
 */
#include "lsscaleinfo.h"

#include "aclasbytes.h"
#include "bcd.h"
#include "numbersworks.h"

using namespace MAclasBytes;

namespace {

// Identity answer.
constexpr int firstMarkerOffset = 3;
constexpr int modelOffset = 4;
constexpr int modelSize = 6;
constexpr int secondMarkerOffset = 10;
constexpr quint8 marker = 0xAA;
constexpr int kindOffset = 11;
constexpr int maxPLUOffset = 13;
constexpr int extTextBaseOffset = 15;
constexpr int firmwareOffset = 17;
constexpr int firmwareSize = 4;
constexpr int firmwareYearOffset = 21;
constexpr int firmwareMonthOffset = 23;
constexpr int firmwareDayOffset = 24;
constexpr int pluRecordOffset = 25;
constexpr int extNameLengthOffset = 29;
constexpr int messageStructureOffset = 32;
// Record sizes above this mean the 128-byte PLU records.
constexpr int shortPluRecordSize = 64;
constexpr int fewerMessages = 6000;

// Address answer.
constexpr int addressOffset = 3;
constexpr int serialOffset = 7;
constexpr int serialSize = 4;

// Status-and-weight answer: six 32-byte fields, then numbers and flags.
constexpr int statusOffset = 3;
constexpr int statusSize = 32;
constexpr int textFieldSize = 32;
constexpr int infoText1Offset = 35;
constexpr int infoNumberOffset = 67;
constexpr int weightTextOffset = 99;
constexpr int infoText2Offset = 131;
constexpr int infoText3Offset = 163;
constexpr int weightRawOffset = 195;
constexpr int stabilityOffset = 199;
constexpr int tareOffset = 200;
constexpr int extFlagOffset = 204;
// A weight text starting with this many minus signs is the scale showing no weight.
constexpr int noWeightDashes = 7;
constexpr int firstFlagDigit = 24;
constexpr int secondFlagDigit = 25;

// Event answer: eight records of eight bytes.
constexpr int eventsOffset = 3;
constexpr int eventSize = 8;

// PLU-map answer.
constexpr int pluMapOffset = 3;
constexpr int pluMapBlockSize = 256;

// Firmware aMajor.aMinor or later; the number carries the minor part in its last three digits.
bool atLeast(qint64 aFirmware, int aMajor, int aMinor)
{
    // Firmware 2670 reads as 2.670, that is major 2 and minor 670, so it passes atLeast(2670, 2,
    // 666) but not atLeast(2670, 3, 0).
    const qint64 major = aFirmware / 1000;
    const qint64 minor = aFirmware % 1000;
    return major > aMajor || (major == aMajor && minor >= aMinor);
}

} // namespace

namespace MLSAnswers {

MLSFeatureFlags featureFlags(qint64 aFirmware, quint8 aPluRecordIndicator, quint8 aMessageStructure)
{
    MLSFeatureFlags flags;
    // Firmware 0 makes every firmware-dependent flag false, because its major part 0 is below
    // every threshold.
    flags.firmwareKnown = aFirmware != 0;
    flags.hasEventList = atLeast(aFirmware, 1, 551);
    flags.hasStatusTare = atLeast(aFirmware, 2, 542);
    flags.hasTareIce = atLeast(aFirmware, 2, 617);
    flags.hasPluDate = atLeast(aFirmware, 2, 666);
    flags.hasHourDate = atLeast(aFirmware, 2, 670);
    flags.hasExtraTest = atLeast(aFirmware, 3, 0);
    flags.lfLineEnds = atLeast(aFirmware, 6, 0);
    // The PLU-record byte is compared as a size: 128 gives the long records, while 64 or less
    // gives the short ones.
    flags.longPluRecords = aPluRecordIndicator > shortPluRecordSize;
    flags.newMessageStructure = aMessageStructure == 1;
    return flags;
}

int scaleKindFromCode(quint8 aCode)
{
    switch (aCode) {
    case 2: return 0;
    case 3: return 3;
    case 18: return 1;
    case 117: return 2;
    default: return 99;
    }
}

MLSScaleInfo decodeScaleInfo(const QByteArray& aAnswer)
{
    MLSScaleInfo info;
    // Without both 0xAA markers, info comes back with its defaults and markersFound false.
    if (byteAt(aAnswer, firstMarkerOffset) != marker || byteAt(aAnswer, secondMarkerOffset) != marker)
        return info;
    info.markersFound = true;

    const QString modelChars = QString::fromLocal8Bit(fieldUpToZero(aAnswer, modelOffset, modelSize));
    info.modelText = QStringLiteral("LS215 (%1)").arg(modelChars).toLocal8Bit();
    info.scaleKind = scaleKindFromCode(byteAt(aAnswer, kindOffset));
    info.maxPLUCount = bigEndian16(aAnswer, maxPLUOffset);
    info.extTextBase = bigEndian16(aAnswer, extTextBaseOffset);
    info.extNameLength = byteAt(aAnswer, extNameLengthOffset);

    // The last three digits of the firmware number are its minor part, shown after the point. The
    // firmware date is read only when the number is not zero: the year as a two-byte BCD word, the
    // month and day as one BCD byte each.
    info.firmwareNumber = bcdBytesToInt(paddedField(aAnswer, firmwareOffset, firmwareSize));
    if (info.firmwareNumber != 0) {
        info.firmwareText = QStringLiteral("%1.%2")
                                .arg(info.firmwareNumber / 1000)
                                .arg(info.firmwareNumber % 1000)
                                .toLatin1();
        info.firmwareDate = QDate(bcdWordToInt(bigEndian16(aAnswer, firmwareYearOffset)),
                                  bcdByteToInt(byteAt(aAnswer, firmwareMonthOffset)),
                                  bcdByteToInt(byteAt(aAnswer, firmwareDayOffset)));
    }

    info.flags = featureFlags(info.firmwareNumber, byteAt(aAnswer, pluRecordOffset),
                              byteAt(aAnswer, messageStructureOffset));
    // Otherwise maxMessageCount keeps its default.
    if (info.flags.newMessageStructure || info.flags.longPluRecords)
        info.maxMessageCount = fewerMessages;
    return info;
}

MLSScaleAddress decodeScaleAddress(const QByteArray& aAnswer)
{
    MLSScaleAddress address;
    address.address = ipv4At(aAnswer, addressOffset);
    QString serial;
    for (int i = 0; i < serialSize; ++i)
        serial += QStringLiteral("%1").arg(byteAt(aAnswer, serialOffset + i), 2, 16, QLatin1Char('0'));
    address.serialText = serial.toLatin1();
    return address;
}

QString serialNumberFromText(const QByteArray& aSerialText)
{
    bool ok = false;
    // Only all-decimal text parses. 1234ab00 fails and, like a negative number, becomes 00000000,
    // while 42 becomes 00000042.
    qlonglong number = aSerialText.toLongLong(&ok, 10);
    if (!ok || number < 0)
        number = 0;
    return QStringLiteral("%1").arg(number, 8, 10, QLatin1Char('0'));
}

MWeightInfo decodeStatusAndWeight(const QByteArray& aAnswer, const MLSFeatureFlags& aFlags, int aScaleKind)
{
    MWeightInfo weight;
    // Each status byte becomes four digits '0' to '3', from its top bit pair down: 0xE4 gives
    // 3210. The 32 bytes thus always give 128 digits, and flag digits 24 and 25 are the top two
    // pairs of status byte 6.
    weight.statusDigits.reserve(statusSize * 4);
    for (int i = 0; i < statusSize; ++i) {
        const quint8 bits = byteAt(aAnswer, statusOffset + i);
        for (int shift = 6; shift >= 0; shift -= 2)
            weight.statusDigits.append(char('0' + ((bits >> shift) & 0x03)));
    }
    weight.infoText1 = field(aAnswer, infoText1Offset, textFieldSize).trimmed();

    bool isNumber = false;
    weight.infoNumber = field(aAnswer, infoNumberOffset, textFieldSize).trimmed().toInt(&isNumber, 10);
    if (!isNumber)
        weight.infoNumber = 0;

    const QByteArray weightText = field(aAnswer, weightTextOffset, textFieldSize);
    weight.netWeight = MNumbersWorks::parseNumber(QString::fromLatin1(weightText.trimmed()));
    weight.noWeight = weightText.left(noWeightDashes) == QByteArray(noWeightDashes, '-');
    if (aScaleKind == 1)
        weight.netWeight /= 1000.0;

    weight.infoText2 = field(aAnswer, infoText2Offset, textFieldSize).trimmed();
    weight.infoText3 = field(aAnswer, infoText3Offset, textFieldSize).trimmed();
    weight.weightRaw = bigEndian32(aAnswer, weightRawOffset);
    // From firmware 6.0 on, the raw 32-bit value replaces the parsed text, so the kind-1 division
    // above has no effect there: raw 1250 gives 1.25.
    if (aFlags.lfLineEnds)
        weight.netWeight = weight.weightRaw / 1000.0;
    weight.stable = byteAt(aAnswer, stabilityOffset) == 1;
    // Tare is read only from firmware 2.542 on; older scales report 0.
    weight.tare = aFlags.hasStatusTare ? bigEndian32(aAnswer, tareOffset) / 1000.0 : 0.0;
    weight.extFlag = byteAt(aAnswer, extFlagOffset) == 1;
    weight.statusFlag24 = weight.statusDigits.at(firstFlagDigit) != '0';
    weight.statusFlag25 = weight.statusDigits.at(secondFlagDigit) != '0';
    return weight;
}

QList<MLSEvent> decodeEvents(const QByteArray& aAnswer)
{
    QList<MLSEvent> events;
    // A zero first byte, which is the first event's year, means there are no events; otherwise
    // each of the eventsPerAnswer records is decoded, empty ones included.
    if (byteAt(aAnswer, eventsOffset) == 0)
        return events;
    for (int i = 0; i < eventsPerAnswer; ++i) {
        const int offset = eventsOffset + eventSize * i;
        // Each byte is read as two BCD digits: 24 03 15 10 30 00 gives 2024-03-15 10:30:00.
        const auto bcd = [&](int aByte) { return int(bcdBytesToInt(QByteArray(1, char(byteAt(aAnswer, offset + aByte))))); };
        MLSEvent event;
        event.eventTime = QDateTime(QDate(2000 + bcd(0), bcd(1), bcd(2)), QTime(bcd(3), bcd(4), bcd(5)));
        const quint8 codeHigh = byteAt(aAnswer, offset + 6);
        event.eventFlag = (codeHigh & 0x80) != 0;
        // Bit 7 of byte 6 is the flag, and its other seven bits with byte 7 form the code: 81 02
        // gives the flag set and code 258.
        event.eventCode = (codeHigh & 0x7F) * 256 + byteAt(aAnswer, offset + 7);
        events.append(event);
    }
    return events;
}

QByteArray pluMapBlock(const QByteArray& aAnswer)
{
    QByteArray block = field(aAnswer, pluMapOffset, pluMapBlockSize);
    // A short answer still takes its block's place in the map.
    block.append(QByteArray(pluMapBlockSize - block.size(), '\0'));
    return block;
}

int countPluMap(const QByteArray& aMap, int aMaxPLUCount)
{
    // Truncating toward zero: a scale that reports no PLU at all still has byte 0 counted.
    const int last = (aMaxPLUCount - 1) / 8;
    if (last < 0)
        return 0;
    int count = 0;
    // Set bits are counted in bytes 0 to last, the last byte without its two low bits, stopping
    // early if the map is shorter. A maximum of 100 gives last = 12.
    for (int i = 0; i <= last && i < aMap.size(); ++i) {
        quint8 bits = quint8(aMap.at(i));
        if (i == last)
            bits &= quint8(~0x03);
        // Each pass clears the lowest set bit, so the loop runs once for each set bit.
        for (; bits; bits &= quint8(bits - 1))
            ++count;
    }
    return count;
}

} // namespace MLSAnswers
