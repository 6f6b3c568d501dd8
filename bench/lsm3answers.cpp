#include "lsm3answers.h"

#include <cstring>

namespace {

constexpr unsigned char startByte = 0xAA;
constexpr int headerSize = 13;

constexpr unsigned char cmdScaleInfo = 0x71;
constexpr unsigned char subScaleInfo = 0x03;
constexpr unsigned char cmdStatus = 0x60;
constexpr unsigned char subStatus = 0x33;
constexpr unsigned char cmdReply = 0x80;
constexpr unsigned char subAcknowledge = 0x0E;
constexpr unsigned char subRefuse = 0x0D;

// CRC-16/XMODEM: polynomial 0x1021, most significant bit first, initial value 0. Worked out
// bit by bit, as the answers are built only once.
uint16_t crcXmodem(const std::vector<unsigned char>& aData)
{
    uint16_t crc = 0;
    for (const unsigned char byte : aData) {
        crc = uint16_t(crc ^ (byte << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

std::vector<unsigned char> packet(unsigned char aCommand, unsigned char aSubCommand,
                                  const std::vector<unsigned char>& aData = {})
{
    std::vector<unsigned char> bytes(headerSize + aData.size() + 2, 0);
    bytes[0] = startByte;
    bytes[5] = aCommand;
    bytes[6] = aSubCommand;
    bytes[10] = static_cast<unsigned char>(aData.size() >> 8);
    bytes[11] = static_cast<unsigned char>(aData.size());
    unsigned sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += bytes[size_t(i)];
    bytes[12] = static_cast<unsigned char>(sum);
    for (size_t i = 0; i < aData.size(); ++i)
        bytes[headerSize + i] = aData[i];
    // Without data the CRC field is two zero bytes, which is also the CRC of nothing.
    const uint16_t crc = crcXmodem(aData);
    bytes[headerSize + aData.size()] = static_cast<unsigned char>(crc >> 8);
    bytes[headerSize + aData.size() + 1] = static_cast<unsigned char>(crc);
    return bytes;
}

int copied(const std::vector<unsigned char>& aReady, unsigned char* aAnswer)
{
    std::memcpy(aAnswer, aReady.data(), aReady.size());
    return int(aReady.size());
}

} // namespace

MLSM3Answers::MLSM3Answers(uint32_t aOwnAddress)
{
    // The request's data (0x0F "ACLAS") and a zero byte, then the 16-byte serial field,
    // whose first five bytes are the model; the firmware as four packed-BCD digits; a byte
    // the driver does not read; the scale's own address; four zero bytes and four more
    // bytes it does not use.
    std::vector<unsigned char> information = {0x0F, 'A', 'C', 'L', 'A', 'S', 0x00};
    const char serial[16] = "LS215 M3 000123";
    information.insert(information.end(), serial, serial + sizeof serial);
    information.insert(information.end(), {0x10, 0x05, 'M'});
    for (int shift = 24; shift >= 0; shift -= 8)
        information.push_back(static_cast<unsigned char>(aOwnAddress >> shift));
    information.insert(information.end(), {0, 0, 0, 0, 1, 2, 3, 4});
    mInformation = packet(cmdScaleInfo, subScaleInfo, information);

    mStatus = packet(cmdStatus, subStatus, {0x00, 0x00, 0x01, 0x00});
    mAcknowledgement = packet(cmdReply, subAcknowledge);
    // Error 1 of the scale, for a datagram that is no packet.
    mRefusal = packet(cmdReply, subRefuse, {0x00, 'E', 0x00, 0x01});
}

int MLSM3Answers::answer(const unsigned char* aRequest, int aSize, unsigned char* aAnswer) const
{
    if (aSize < headerSize + 2 || aRequest[0] != startByte)
        return copied(mRefusal, aAnswer);
    switch (aRequest[5]) {
    case cmdScaleInfo:
        return copied(mInformation, aAnswer);
    case cmdStatus:
        return copied(mStatus, aAnswer);
    default:
        return copied(mAcknowledgement, aAnswer);
    }
}
