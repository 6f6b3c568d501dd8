#include "sensordrivertimings.h"

MSensorDriverTimings MSensorDriverTimings::production()
{
    MSensorDriverTimings timings;
    timings.connectAttempts = 4;
    timings.connectTimeoutMs = 2000;
    timings.firstReplyWaitMs = 200;
    timings.secondReplyWaitMs = 2000;
    timings.moreDataWaitMs = 30;
    timings.idleReadRounds = 10;
    timings.bytesWrittenTimeoutMs = 30000;
    // The scale's answers are a few kilobytes at most; these bounds only stop a peer that
    // trickles bytes or floods the connection from holding 1C or its memory.
    timings.answerDeadlineMs = 10000;
    timings.answerByteCap = 4 * 1024 * 1024;
    return timings;
}
