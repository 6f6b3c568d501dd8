#pragma once
// What an LS215 M3 answers, at the least a correct scale does, for the answering peer:
// each packet (0xAA, four zero bytes, command, sub-command, index, extra, data length,
// header sum, data, CRC-16/XMODEM) is told apart by its command byte alone. The scale
// information (0x71) and the status (0x60) come back as an echo of command and
// sub-command with their data; every other packet gets the acknowledgement 0x80 0x0E.
//
// The information reports the serial field "LS215 M3 000123" and firmware 1.005, as the
// emulated LS215 M3 does by default.

#include "udpansweringpeer.h"

#include <cstdint>
#include <vector>

class MLSM3Answers : public MDatagramAnswers
{
public:
    // aOwnAddress (host byte order) is what the information answer reports.
    explicit MLSM3Answers(uint32_t aOwnAddress);

    int answer(const unsigned char* aRequest, int aSize, unsigned char* aAnswer) const override;

private:
    std::vector<unsigned char> mInformation;
    std::vector<unsigned char> mStatus;
    std::vector<unsigned char> mAcknowledgement;
    std::vector<unsigned char> mRefusal;
};
