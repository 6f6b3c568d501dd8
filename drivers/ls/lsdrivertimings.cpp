/*
 * The LS215 driver's production table: the waits, tries and read bound that currentDriverTimings
 * returns whenever no test override is in force.
 */
#include "lsdrivertimings.h"

MLSDriverTimings MLSDriverTimings::production()
{
    MLSDriverTimings timings;
    timings.stdWaitMs = 1500;
    timings.stdTries = 3;
    timings.shortWaitMs = 750;
    timings.shortTries = 1;
    timings.longWaitMs = 3000;
    timings.longTries = 3;
    timings.answerWaitMs = 1500;
    timings.answerTries = 3;
    timings.connectTimeoutMs = 1500;
    timings.disconnectTimeoutMs = 1500;
    timings.datagramsPerTry = 64;
    return timings;
}
