/*
 * Converts between integers and packed BCD in both directions: the decoders fold the nibbles into
 * a value one decimal digit at a time, and the encoders split a value into decimal digits, two per
 * byte, filling from the last byte back. intToBcd only allocates the array and leaves the packing
 * to writeBcd, so both share one range check.
 */
#include "bcd.h"

namespace {
// Ten to the sixteenth: the most digits eight bytes can hold, so no value at or above it fits.
constexpr quint64 sixteenDigitLimit = Q_UINT64_C(10000000000000000);
constexpr int maxBcdBytes = 8;

quint8 packPair(unsigned aHigh, unsigned aLow)
{
    return quint8((aHigh << 4) | aLow);
}
} // namespace

quint8 bcdByteToInt(quint8 aByte)
{
    return quint8((aByte >> 4) * 10 + (aByte & 0x0F));
}

qint64 bcdBytesToInt(const QByteArray& aBytes)
{
    // Unsigned so that an over-long array wraps instead of overflowing a signed value.
    quint64 value = 0;
    for (const char byte : aBytes)
        value = value * 100 + bcdByteToInt(quint8(byte));
    return qint64(value);
}

quint16 bcdWordToInt(quint16 aWord)
{
    const unsigned d3 = (aWord >> 12) & 0x0F;
    const unsigned d2 = (aWord >> 8) & 0x0F;
    const unsigned d1 = (aWord >> 4) & 0x0F;
    const unsigned d0 = aWord & 0x0F;
    return quint16(((d3 * 10 + d2) * 10 + d1) * 10 + d0);
}

quint8 intToBcdByte(quint8 aValue)
{
    if (aValue > 99)
        return 0;
    return packPair(aValue / 10, aValue % 10);
}

QByteArray intToBcd(quint64 aValue, int aCount)
{
    if (aCount <= 0 || aCount > maxBcdBytes)
        return QByteArray();
    QByteArray bytes(aCount, '\0');
    if (!writeBcd(bytes.data(), aValue, aCount))
        return QByteArray();
    return bytes;
}

bool writeBcd(char* aTarget, quint64 aValue, int aCount)
{
    if (aCount <= 0 || aCount > maxBcdBytes || aValue >= sixteenDigitLimit)
        return false;
    // The least significant pair goes into the last byte first: 1234 with aCount 3 gives 0x00 0x12
    // 0x34.
    for (int i = aCount - 1; i >= 0; --i) {
        const unsigned low = unsigned(aValue % 10);
        aValue /= 10;
        const unsigned high = unsigned(aValue % 10);
        aValue /= 10;
        aTarget[i] = char(packPair(high, low));
    }
    return true;
}

quint16 intToBcdWord(quint32 aValue)
{
    if (aValue > 9999)
        return 0;
    return quint16((aValue / 1000) << 12 | (aValue / 100 % 10) << 8 | (aValue / 10 % 10) << 4 | aValue % 10);
}
