#pragma once
// Every time-out, try count and read bound of the LS215 driver, in one place (see
// drivertimings.h for how tests shorten them).

#include "drivertimings.h"

class MLSDriverTimings
{
public:
    // The wait classes of an acknowledged command: wait per try and tries.
    int stdWaitMs;             // stdWait: 1500 ms
    int stdTries;              //          3
    int shortWaitMs;           // shortWait: 750 ms
    int shortTries;            //            1
    int longWaitMs;            // longWait: 3000 ms
    int longTries;             //           3
    int answerWaitMs;          // a request's 259-byte answer: 1500 ms per try
    int answerTries;           //                              3
    int connectTimeoutMs;      // wait for the UDP socket to connect
    int disconnectTimeoutMs;   // wait for it to disconnect
    // Datagrams read in one try (and drained before the first) at the most: a peer that
    // floods the port cannot hold the caller.
    int datagramsPerTry;

    static MLSDriverTimings production();
    static MLSDriverTimings current() { return currentDriverTimings<MLSDriverTimings>(); }
};

// Test-only.
using MLSDriverTimingsOverride = MDriverTimingsOverride<MLSDriverTimings>;
