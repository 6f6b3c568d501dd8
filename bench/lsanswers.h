#pragma once
// What an LS215 answers, at the least a correct scale does, for the answering peer: each
// 259-byte frame is told apart by its command byte, its parameter and, for the session
// command, the first payload bytes. The requests of the identity (0x0E/3 with 0xFF 0x0F),
// the address (0x0E/3 with 0xFF 0x03), the status (0x67), the events (0x87) and the PLU
// map (0x78) get a full 259-byte frame; every other frame is acknowledged with 0x02.
//
// The scale reports firmware 2.670 with 64-byte PLU records and the old message structure,
// as the emulated LS215 does by default, so the driver takes the same road against both.

#include "udpansweringpeer.h"

#include <cstdint>

class MLSAnswers : public MDatagramAnswers
{
public:
    static constexpr int frameSize = 259;

    // aOwnAddress (host byte order) is what the address answer reports.
    explicit MLSAnswers(uint32_t aOwnAddress);

    int answer(const unsigned char* aRequest, int aSize, unsigned char* aAnswer) const override;

private:
    unsigned char mIdentity[frameSize] = {};
    unsigned char mAddress[frameSize] = {};
    unsigned char mStatus[frameSize] = {};
    unsigned char mEvents[frameSize] = {};
    unsigned char mPluMap[frameSize] = {};
};
