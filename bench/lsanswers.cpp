#include "lsanswers.h"

#include <cstring>

namespace {

constexpr int headerSize = 3;

constexpr unsigned char cmdSession = 0x0E;
constexpr int paramRequest = 3;
constexpr int paramExtraTest = 10;
constexpr unsigned char cmdStatus = 0x67;
constexpr unsigned char cmdEvents = 0x87;
constexpr unsigned char cmdPluMap = 0x78;

constexpr unsigned char acknowledgement = 0x02;
// "Common internal scale error": what the scale says to a datagram that is no frame.
constexpr unsigned char notAFrame[] = {0x04, 0x00, 0x01};

constexpr unsigned char marker = 0xAA;

void putText(unsigned char* aFrame, int aOffset, const char* aText, int aFieldSize, unsigned char aFill)
{
    const int length = int(std::strlen(aText));
    for (int i = 0; i < aFieldSize; ++i)
        aFrame[aOffset + i] = i < length ? static_cast<unsigned char>(aText[i]) : aFill;
}

void putBigEndian(unsigned char* aFrame, int aOffset, uint32_t aValue, int aSize)
{
    for (int i = 0; i < aSize; ++i)
        aFrame[aOffset + i] = static_cast<unsigned char>(aValue >> (8 * (aSize - 1 - i)));
}

int dataAnswer(const unsigned char* aReady, const unsigned char* aRequest, unsigned char* aAnswer)
{
    // The frame comes back with the request's command and parameter in front.
    std::memcpy(aAnswer, aReady, MLSAnswers::frameSize);
    std::memcpy(aAnswer, aRequest, headerSize);
    return MLSAnswers::frameSize;
}

} // namespace

MLSAnswers::MLSAnswers(uint32_t aOwnAddress)
{
    // Model "215B", kind code 2, 4000 PLUs, extended text from block 1000, firmware 2.670
    // of 17 April 2019 (packed BCD), 64-byte PLU records, the old message structure.
    mIdentity[3] = marker;
    putText(mIdentity, 4, "215B  ", 6, 0);
    mIdentity[10] = marker;
    mIdentity[11] = 2;
    putBigEndian(mIdentity, 13, 4000, 2);
    putBigEndian(mIdentity, 15, 1000, 2);
    putBigEndian(mIdentity, 17, 0x00002670, 4);
    putBigEndian(mIdentity, 21, 0x2019, 2);
    mIdentity[23] = 0x04;
    mIdentity[24] = 0x17;
    mIdentity[25] = 64;

    // Its own address and the serial number 20190417.
    putBigEndian(mAddress, 3, aOwnAddress, 4);
    putBigEndian(mAddress, 7, 0x20190417, 4);

    // A stable 1.500 kg, no tare, status bits all clear; the texts are space padded.
    putText(mStatus, 35, "", 32, ' ');
    putText(mStatus, 67, "", 32, ' ');
    putText(mStatus, 99, "1.500", 32, ' ');
    putText(mStatus, 131, "", 32, ' ');
    putText(mStatus, 163, "", 32, ' ');
    putBigEndian(mStatus, 195, 1500, 4);
    mStatus[199] = 1;

    // No events (byte 3 is 0), and no PLU held: every map block is zero bytes.
}

int MLSAnswers::answer(const unsigned char* aRequest, int aSize, unsigned char* aAnswer) const
{
    if (aSize != frameSize) {
        std::memcpy(aAnswer, notAFrame, sizeof notAFrame);
        return int(sizeof notAFrame);
    }
    const int parameter = aRequest[1] | aRequest[2] << 8;
    switch (aRequest[0]) {
    case cmdSession:
        if (parameter == paramRequest && aRequest[3] == 0xFF && aRequest[4] == 0x0F)
            return dataAnswer(mIdentity, aRequest, aAnswer);
        if (parameter == paramRequest && aRequest[3] == 0xFF && aRequest[4] == 0x03)
            return dataAnswer(mAddress, aRequest, aAnswer);
        if (parameter == paramExtraTest) {
            // Nothing in it is read: the request comes back as it is.
            std::memcpy(aAnswer, aRequest, frameSize);
            return frameSize;
        }
        break;
    case cmdStatus:
        return dataAnswer(mStatus, aRequest, aAnswer);
    case cmdEvents:
        return dataAnswer(mEvents, aRequest, aAnswer);
    case cmdPluMap:
        return dataAnswer(mPluMap, aRequest, aAnswer);
    default:
        break;
    }
    aAnswer[0] = acknowledgement;
    return 1;
}
