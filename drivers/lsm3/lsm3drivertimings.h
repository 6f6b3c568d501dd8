#pragma once
// Every time-out, try count and read bound of the LS215 M3 driver, in one place (see
// drivertimings.h for how tests shorten them).

#include "drivertimings.h"

class MLSM3DriverTimings
{
public:
    int tries;                 // sends of one packet before the exchange gives up
    int answerWaitMs;          // wait for an answer in one try (the scale's standard wait)
    int connectTimeoutMs;      // wait for the UDP socket to connect
    int disconnectTimeoutMs;   // wait for it to disconnect
    // Datagrams read in one try before the try is given up: a peer that floods the port
    // with rejected datagrams cannot hold the caller past the try's wait.
    int datagramsPerTry;

    static MLSM3DriverTimings production();
    static MLSM3DriverTimings current() { return currentDriverTimings<MLSM3DriverTimings>(); }
};

// Test-only.
using MLSM3DriverTimingsOverride = MDriverTimingsOverride<MLSM3DriverTimings>;
