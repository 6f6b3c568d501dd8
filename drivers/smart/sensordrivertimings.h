#pragma once
// Every time-out, try count and read bound of the smart-scale driver, in one place
// (see drivertimings.h for how tests shorten them).

#include "drivertimings.h"

class MSensorDriverTimings
{
public:
    int connectAttempts;        // tries to connect and be greeted
    int connectTimeoutMs;       // wait for the TCP connection in one try
    int firstReplyWaitMs;       // first wait for an answer's first bytes
    int secondReplyWaitMs;      // second wait when nothing is waiting yet
    int moreDataWaitMs;         // wait for the rest of an answer that does not parse yet
    int idleReadRounds;         // reading rounds that brought nothing before giving up
    int bytesWrittenTimeoutMs;  // wait for a file part to leave
    int answerDeadlineMs;       // overall time to read one answer once it has begun
    int answerByteCap;          // most bytes one answer may take

    static MSensorDriverTimings production();
    static MSensorDriverTimings current() { return currentDriverTimings<MSensorDriverTimings>(); }
};

// Test-only.
using MSensorDriverTimingsOverride = MDriverTimingsOverride<MSensorDriverTimings>;
