#pragma once
// The LS215 M3 datagram as the emulated scale builds and checks it: a 13-byte header (0xAA,
// four zero bytes, command, sub-command, index, extra, data length, header sum), the data
// and their CRC-16/XMODEM. Written apart from the driver's packet code (lsm3packets), so
// that a fault in the driver's CRC or header sum shows as a refused datagram.

#include <QByteArray>
#include <QtGlobal>

namespace MLSM3EmulatorPacket {

// CRC-16/XMODEM worked bit by bit: polynomial 0x1021, most significant bit first, initial
// value 0, no final XOR. "123456789" gives 0x31C3.
quint16 crc16(const QByteArray& aData);

// Bytes 0..11 added modulo 256; bytes the packet lacks count as absent.
quint8 headerSum(const QByteArray& aPacket);

// A whole packet: index big-endian in its low 16 bits, extra in its low 8 bits, the data and
// their CRC (00 00 without data). Data longer than the 16-bit length field are cut to it.
QByteArray build(quint8 aCommand, quint8 aSubCommand, int aIndex, int aExtra, const QByteArray& aData = QByteArray());

} // namespace MLSM3EmulatorPacket
