#pragma once
// Packed BCD as the Aclas scales carry numbers: two decimal digits per byte, the more
// significant digit in the high nibble, the most significant byte first.
//
// The decoders check no digit: a nibble above 9 simply adds its value. The encoders never
// report an error: a value with too many digits gives 0 (byte and word forms) or an empty
// array (intToBcd), so a caller writing into a fixed-size record must test the range itself.

#include <QByteArray>
#include <QtGlobal>

// (b >> 4) * 10 + (b & 0x0F): 0x59 gives 59, 0xFF gives 165.
quint8 bcdByteToInt(quint8 aByte);
// Every byte's two digits in turn, the first byte the most significant; empty gives 0.
// Wraps around like 64-bit arithmetic for arrays of more than nine bytes.
qint64 bcdBytesToInt(const QByteArray& aBytes);
// The four nibbles from the top down: 0x2019 gives 2019.
quint16 bcdWordToInt(quint16 aWord);

// One packed byte for 0 to 99; 0 for 100 and above.
quint8 intToBcdByte(quint8 aValue);
// aCount bytes from the last 2 * aCount decimal digits of aValue; the digits above them are
// dropped without notice. Empty when aCount is not 1 to 8, or aValue has more than 16 digits
// (which includes every negative signed value passed as unsigned).
QByteArray intToBcd(quint64 aValue, int aCount);
// intToBcd's bytes written over aCount bytes from aTarget on, for records built a thousand
// times over; false, and nothing written, where intToBcd gives an empty array.
bool writeBcd(char* aTarget, quint64 aValue, int aCount);
// Four digits in one word (2025 gives 0x2025); 0 for 10000 and above.
quint16 intToBcdWord(quint32 aValue);
