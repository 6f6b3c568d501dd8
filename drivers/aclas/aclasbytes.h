#pragma once
// Bounded readers for the answers of the Aclas scales. Offsets count from the answer's first
// byte. A byte beyond either end reads as 0 and a field beyond the end as empty, so a short
// answer gives zero or empty values, never an over-read.

#include <QByteArray>
#include <QHostAddress>
#include <QtGlobal>

namespace MAclasBytes {

quint8 byteAt(const QByteArray& aBytes, int aOffset);
quint16 bigEndian16(const QByteArray& aBytes, int aOffset);
qint32 bigEndian32(const QByteArray& aBytes, int aOffset);

// The field's bytes the answer holds; short or empty when it ends early.
QByteArray field(const QByteArray& aBytes, int aOffset, int aSize);
// The same, ending before its first zero byte.
QByteArray fieldUpToZero(const QByteArray& aBytes, int aOffset, int aSize);
// Exactly aSize bytes, zero where the answer has ended: for numbers of a fixed width.
QByteArray paddedField(const QByteArray& aBytes, int aOffset, int aSize);
// Four bytes, one per part of an IPv4 address, the first part first.
QHostAddress ipv4At(const QByteArray& aBytes, int aOffset);

} // namespace MAclasBytes
