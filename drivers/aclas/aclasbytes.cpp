/*
 * Implements the bounded readers by sending every single-byte read through byteAt, so the number
 * readers and paddedField all read zero for any offset outside the answer.
 */
#include "aclasbytes.h"

#include <QString>

namespace MAclasBytes {

quint8 byteAt(const QByteArray& aBytes, int aOffset)
{
    return aOffset >= 0 && aOffset < aBytes.size() ? quint8(aBytes.at(aOffset)) : 0;
}

quint16 bigEndian16(const QByteArray& aBytes, int aOffset)
{
    // Example: bytes 0x12 0x34 at aOffset give 0x1234; when the answer ends after the first byte,
    // the second reads 0 and the result is 0x1200.
    return quint16(byteAt(aBytes, aOffset) << 8 | byteAt(aBytes, aOffset + 1));
}

qint32 bigEndian32(const QByteArray& aBytes, int aOffset)
{
    const quint32 value = quint32(byteAt(aBytes, aOffset)) << 24 | quint32(byteAt(aBytes, aOffset + 1)) << 16
                          | quint32(byteAt(aBytes, aOffset + 2)) << 8 | quint32(byteAt(aBytes, aOffset + 3));
    // Built as unsigned so the shift into the top byte stays defined; the cast back makes a first
    // byte of 0x80 or more a negative value.
    return qint32(value);
}

QByteArray field(const QByteArray& aBytes, int aOffset, int aSize)
{
    // Only the start is checked here; mid returns fewer than aSize bytes when the answer ends
    // inside the field.
    if (aOffset >= aBytes.size())
        return QByteArray();
    return aBytes.mid(aOffset, aSize);
}

QByteArray fieldUpToZero(const QByteArray& aBytes, int aOffset, int aSize)
{
    QByteArray bytes = field(aBytes, aOffset, aSize);
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return bytes;
}

QByteArray paddedField(const QByteArray& aBytes, int aOffset, int aSize)
{
    QByteArray bytes(aSize, '\0');
    for (int i = 0; i < aSize; ++i)
        bytes[i] = char(byteAt(aBytes, aOffset + i));
    return bytes;
}

QHostAddress ipv4At(const QByteArray& aBytes, int aOffset)
{
    return QHostAddress(QStringLiteral("%1.%2.%3.%4")
                            .arg(byteAt(aBytes, aOffset))
                            .arg(byteAt(aBytes, aOffset + 1))
                            .arg(byteAt(aBytes, aOffset + 2))
                            .arg(byteAt(aBytes, aOffset + 3)));
}

} // namespace MAclasBytes
