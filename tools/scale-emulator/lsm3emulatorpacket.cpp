/*
 * Builds the framing of emulated LS215 M3 packets. build lays out the header, fills byte 12 from
 * headerSum, then appends the data and their crc16. The request decoder reuses headerSum and crc16
 * to verify what the driver sends.
 */
#include "lsm3emulatorpacket.h"

namespace MLSM3EmulatorPacket {

namespace {

constexpr char startByte = char(0xAA);
constexpr int sumOffset = 12;
constexpr int maxDataSize = 0xFFFF;

// Most significant byte first: 0x1234 appends 12 then 34.
void appendBigEndian16(QByteArray& aPacket, unsigned aValue)
{
    aPacket.append(char((aValue >> 8) & 0xFF));
    aPacket.append(char(aValue & 0xFF));
}

} // namespace

quint16 crc16(const QByteArray& aData)
{
    constexpr unsigned polynomial = 0x1021;
    unsigned crc = 0;
    for (const char byte : aData) {
        // The next byte enters the high eight bits; each shift XORs in the polynomial when a one
        // leaves bit 15.
        crc ^= unsigned(quint8(byte)) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? ((crc << 1) ^ polynomial) : (crc << 1);
        crc &= 0xFFFF;
    }
    return quint16(crc);
}

quint8 headerSum(const QByteArray& aPacket)
{
    unsigned sum = 0;
    for (int i = 0; i < sumOffset && i < aPacket.size(); ++i)
        sum += quint8(aPacket.at(i));
    return quint8(sum & 0xFF);
}

QByteArray build(quint8 aCommand, quint8 aSubCommand, int aIndex, int aExtra, const QByteArray& aData)
{
    // At most 65535 data bytes, so the length at bytes 10 and 11 cannot overflow.
    const QByteArray data = aData.left(maxDataSize);
    QByteArray packet;
    packet.append(startByte);
    packet.append(QByteArray(4, '\0'));
    packet.append(char(aCommand));
    packet.append(char(aSubCommand));
    appendBigEndian16(packet, unsigned(aIndex) & 0xFFFF);
    packet.append(char(unsigned(aExtra) & 0xFF));
    appendBigEndian16(packet, unsigned(data.size()));
    // The packet holds exactly bytes 0 to 11 here, so the sum covers the whole header; a packet
    // without data is 13 header bytes plus 00 00.
    packet.append(char(headerSum(packet)));
    packet.append(data);
    appendBigEndian16(packet, data.isEmpty() ? 0 : crc16(data));
    return packet;
}

} // namespace MLSM3EmulatorPacket
