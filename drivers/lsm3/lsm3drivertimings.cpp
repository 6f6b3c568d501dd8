/*
 * Supplies the production timings: three tries, three-second waits, and 64 datagrams read per try.
 */
#include "lsm3drivertimings.h"

MLSM3DriverTimings MLSM3DriverTimings::production()
{
    MLSM3DriverTimings timings;
    timings.tries = 3;
    timings.answerWaitMs = 3000;
    timings.connectTimeoutMs = 3000;
    timings.disconnectTimeoutMs = 3000;
    timings.datagramsPerTry = 64;
    return timings;
}
